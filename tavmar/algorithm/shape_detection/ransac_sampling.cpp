/*
 * Creates shape candidates from random samples and picks the one to take. DrawCandidates chooses
 * an octree level by weight, has DrawSample find unclaimed points in one cell of that level, and
 * keeps the shapes that fit the sample and score well on the first subset. PickBestCandidate then
 * scores further subsets just for candidates still in contention, until one stands out. Both rely
 * on shapeIndex holding -1 for unclaimed points and on drawnSamples counting the successful
 * samples.
 */
#include <algorithm>
#include <cmath>

#include <tavmar/algorithm/shape_detection/random.h>
#include <tavmar/algorithm/shape_detection/ransac_detection.h>

namespace shape_detection {

// Draws the first point from the whole range and the others from the cell around it, since nearby
// points are more likely to share a shape. On success the sample holds k different unclaimed point
// indices and *cell is set; on failure the contents of both are of no use.
bool RansacShapeDetector::Detection::DrawSample(std::size_t k, std::size_t level, MiscLib::Vector<std::size_t> *sample,
                                                const GfxTL::AACubeTreeCell **cell) const {
    const std::size_t entries = globalIndices.size();
    if (entries == 0)
        return false;
    for (std::size_t attempt = 0; attempt < detector.sampleAttempts_; ++attempt) {
        sample->clear();
        // Bounded: claimed points are at most a quarter of the working range between compactions.
        std::size_t firstPoint = entries;
        for (int draw = 0; draw < 1000 && firstPoint == entries; ++draw) {
            const std::size_t candidate = globalIndices[NextRandom() % entries];
            if (shapeIndex[candidate] == -1)
                firstPoint = candidate;
        }
        if (firstPoint == entries)
            continue;
        sample->push_back(firstPoint);
        *cell = globalTree.DescendToSampleCell(points[firstPoint].position, level, k);
        const std::size_t cellSize = (*cell)->Size();
        // Such a cell cannot supply k different points, so a new first point is tried.
        if (cellSize < k)
            continue;
        bool failed = false;
        while (sample->size() < k && !failed) {
            failed = true;
            // The cell may hold enough points and still have too few unclaimed ones, so the draws
            // are limited and a failure restarts the whole attempt.
            for (int draw = 0; draw < 40; ++draw) {
                const std::size_t candidate = globalIndices[(*cell)->begin + NextRandom() % cellSize];
                if (shapeIndex[candidate] != -1 ||
                    std::find(sample->begin(), sample->end(), candidate) != sample->end())
                    continue;
                sample->push_back(candidate);
                failed = false;
                break;
            }
        }
        if (!failed)
            return true;
    }
    return false;
}

// Makes 200 tries. A try counts as successful once its sample is complete, even if no shape comes
// of it, because the overlook probability is about samples drawn.
std::size_t RansacShapeDetector::Detection::DrawCandidates(float *bestExpected) {
    const std::size_t k = detector.maxRequiredSamples_;
    MiscLib::Vector<std::size_t> sample;
    MiscLib::Vector<Vec3f> samples(2 * k);
    std::size_t successes = 0;
    for (int tryIndex = 0; tryIndex < 200; ++tryIndex) {
        // Takes the first level whose cumulative weight reaches u, which lies in [0, 1]: with 0.5,
        // 0.8 and 1, a u of 0.6 selects level 1.
        const double u = static_cast<double>(NextLevelRandom()) / kLevelRandomMax;
        std::size_t level = levelCumulative.size() - 1;
        for (std::size_t i = 0; i + 1 < levelCumulative.size(); ++i)
            if (levelCumulative[i] >= u) {
                level = i;
                break;
            }
        const GfxTL::AACubeTreeCell *cell = nullptr;
        if (!DrawSample(k, level, &sample, &cell))
            continue;
        ++successes;
        // Positions fill the first k entries and normals the next k, the layout handed to the
        // constructors.
        for (std::size_t i = 0; i < k; ++i) {
            samples[i] = points[sample[i]].position;
            samples[k + i] = points[sample[i]].normal;
        }
        for (const PrimitiveShapeConstructor *constructor : detector.constructors_) {
            if (constructor->SamplesNeeded() > k)
                continue;
            MiscLib::RefCountPtr<PrimitiveShape> shape = MiscLib::Adopt(constructor->FromSamples(samples));
            if (!shape)
                continue;
            bool agrees = true;
            // All k points have to agree, including those beyond what a constructor needs, which
            // rejects many chance shapes before any scoring. The absolute value lets normals point
            // to either side.
            for (std::size_t i = 0; i < k && agrees; ++i) {
                float result[2];
                shape->DistanceAndAgreement(samples[i], samples[k + i], result);
                agrees = result[0] < options.maxDistance && std::abs(result[1]) >= options.minNormalCosine;
            }
            if (!agrees)
                continue;
            ShapeCandidate candidate(shape.Ptr(), cell->level);
            candidate.indices = MiscLib::Adopt(new IndexList);
            // The limit of 1, where Refine passes the number of subsets, keeps this first score
            // cheap; PickBestCandidate refines the promising ones later.
            candidate.ImproveBounds(subsetTrees, points, *subsetVisitor, totalPoints, options.bitmapCellSize, 1, 500);
            // Dropped when even the optimistic bound misses the minimum size.
            if (candidate.upperBound >= static_cast<float>(options.minShapePoints)) {
                *bestExpected = std::max(*bestExpected, candidate.ExpectedValue());
                candidates.push_back(candidate);
            }
        }
    }
    drawnSamples += successes;
    return successes;
}

// Returns true with the chosen candidate at the back of the list. It works in two passes: a heap
// finds a leader by expected value, then the leader is compared with rivals whose bounds overlap
// its own. Candidates stay in the list either way, but their bounds may have been refined.
bool RansacShapeDetector::Detection::PickBestCandidate(std::size_t minScore, float *acceptedProbability) {
    if (candidates.empty())
        return false;
    SortCandidatesAscending(candidates);
    std::size_t samples = drawnSamples;
    // A larger candidate was discarded earlier, so the full sample count would overstate the
    // certainty. The number of candidates stands in for it, and the mark is cleared so that this
    // happens once.
    if (candidates.back().ExpectedValue() < referenceExpected) {
        referenceExpected = 0.0f;
        samples = std::max<std::size_t>(1, candidates.size());
    }
    const float minimum = static_cast<float>(minScore);
    const auto sure = [&](const ShapeCandidate &c) { return IsSure(c, samples); };
    const auto strong = [&](const ShapeCandidate &c) { return sure(c) && c.upperBound >= minimum; };
    const float maxDistance = options.maxDistance, minCosine = options.minNormalCosine;
    const auto same = [&](const ShapeCandidate &a, const ShapeCandidate &b) {
        return a.IsSameShape(b, points, maxDistance, minCosine);
    };
    const std::size_t subsetCount = subsetTrees.size();

    // Max-heap by expected value over the sure candidates from the best down.
    MiscLib::Vector<std::size_t> heap;
    const auto heapLess = [&](std::size_t a, std::size_t b) {
        return candidates[a].SortKey() < candidates[b].SortKey();
    };
    // The overlook probability rises as the size falls, so nothing below the first unsure
    // candidate can be sure.
    for (std::size_t i = candidates.size(); i-- > 0;) {
        if (!sure(candidates[i]))
            break;
        heap.push_back(i);
        std::push_heap(heap.begin(), heap.end(), heapLess);
    }
    if (heap.empty())
        return false;
    const auto popHeap = [&]() {
        std::pop_heap(heap.begin(), heap.end(), heapLess);
        const std::size_t top = heap.back();
        heap.pop_back();
        return top;
    };
    std::size_t b = popHeap();
    // Candidates that have lost for this call; others describing the same shape are skipped along
    // with them.
    MiscLib::Vector<std::size_t> aside;
    const auto sameAsAside = [&](const ShapeCandidate &t) {
        for (const std::size_t a : aside)
            if (same(candidates[a], t))
                return true;
        return false;
    };
    while (!heap.empty()) {
        const std::size_t t = heap.front();
        ShapeCandidate &cb = candidates[b];
        const ShapeCandidate &ct = candidates[t];
        if (same(cb, ct) || sameAsAside(ct)) {
            popHeap();
            continue;
        }
        // Scores more subsets for b until it drops behind the next in the heap, falls below the
        // minimum or cannot be improved.
        while (sure(cb)) {
            if (cb.ExpectedValue() < ct.ExpectedValue() || cb.upperBound < minimum)
                break;
            if (!Refine(cb))
                break;
        }
        if (!strong(cb)) {
            // Only a candidate scored on nearly all subsets is a settled loser: with 7 subsets
            // that means 6 or 7. Others just leave the heap and may return in the second pass.
            if (cb.scoredSubsets > std::max<std::size_t>(2, subsetCount - 2))
                aside.push_back(b);
        } else if (cb.scoredSubsets >= subsetCount && ct.ExpectedValue() <= cb.ExpectedValue()) {
            // Fully scored and still not behind the next one, so b leads.
            break;
        } else {
            // Goes back to compete again, and the next pop yields whichever has the higher
            // expected value now.
            heap.push_back(b);
            std::push_heap(heap.begin(), heap.end(), heapLess);
        }
        if (heap.empty())
            break;
        b = popHeap();
    }
    while (strong(candidates[b]))
        if (!Refine(candidates[b]))
            break;
    if (!strong(candidates[b]))
        return false;

    // Sorting moves the candidates: follow b and the set-aside ones by their shapes.
    const PrimitiveShape *bestShape = candidates[b].shape.Ptr();
    MiscLib::Vector<const PrimitiveShape *> asideShapes;
    for (const std::size_t a : aside)
        asideShapes.push_back(candidates[a].shape.Ptr());
    SortCandidatesAscending(candidates);
    aside.clear();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].shape.Ptr() == bestShape)
            b = i;
        if (std::find(asideShapes.begin(), asideShapes.end(), candidates[i].shape.Ptr()) != asideShapes.end())
            aside.push_back(i);
    }
    const std::size_t chosenStart = b;
    for (std::size_t i = candidates.size(); i-- > 0;) {
        if (i == chosenStart)
            continue;
        ShapeCandidate &c = candidates[i];
        // Starting from the highest expected value, the pass ends at the first candidate that is
        // unsure, too small or bounded below the leader's lower bound.
        if (!sure(c) || c.upperBound < minimum || c.upperBound < candidates[b].lowerBound)
            break;
        if (same(candidates[b], c) || sameAsAside(c))
            continue;
        bool progressed = true;
        do {
            ShapeCandidate &cb = candidates[b];
            // Refines the candidate whose bounds enclose the other's, as it is the less certain
            // one: c at [400, 900] against b at [500, 700] refines c alone. If neither encloses
            // the other, both are refined. The loop ends once the bounds part, one drops out or
            // nothing improves.
            if (c.upperBound > cb.upperBound && c.lowerBound < cb.lowerBound) {
                progressed = Refine(c);
            } else if (cb.upperBound > c.upperBound && cb.lowerBound < c.lowerBound) {
                progressed = Refine(cb);
            } else {
                const bool rb = Refine(cb);
                const bool rc = Refine(c);
                progressed = rb || rc;
            }
        } while (progressed && strong(candidates[b]) && strong(c) && candidates[b].lowerBound < c.upperBound &&
                 c.lowerBound < candidates[b].upperBound);
        ShapeCandidate &cb = candidates[b];
        if ((c.ExpectedValue() <= cb.ExpectedValue() && strong(cb)) || !strong(c)) {
            aside.push_back(i);
        } else {
            // c is ahead or b has weakened, so c has to hold its lead under further scoring before
            // it replaces b.
            while (c.upperBound >= minimum && c.ExpectedValue() > cb.ExpectedValue() && sure(c))
                if (!Refine(c))
                    break;
            if (cb.ExpectedValue() < c.ExpectedValue()) {
                aside.push_back(b);
                b = i;
            } else {
                aside.push_back(i);
            }
        }
        if (!strong(candidates[b]))
            break;
    }
    // Scores the winner as far as possible, because the final test and the reported probability
    // should rest on its tightest bounds.
    while (Refine(candidates[b])) {
    }
    if (!strong(candidates[b])) {
        // Refining changed the expected values, and Run reads the last entry as the starting size
        // of its next round.
        SortCandidatesAscending(candidates);
        return false;
    }
    // TakeBest reads and removes the last entry.
    std::swap(candidates[b], candidates.back());
    *acceptedProbability = OverlookProbability(candidates.back().ExpectedValue(), samples);
    return true;
}

} // namespace shape_detection
