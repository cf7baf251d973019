/*
 * Moves claimed points out of the working range and brings the trees and candidates in line with
 * the new order. AssignTargets turns the owner numbers in shapeIndex into target positions, and
 * MovePoints carries the permutation out. FinalMove does just these two steps at the end of a run,
 * while Compact also shrinks the range, merges small subsets and rebuilds the trees. Between the
 * two steps shapeIndex holds positions, not owners, so neither step can be repeated or left out.
 */
#include <algorithm>
#include <iostream>
#include <limits>

#include <tavmar/algorithm/shape_detection/ransac_detection.h>

namespace shape_detection {

// Unclaimed points keep their relative order at the front, which keeps the subsets contiguous.
// Claimed points go to one block per shape, filled from the end of the range: with first 0, 10
// points and shapes of 3 and then 2 points, the blocks start at 7 and 5 and the unclaimed points
// get 0 to 4. The stored shape counts must equal the number of points marked for them, or two
// points would share a target.
void RansacShapeDetector::Detection::AssignTargets(MiscLib::Vector<std::size_t> *subsetCounts) {
    const std::size_t taken = shapesSinceCompaction;
    MiscLib::Vector<std::size_t> blockStart(taken);
    std::size_t q = first + totalPoints;
    for (std::size_t j = 0; j < taken; ++j) {
        q -= (*shapes)[shapes->size() - taken + j].second;
        blockStart[j] = q;
    }
    std::size_t s = 0;
    std::size_t u = first;
    for (std::size_t p = first; p < first + totalPoints; ++p) {
        const int owner = shapeIndex[p];
        if (owner < 0) {
            if (subsetCounts) {
                // Subset ranges follow one another in ascending order, so a single forward walk
                // finds the subset of p, stepping over empty ones.
                while (s + 1 < subsetTrees.size() && p >= subsetTrees[s]->rangeEnd)
                    ++s;
                ++(*subsetCounts)[s];
            }
            shapeIndex[p] = static_cast<int>(u++);
        } else {
            shapeIndex[p] = static_cast<int>(blockStart[static_cast<std::size_t>(owner)]++);
        }
    }
}

void RansacShapeDetector::Detection::MovePoints() {
    for (std::size_t p = first; p < first + totalPoints; ++p) {
        // Follows a cycle of the permutation. Each swap puts one point at its final place, so the
        // loop ends: targets 2, 0, 1 need two swaps at p = 0 and none later.
        while (shapeIndex[p] != static_cast<int>(p)) {
            const std::size_t t = static_cast<std::size_t>(shapeIndex[p]);
            points.swap(p, t);
            shapeIndex[p] = shapeIndex[t];
            shapeIndex[t] = static_cast<int>(t);
        }
    }
}

void RansacShapeDetector::Detection::FinalMove() {
    AssignTargets(nullptr);
    MovePoints();
}

// Runs when more than a quarter of the range is claimed. Afterwards the range holds the unclaimed
// points alone, and the blocks behind it are not moved again in this run.
void RansacShapeDetector::Detection::Compact() {
    MiscLib::Vector<std::size_t> subsetCounts(subsetTrees.size(), 0);
    AssignTargets(&subsetCounts);
    std::size_t merged = 0;
    // Folds a first subset of under 500 points into its neighbour, whose range adjoins it: counts
    // 300, 150, 900 become 450, 900 and then 1350, with merged = 2.
    while (subsetCounts[0] < 500 && subsetTrees.size() > 1) {
        subsetCounts[1] += subsetCounts[0];
        subsetCounts.erase(subsetCounts.begin());
        delete subsetTrees[0];
        subsetTrees.erase(subsetTrees.begin());
        ++merged;
    }
    const std::size_t kept = totalPoints - claimedPoints;
    const std::size_t keptLimit = first + kept;
    std::size_t w = 0;
    // Filters in place: w cannot overtake the entry being read, and targets from keptLimit on
    // belong to claimed points.
    for (const std::size_t i : globalIndices) {
        const auto target = static_cast<std::size_t>(shapeIndex[i]);
        if (target < keptLimit)
            globalIndices[w++] = target;
    }
    globalIndices.resize(w);
    // The candidates read points at their new positions, so the points move first.
    const MiscLib::Vector<int> newPosition(shapeIndex);
    // This overwrites shapeIndex with plain positions, hence the copy taken just before.
    MovePoints();
    for (ShapeCandidate &c : candidates)
        c.UpdateAfterCompaction(newPosition, keptLimit, merged, subsetCounts, points, kept, options.bitmapCellSize);
    claimedPoints = 0;
    totalPoints = kept;

    std::size_t start = first;
    std::size_t pruneFrom = 0;
    if (merged > 0) {
        GfxTL::SubsetTree *tree = subsetTrees[0];
        // Starts at index 0 rather than at first, so that absolute point positions can be used as
        // subscripts.
        MiscLib::Vector<std::size_t> permutation(first + subsetCounts[0]);
        for (std::size_t i = 0; i < permutation.size(); ++i)
            permutation[i] = i;
        tree->rangeBegin = first;
        tree->rangeEnd = first + subsetCounts[0];
        tree->permutation = &permutation;
        tree->Build(cubeMin, cubeSide);
        tree->permutation = nullptr;
        // The permutation maps new to old positions, but stored indices need old to new: {2, 0, 1}
        // inverts to {1, 2, 0}.
        MiscLib::Vector<std::size_t> inverse(permutation.size());
        for (std::size_t i = 0; i < permutation.size(); ++i)
            inverse[permutation[i]] = i;
        for (std::size_t &i : globalIndices)
            if (i < inverse.size())
                i = inverse[i];
        for (ShapeCandidate &c : candidates)
            c.RemapIndices(inverse);
        start = first + subsetCounts[0];
        pruneFrom = 1;
    }
    for (std::size_t s = pruneFrom; s < subsetTrees.size(); ++s) {
        GfxTL::SubsetTree *tree = subsetTrees[s];
        tree->rangeBegin = start;
        tree->rangeEnd = start + subsetCounts[s];
        tree->RebuildFromRoot();
        if (tree->root->Size() != subsetCounts[s])
            std::cout << "ERROR IN REBUILD!!!!" << std::endl;
        start += subsetCounts[s];
    }

    // The list has shrunk, so the tree needs its new bounds before the rebuild.
    globalTree.indexBegin = globalIndices.data();
    globalTree.indexEnd = globalIndices.data() + globalIndices.size();
    deepestLevel = globalTree.RebuildFromRoot();
    if (globalTree.root->Size() != globalIndices.size())
        std::cout << "ERROR IN GLOBAL REBUILD!" << std::endl;
    // The weights must match the new depth; a level that is added starts at 0.
    levelWeights.resize(deepestLevel + 1, 0.0);
    // Sampling takes -1 as unclaimed, and the move left positions here. Entries behind the
    // shortened range keep their positions and so still count as claimed.
    for (std::size_t p = first; p < first + totalPoints; ++p)
        shapeIndex[p] = -1;
    shapesSinceCompaction = 0;
}

} // namespace shape_detection
