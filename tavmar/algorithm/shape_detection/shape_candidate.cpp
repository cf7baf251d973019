/*
 * Estimates how many points a shape explains from a sample, then tightens the estimate.
 * ImproveBounds lets the visitor append matches from the next subsets, ComputeBounds extrapolates
 * the count to the whole range, and once the interval is narrow the list is cut to its largest
 * connected component. RecheckAfterExtraction and UpdateAfterCompaction repair this state when
 * points are claimed or moved. The index list, score and scoredSubsets describe the same scored
 * prefix, so they have to change together.
 */
#include <tavmar/algorithm/shape_detection/shape_candidate.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <tavmar/algorithm/shape_detection/random.h>

namespace shape_detection {

namespace {

std::size_t SubsetSize(const GfxTL::SubsetTree *tree) {
    return tree->rangeEnd - tree->rangeBegin;
}

// The count is clamped because the subset list may be shorter than the number a candidate has
// scored.
std::size_t ScoredSize(const SubsetTrees &subsets, std::size_t count) {
    std::size_t n = 0;
    for (std::size_t k = 0; k < std::min(count, subsets.size()); ++k)
        n += SubsetSize(subsets[k]);
    return n;
}

} // namespace

ShapeCandidate::ShapeCandidate(PrimitiveShape *s, std::size_t l) : shape(s), level(l) {}

// NaN compares false with everything, which would break the strict weak ordering std::sort
// requires; negative infinity gives it a fixed place.
float ShapeCandidate::SortKey() const {
    const float e = ExpectedValue();
    return std::isnan(e) ? -std::numeric_limits<float>::infinity() : e;
}

// Extrapolates score hits among scoredPoints to totalPoints, as a centre plus or minus a spread.
// For 10 hits in 100 of 1000 points the bounds are about 78 and 136. When scoredPoints equals
// totalPoints, c - d is zero, the spread vanishes and both bounds equal the score.
void ShapeCandidate::ComputeBounds(std::size_t scoredPoints, std::size_t totalPoints) {
    const double x = static_cast<double>(score);
    const double n = static_cast<double>(scoredPoints);
    const double N = static_cast<double>(totalPoints);
    const double c = -2.0 - n, d = -2.0 - N, e = -1.0 - x;
    const double f = (c - d) * (d * e) * (c - e) / (c - 1.0);
    // Clamping keeps the root real when f is negative, as when the score exceeds scoredPoints + 1.
    const double s = std::sqrt(std::max(0.0, f));
    upperBound = -1.0f - static_cast<float>((s + d * e) / c);
    lowerBound = std::max(0.0f, -1.0f - static_cast<float>((d * e - s) / c));
}

// The resize keeps the first score entries, so this relies on LargestComponent moving the
// component to the front of the list. Bounds are left to the caller.
void ShapeCandidate::ReduceToComponent(const PointCloud &points, float cellSize, bool close) {
    score = shape->LargestComponent(points, cellSize, indices.Ptr(), close);
    indices->resize(score);
}

// Sets both bounds to the exact component size instead of extrapolating, and leaves score
// unchanged.
void ShapeCandidate::ReduceToFinalComponent(const PointCloud &points, float cellSize) {
    const std::size_t kept = shape->LargestComponent(points, cellSize, indices.Ptr(), true);
    indices->resize(kept);
    lowerBound = upperBound = static_cast<float>(indices->size());
}

bool ShapeCandidate::ImproveBounds(const SubsetTrees &subsets, const PointCloud &points, SubsetScoreVisitor &visitor,
                                   std::size_t totalPoints, float bitmapCellSize, std::size_t maxSubsets,
                                   std::size_t minNewPoints) {
    // maxSubsets only decides whether a call may start. Once started, the loop runs until
    // minNewPoints is reached or the subsets run out: with subsets of 200 points and a minimum of
    // 500, three are scored.
    if (scoredSubsets >= maxSubsets || scoredSubsets >= subsets.size())
        return false;
    std::size_t n = ScoredSize(subsets, scoredSubsets);
    visitor.SetIndices(indices.Ptr());
    std::size_t fresh = 0;
    do {
        visitor.SetTree(subsets[scoredSubsets]);
        shape->Accept(&visitor);
        n += SubsetSize(subsets[scoredSubsets]);
        fresh += SubsetSize(subsets[scoredSubsets]);
        ++scoredSubsets;
    } while (scoredSubsets < subsets.size() && fresh < minNewPoints);
    score = indices->size();
    ComputeBounds(n, totalPoints);
    if (scoredSubsets == 1)
        return true;
    if (!reducedToComponent) {
        const float r = lowerBound / 0.7f;
        // Reduction waits for a narrow interval. Bounds 78 and 136 give r near 111 and a ratio
        // near 0.20, so it goes ahead; 50 and 136 give about 0.62 and return. The negated test
        // also returns early on a NaN ratio.
        if (!(2.0f * (upperBound - r) / (r + upperBound) < 0.3f) || indices->size() < 2)
            return true;
    }
    reducedToComponent = true;
    // The fewer subsets scored, the sparser the points, so the cells are made coarser to keep
    // neighbours connected. With 4 of 10 subsets scored, m is 3 and the passes use 32 and then 16
    // times bitmapCellSize.
    const std::size_t m = (subsets.size() - scoredSubsets) / 2;
    score = shape->LargestComponent(points, static_cast<float>(4u << m) * bitmapCellSize, indices.Ptr(), false);
    indices->resize(score);
    if (scoredSubsets < subsets.size()) {
        ReduceToComponent(points, static_cast<float>(2u << m) * bitmapCellSize, false);
        ComputeBounds(n, totalPoints);
    } else {
        // With every subset scored the count is no longer a sample, so the finest cell is used and
        // both bounds become the count.
        ReduceToComponent(points, bitmapCellSize, true);
        lowerBound = upperBound = static_cast<float>(score);
    }
    return true;
}

// Leaves the bounds alone; callers must recompute or zero them.
void ShapeCandidate::Restart() {
    scoredSubsets = 0;
    reducedToComponent = false;
    indices->clear();
    indices->shrink_to_fit();
    score = 0;
}

void ShapeCandidate::RecheckAfterExtraction(const SubsetTrees &subsets, const PointCloud &points,
                                            SubsetScoreVisitor &visitor, std::size_t totalPoints, float bitmapCellSize,
                                            const MiscLib::Vector<int> &shapeIndex) {
    auto &list = *indices;
    const std::size_t size = list.size();
    std::size_t end = size;
    // Claimed entries are swapped to the tail. i stays put after a swap because the entry brought
    // in has not been tested yet. List order is not preserved.
    for (std::size_t i = 0; i < end;) {
        if (shapeIndex[list[i]] != -1)
            std::swap(list[i], list[--end]);
        else
            ++i;
    }
    const std::size_t kept = end;
    score = kept;
    // Testing kept == size before dividing also keeps an empty list from computing 0 / 0.
    if (!reducedToComponent) {
        list.resize(kept);
    } else if (kept == size) {
        if (scoredSubsets > subsets.size())
            return;
    } else if (static_cast<float>(kept) / static_cast<float>(size) > 0.95f) {
        // With a small loss, such as 96 of 100 kept, the old component is trimmed and reduced
        // again. A larger loss may have split it, so the last branch scores afresh.
        list.resize(kept);
        const bool all = scoredSubsets >= subsets.size();
        const float cell =
            all ? bitmapCellSize : static_cast<float>(4u << ((subsets.size() - scoredSubsets) / 2)) * bitmapCellSize;
        ReduceToComponent(points, cell, all);
        if (all) {
            lowerBound = upperBound = static_cast<float>(list.size());
            return;
        }
    } else {
        Restart();
        ImproveBounds(subsets, points, visitor, totalPoints, bitmapCellSize, 1, 500);
        return;
    }
    // Runs even when no entry was lost, because totalPoints may have changed.
    ComputeBounds(ScoredSize(subsets, scoredSubsets), totalPoints);
}

void ShapeCandidate::UpdateAfterCompaction(const MiscLib::Vector<int> &newPosition, std::size_t keptLimit,
                                           std::size_t droppedSubsets, const MiscLib::Vector<std::size_t> &subsetSizes,
                                           const PointCloud &points, std::size_t totalPoints, float bitmapCellSize) {
    auto &list = *indices;
    std::size_t kept = 0;
    // Compacts in place: kept never passes the read position, so no unread entry is overwritten.
    for (const std::size_t e : list) {
        const int target = newPosition[e];
        if (target < static_cast<int>(keptLimit))
            list[kept++] = static_cast<std::size_t>(target);
    }
    // All the subsets behind this score are gone, so the candidate starts over with zero bounds.
    // Otherwise the prefix just shortens: 5 scored with 2 dropped leaves 3.
    if (scoredSubsets <= droppedSubsets) {
        Restart();
        lowerBound = upperBound = 0.0f;
        return;
    }
    list.resize(kept);
    scoredSubsets -= droppedSubsets;
    score = kept;
    if (scoredSubsets >= subsetSizes.size()) {
        score = shape->LargestComponent(points, bitmapCellSize, indices.Ptr(), true);
        list.resize(score);
    }
    std::size_t n = 0;
    for (std::size_t k = 0; k < std::min(scoredSubsets, subsetSizes.size()); ++k)
        n += subsetSizes[k];
    ComputeBounds(n, totalPoints);
}

// Copies share the list, so one call remaps it for all of them; a second call would permute it
// twice.
void ShapeCandidate::RemapIndices(const MiscLib::Vector<std::size_t> &permutation) {
    for (std::size_t &e : *indices)
        if (e < permutation.size())
            e = permutation[e];
}

// Tests up to nine random points of each candidate against the other's shape, so a small shape
// lying on a larger one must agree both ways. With nine each, 12 of 18 must agree. Draws may
// repeat.
bool ShapeCandidate::IsSameShape(const ShapeCandidate &other, const PointCloud &points, float maxDistance,
                                 float minNormalCosine) const {
    if (shape->KindId() != other.shape->KindId())
        return false;
    const auto agreements = [&](const ShapeCandidate &from, const ShapeCandidate &to, std::size_t draws) {
        std::size_t agree = 0;
        for (std::size_t k = 0; k < draws; ++k) {
            const Point &p = points[(*from.indices)[NextRandom() % from.indices->size()]];
            float result[2];
            to.shape->DistanceAndAgreement(p.position, p.normal, result);
            if (result[0] < maxDistance && std::abs(result[1]) > minNormalCosine)
                ++agree;
        }
        return agree;
    };
    const std::size_t nA = std::min<std::size_t>(9, Size());
    const std::size_t nB = std::min<std::size_t>(9, other.Size());
    const std::size_t agree = agreements(*this, other, nA) + agreements(other, *this, nB);
    return agree >= 2 * (nA + nB) / 3;
}

// Each point weighs 1 on the surface, about 0.61 at distance a / 3 and about 0.01 at a, so close
// points dominate the sum.
float ShapeCandidate::GaussianScore(const PointCloud &points, float a) const {
    float sum = 0.0f;
    if (!indices)
        return sum;
    for (const std::size_t i : *indices) {
        const float d = shape->SurfaceDistance(points[i].position);
        sum += std::exp(-d * d / (0.22222222f * a * a));
    }
    return sum;
}

void SortCandidatesAscending(MiscLib::Vector<ShapeCandidate> &candidates) {
    std::sort(candidates.begin(), candidates.end(),
              [](const ShapeCandidate &a, const ShapeCandidate &b) { return a.SortKey() < b.SortKey(); });
}

void SortCandidatesDescending(MiscLib::Vector<ShapeCandidate> &candidates) {
    std::sort(candidates.begin(), candidates.end(),
              [](const ShapeCandidate &a, const ShapeCandidate &b) { return a.SortKey() > b.SortKey(); });
}

} // namespace shape_detection
