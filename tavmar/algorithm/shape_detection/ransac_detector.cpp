/*
 * Runs the detection from set-up to the final order of the points. Detect creates a Detection,
 * whose SetUp seeds the generators, splits the range into random subsets and builds the trees. Run
 * then alternates between drawing batches of candidates and taking the best ones until a shape of
 * the minimum size is unlikely to have been missed. TakeBest marks the points of a shape in
 * shapeIndex and either compacts the range or has the remaining candidates rechecked. The totals
 * of points, claimed points and drawn samples feed OverlookProbability, which steers both loops,
 * so they have to change together.
 */
#include <tavmar/algorithm/shape_detection/ransac_detector.h>

#include <algorithm>
#include <cmath>
#include <iostream>

#include <tavmar/algorithm/shape_detection/random.h>
#include <tavmar/algorithm/shape_detection/ransac_detection.h>

namespace shape_detection {

RansacShapeDetector::RansacShapeDetector(const Options &options) : options_(options) {}

// Gives back the references that Add took.
RansacShapeDetector::~RansacShapeDetector() {
    for (PrimitiveShapeConstructor *c : constructors_)
        c->DecrementRefCount();
}

// The largest sample size among the constructors becomes the size of every sample drawn, and it
// also enters the overlook probability. The pointer is used at once, so it must not be null.
void RansacShapeDetector::Add(PrimitiveShapeConstructor *constructor) {
    constructor->IncrementRefCount();
    constructors_.push_back(constructor);
    maxRequiredSamples_ = std::max<std::size_t>(maxRequiredSamples_, constructor->SamplesNeeded());
}

// Comparing before subtracting keeps an inverted range from wrapping: it returns 0, while a valid
// range without constructors returns its full size.
std::size_t RansacShapeDetector::Detect(PointCloud &points, std::size_t first, std::size_t last, ShapeList *shapes) {
    if (constructors_.empty() || last <= first)
        return last > first ? last - first : 0;
    Detection detection(*this, points, first, last, shapes);
    detection.SetUp();
    return detection.Run();
}

void RansacShapeDetector::UpdateLevelWeights(float mix, const LevelStats &stats, MiscLib::Vector<double> *weights) {
    const std::size_t n = std::min(stats.size(), weights->size());
    MiscLib::Vector<double> w(n, 0.0);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        w[i] = (*weights)[i] > 0.0 ? stats[i].first / (*weights)[i] : 0.0;
        sum += w[i];
    }
    double blendedSum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // A tenth of the sum is spread evenly, so a level without any hits keeps a chance of being
        // drawn.
        w[i] = static_cast<double>(0.1f) * sum / static_cast<double>(stats.size()) + static_cast<double>(0.9f) * w[i];
        blendedSum += w[i];
    }
    // The negated test also catches NaN, which would otherwise spread to all the weights.
    if (!(blendedSum > 0.0))
        return; // no level has a positive total: keep the weights
    const double keep = static_cast<double>(1.0f - mix);
    for (std::size_t i = 0; i < n; ++i)
        (*weights)[i] = w[i] / blendedSum * mix + keep * (*weights)[i];
}

RansacShapeDetector::Detection::Detection(const RansacShapeDetector &d, PointCloud &p, std::size_t f, std::size_t l,
                                          ShapeList *s)
    : detector(d), options(d.options_), points(p), first(f), last(l), shapes(s), firstShape(s->size()),
      totalPoints(l - f) {}

// Run deletes the trees and empties the list itself, so this frees them when Run was not reached
// or did not finish.
RansacShapeDetector::Detection::~Detection() {
    for (GfxTL::SubsetTree *t : subsetTrees)
        delete t;
}

// Needs a non-empty range, which Detect ensures. The points are first swapped into their subsets
// and the global tree is built last, because later swaps would leave its cells with the wrong
// points.
void RansacShapeDetector::Detection::SetUp() {
    const std::uint32_t seed = DetectionSeed();
    SeedLevelRandom(seed);
    SeedRandom(DetectionSeed());
    // SeedRandom leaves the buffer position alone, so without this a run with a fixed seed would
    // depend on how many values earlier runs had drawn.
    if (HasFixedDetectionSeed())
        RestartRandomBuffer();
    Vec3f low = points[first].position, high = low;
    for (std::size_t i = first; i < last; ++i)
        for (std::size_t a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], points[i].position[a]);
            high[a] = std::max(high[a], points[i].position[a]);
        }
    // The octree root is a cube around the centre of the bounding box, with the longest side as
    // its edge: a box of 4 x 2 x 1 gives g = 2 and a side of 4.
    const Vec3f centre = low + (high - low) * 0.5f;
    float g = 0.0f;
    for (std::size_t a = 0; a < 3; ++a)
        g = std::max(g, high[a] - centre[a]);
    cubeMin = centre - Vec3f(g, g, g);
    cubeSide = 2.0f * g;

    // 100000 points have 16 whole halvings and get 7 subsets; small ranges get 2.
    const int halvings = static_cast<int>(std::floor(std::log(static_cast<float>(totalPoints)) / std::log(2.0f)));
    const std::size_t subsetCount = static_cast<std::size_t>(std::max(2, halvings - 9));
    subsetTrees.assign(subsetCount, nullptr);
    const auto buildSubset = [&](std::size_t s, std::size_t begin, std::size_t end) {
        auto *tree = new GfxTL::SubsetTree;
        tree->cloud = &points;
        tree->rangeBegin = begin;
        tree->rangeEnd = end;
        tree->Build(cubeMin, cubeSide);
        subsetTrees[s] = tree;
    };
    std::size_t remaining = totalPoints;
    MiscLib::Vector<std::size_t> picks;
    // Works from the last subset down, halving what remains: 100000 points give subsets of 50000,
    // 25000, 12500, 6250, 3125 and 1562, and subset 0 gets the other 1563. The low-numbered
    // subsets are thus small random samples that are cheap to score first.
    for (std::size_t s = subsetCount - 1; s >= 1; --s) {
        const std::size_t size = remaining / 2;
        if (size > 0) {
            // One random point from each run of d consecutive points; exactly these points move to the end
            // of the remainder (drawn points already there stay, the others trade places with undrawn ones).
            const std::size_t d = remaining / size;
            picks.resize(size);
            for (std::size_t i = 0; i < size; ++i)
                picks[i] = first + std::min(NextRandom() % d + i * d, remaining - 1);
            std::sort(picks.begin(), picks.end());
            const std::size_t tailStart = first + remaining - size;
            // Picks from here on already lie in the tail. With 6 points, size 3 and picks 1, 2 and
            // 5, the tail starts at 3: point 5 stays, and 1 and 2 trade places with 3 and 4.
            std::size_t pick =
                static_cast<std::size_t>(std::lower_bound(picks.begin(), picks.end(), tailStart) - picks.begin());
            std::size_t front = 0;
            for (std::size_t t = tailStart; t < first + remaining && front < size && picks[front] < tailStart; ++t) {
                if (pick < size && picks[pick] == t) {
                    ++pick;
                    continue;
                }
                points.swap(t, picks[front++]);
            }
        }
        // The tail now holds exactly the drawn points and leaves the remainder, so subsets do not
        // overlap. A size of 0 gives a tree over an empty range.
        buildSubset(s, first + remaining - size, first + remaining);
        remaining -= size;
    }
    buildSubset(0, first, first + remaining);

    globalIndices.resize(totalPoints);
    for (std::size_t i = 0; i < totalPoints; ++i)
        globalIndices[i] = first + i;
    globalTree.indexBegin = globalIndices.data();
    globalTree.indexEnd = globalIndices.data() + globalIndices.size();
    globalTree.points = &points[0];
    globalTree.Build(cubeMin, cubeSide);
    deepestLevel = globalTree.DeepestLevel();
    levelWeights.assign(deepestLevel + 1, 1.0 / static_cast<double>(deepestLevel + 1));

    // Sized for the whole cloud and not just the range, because it is indexed by absolute
    // position.
    shapeIndex.assign(points.size(), -1);
    subsetVisitor.reset(new SubsetScoreVisitor(options.maxDistance, options.minNormalCosine, &shapeIndex));
    // The final collection accepts points at three times the scoring distance, so a taken shape
    // also gathers points that the subset scores did not count.
    globalVisitor.reset(new GlobalScoreVisitor(3.0f * options.maxDistance, options.minNormalCosine, &shapeIndex));
}

// Chance that `samples` samples all missed a shape of this size. With 3 points per sample, 10000
// unclaimed points and 5 levels, m is 4 * 10000 * 5 = 200000; a size of 1000 gives a base of
// 0.995, and 1000 samples bring the result to about 0.0067. Without samples it is 1.
float RansacShapeDetector::Detection::OverlookProbability(float size, std::size_t samples) const {
    // A single-leaf tree counts as one level, so that tiny ranges still give finite probabilities.
    const float levels = static_cast<float>(std::max<std::size_t>(deepestLevel, 1));
    const float m = std::pow(2.0f, static_cast<float>(detector.maxRequiredSamples_) - 1.0f) *
                    static_cast<float>(totalPoints - claimedPoints) * levels;
    // Rounding or a large size could push the base below zero, where the power would no longer be
    // a probability.
    const float base = std::max(0.0f, 1.0f - size / m);
    return std::min(1.0f, std::pow(base, static_cast<float>(samples)));
}

// PickBestCandidate loops on the result and takes false to mean that the bounds cannot be improved
// further.
bool RansacShapeDetector::Detection::Refine(ShapeCandidate &c) {
    return c.ImproveBounds(subsetTrees, points, *subsetVisitor, totalPoints, options.bitmapCellSize, subsetTrees.size(),
                           500);
}

// Replaces the estimate from the subsets with the points found through the global tree. The index
// list is changed in place, so a candidate sharing it would change too.
void RansacShapeDetector::Detection::CollectFinalPoints(ShapeCandidate &c) {
    c.indices->clear();
    globalVisitor->SetTree(&globalTree);
    globalVisitor->SetIndices(c.indices.Ptr());
    c.shape->Accept(globalVisitor.get());
    // Both bounds take the full count, as nothing is estimated any more.
    c.lowerBound = c.upperBound = static_cast<float>(c.indices->size());
    c.ReduceToFinalComponent(points, options.bitmapCellSize);
}

// Refits up to three times and stops as soon as the score no longer rises. Modes other than 1
// leave the best as it was collected.
void RansacShapeDetector::Detection::RefitBest(ShapeCandidate &best) {
    const float scale = 3.0f * options.maxDistance;
    // The working copy starts as the best, whose points were just collected and reduced.
    ShapeCandidate work = best;
    // Copying a candidate shares its shape and index list. The copy needs its own list, because
    // CollectFinalPoints clears it and would empty that of the best.
    work.shape = MiscLib::Adopt(best.shape->Copy());
    work.indices = MiscLib::Adopt(new IndexList);
    *work.indices = *best.indices;
    float quality = work.GaussianScore(points, scale);
    for (int step = 0; step < 3 && options.refitMode == 1; ++step) {
        PrimitiveShape *refitted = work.shape->RefittedCopy(points, options.maxDistance, options.minNormalCosine,
                                                            work.indices->begin(), work.indices->end());
        if (!refitted)
            break;
        work.shape = MiscLib::Adopt(refitted);
        CollectFinalPoints(work);
        const float w = work.GaussianScore(points, scale);
        if (w <= quality)
            break;
        // A refit with too few points is not adopted, yet its score still sets the mark that the
        // next step has to beat.
        if (work.indices->size() > options.minShapePoints) {
            best = work;
            best.shape = MiscLib::Adopt(work.shape->Copy());
            best.indices = MiscLib::Adopt(new IndexList);
            *best.indices = *work.indices;
        }
        quality = w;
    }
}

// Expects the chosen candidate at the back, where PickBestCandidate puts it.
void RansacShapeDetector::Detection::TakeBest() {
    ShapeCandidate &best = candidates.back();
    CollectFinalPoints(best);
    if (options.refitMode != 0)
        RefitBest(best);
    if (best.indices->empty())
        std::cout << "ERROR: candidate size == 0 after fitting" << std::endl;
    const std::size_t m = best.indices->size();
    shapes->emplace_back(best.shape, m);
    // The number counts from the last compaction, since AssignTargets uses it as an index into the
    // blocks of just those shapes.
    for (const std::size_t i : *best.indices)
        shapeIndex[i] = static_cast<int>(shapesSinceCompaction);
    ++shapesSinceCompaction;
    const double unclaimed = static_cast<double>(totalPoints - claimedPoints);
    const double keep = unclaimed > 0.0 ? std::max(0.0, 1.0 - static_cast<double>(m) / unclaimed) : 0.0;
    // Earlier samples count for less once points are gone, by the cube of the share that remains:
    // taking 2000 of 10000 unclaimed points turns 1000 samples into about 512. The share must be
    // worked out before claimedPoints grows.
    drawnSamples = static_cast<std::size_t>(static_cast<double>(drawnSamples) * keep * keep * keep);
    claimedPoints += m;
    candidates.pop_back();
    // Compacting past a quarter keeps random draws from hitting claimed points too often; with
    // 1000 points it happens from 251 claimed ones on. Below that the points stay put and the
    // other candidates are rechecked against shapeIndex instead.
    if (claimedPoints > totalPoints / 4) {
        Compact();
    } else {
        for (ShapeCandidate &c : candidates)
            c.RecheckAfterExtraction(subsetTrees, points, *subsetVisitor, totalPoints - claimedPoints,
                                     options.bitmapCellSize, shapeIndex);
    }
}

// Each outer round draws batches, takes as many shapes as qualify and then thins out the
// candidates. It ends when no sample can be drawn, when a shape of the minimum size is unlikely to
// have been missed, or when too few points remain.
std::size_t RansacShapeDetector::Detection::Run() {
    const float minShape = static_cast<float>(std::max(1u, options.minShapePoints));
    const std::size_t minPoints = std::max<std::size_t>(1, options.minShapePoints);
    const auto keepLarge = [&](const ShapeCandidate &c) {
        return c.ExpectedValue() >= static_cast<float>(options.minShapePoints) && c.Size() > 0;
    };
    do {
        levelStats.assign(deepestLevel + 1, {0.0f, 0});
        levelCumulative.resize(levelWeights.size());
        double sum = 0.0;
        for (std::size_t i = 0; i < levelWeights.size(); ++i)
            levelCumulative[i] = sum += levelWeights[i];
        // Weights 0.5, 0.3 and 0.2 accumulate to 0.5, 0.8 and 1. Setting the last entry to 1
        // covers rounding and any weight lost when a compaction cut levels off.
        levelCumulative.back() = 1.0;

        // No shape can have more points than are unclaimed, so the starting size is capped;
        // DrawCandidates raises it when it finds something larger.
        float c = std::min(candidates.empty() ? 0.0f : candidates.back().ExpectedValue(),
                           static_cast<float>(totalPoints - claimedPoints));
        // Batches until a candidate of size c, or of the minimum size, is unlikely to have been missed.
        int emptyBatches = 0;
        while (true) {
            if (DrawCandidates(&c) == 0) {
                // Twenty batches of 200 tries without one valid sample end the run, as
                // drawnSamples would otherwise stand still and the loop would not stop.
                if (++emptyBatches >= 20) {
                    exhausted = true;
                    break;
                }
            } else {
                emptyBatches = 0;
            }
            if (OverlookProbability(c, drawnSamples) <= options.maxOverlookProbability ||
                OverlookProbability(minShape, drawnSamples) <= options.maxOverlookProbability)
                break;
        }
        float accepted = 0.0f;
        bool found = PickBestCandidate(options.minShapePoints, &accepted);
        bool firstTake = true;
        std::size_t firstLowerBound = 0;
        while (found) {
            if (firstTake) {
                const ShapeCandidate &best = candidates.back();
                firstLowerBound = static_cast<std::size_t>(best.lowerBound);
                levelStats.assign(deepestLevel + 1, {0.0f, 0});
                // Counts the levels of candidates close to the best: with a best of 700, those
                // above about 500. This comes before TakeBest, which removes the best from the
                // list.
                for (const ShapeCandidate &cand : candidates)
                    if (cand.ExpectedValue() * 1.4f > best.ExpectedValue()) {
                        auto &stat = levelStats[std::min(cand.level, levelStats.size() - 1)];
                        stat.first += 1.0f;
                        stat.second += 1;
                    }
                UpdateLevelWeights(0.5f, levelStats, &levelWeights);
                firstTake = false;
            }
            TakeBest();
            SortCandidatesDescending(candidates);
            candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                            [&](const ShapeCandidate &cand) { return !keepLarge(cand); }),
                             candidates.end());
            // Further shapes are taken from the same candidates only if they can reach 80% of the
            // first one's lower bound: after a first shape of 1000 points the next needs 800.
            // Smaller ones wait for another round of sampling.
            const std::size_t raised =
                std::max<std::size_t>(options.minShapePoints,
                                      static_cast<std::size_t>(std::floor(0.8 * static_cast<double>(firstLowerBound))));
            found = PickBestCandidate(raised, &accepted);
            if (found)
                continue;
            SortCandidatesDescending(candidates);
            // With 7 subsets the limit is 4, so at most 500 candidates that have scored 4 subsets
            // or fewer survive. With 2 subsets the difference wraps to a huge value and the cap
            // applies to every candidate.
            const std::size_t lateLimit = subsetTrees.size() - 3; // unsigned on purpose: fewer than 3 subsets
            std::size_t lateKept = 0;
            MiscLib::Vector<ShapeCandidate> kept;
            kept.reserve(candidates.size());
            for (ShapeCandidate &cand : candidates) {
                bool keep = cand.ExpectedValue() >= static_cast<float>(options.minShapePoints);
                if (keep && cand.scoredSubsets <= lateLimit)
                    keep = ++lateKept <= 500;
                // The largest expected value thrown away here is remembered, and PickBestCandidate
                // becomes stricter when its best falls below it.
                if (keep)
                    kept.push_back(cand);
                else
                    referenceExpected = std::max(referenceExpected, cand.ExpectedValue());
            }
            candidates.swap(kept);
        }
    } while (!exhausted && OverlookProbability(minShape, drawnSamples) > options.maxOverlookProbability &&
             totalPoints - claimedPoints >= minPoints);

    // After a compaction with no later shape nothing is marked, and the points already lie in
    // their blocks.
    if (claimedPoints > 0)
        FinalMove();
    for (GfxTL::SubsetTree *t : subsetTrees)
        delete t;
    // Emptied so that the destructor does not delete the trees a second time.
    subsetTrees.clear();
    const std::size_t unassigned = totalPoints - claimedPoints;
    // Each shape's block, the first shape's last; an empty block gets no adjustment.
    std::size_t cursor = last;
    // Compactions shorten the range from its end, so the blocks run backwards from last in the
    // order the shapes were taken: with last = 100 and counts 30 and 20 they are [70, 100) and
    // [50, 70).
    for (std::size_t k = firstShape; k < shapes->size(); ++k) {
        const std::size_t count = (*shapes)[k].second;
        if (count > 0)
            (*shapes)[k].first->AdjustParametrization(points, cursor - count, cursor, options.bitmapCellSize);
        cursor -= count;
    }
    // Walking backwards keeps the remaining indices valid while erasing, and entries from before
    // this run are not touched.
    for (std::size_t k = shapes->size(); k-- > firstShape;)
        if ((*shapes)[k].second == 0)
            shapes->erase(shapes->begin() + static_cast<std::ptrdiff_t>(k));
    return unassigned;
}

} // namespace shape_detection
