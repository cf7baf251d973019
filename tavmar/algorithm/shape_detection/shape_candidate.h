#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_SHAPE_CANDIDATE_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_SHAPE_CANDIDATE_H

// A candidate shape with confidence bounds on how many points of the working range it explains. It is
// scored on a growing prefix of the random subsets; copies share one index list.

#include <cstddef>

#include <tavmar/algorithm/export.h>
#include <tavmar/algorithm/shape_detection/score_visitor.h>

namespace shape_detection {

using SubsetTrees = MiscLib::Vector<GfxTL::SubsetTree *>;

class TAV_ALGORITHM_EXPORT ShapeCandidate {
public:
    ShapeCandidate() = default;
    ShapeCandidate(PrimitiveShape *shape, std::size_t level);

    // (lowerBound + upperBound) / 2 in single precision.
    float ExpectedValue() const { return (lowerBound + upperBound) / 2.0f; }
    // An expected value that sorts NaN lowest.
    float SortKey() const;

    void ComputeBounds(std::size_t scoredPoints, std::size_t totalPoints);
    // Scores further subsets; false when none may be scored.
    bool ImproveBounds(const SubsetTrees &subsets, const PointCloud &points, SubsetScoreVisitor &visitor,
                       std::size_t totalPoints, float bitmapCellSize, std::size_t maxSubsets,
                       std::size_t minNewPoints = 500);
    void ReduceToComponent(const PointCloud &points, float cellSize, bool close);
    void ReduceToFinalComponent(const PointCloud &points, float cellSize);
    void RecheckAfterExtraction(const SubsetTrees &subsets, const PointCloud &points, SubsetScoreVisitor &visitor,
                                std::size_t totalPoints, float bitmapCellSize, const MiscLib::Vector<int> &shapeIndex);
    void UpdateAfterCompaction(const MiscLib::Vector<int> &newPosition, std::size_t keptLimit,
                               std::size_t droppedSubsets, const MiscLib::Vector<std::size_t> &subsetSizes,
                               const PointCloud &points, std::size_t totalPoints, float bitmapCellSize);
    void RemapIndices(const MiscLib::Vector<std::size_t> &permutation);
    bool IsSameShape(const ShapeCandidate &other, const PointCloud &points, float maxDistance,
                     float minNormalCosine) const;
    float GaussianScore(const PointCloud &points, float a) const;
    std::size_t Size() const { return indices ? indices->size() : 0; }

    MiscLib::RefCountPtr<PrimitiveShape> shape;
    std::size_t scoredSubsets = 0;
    float lowerBound = 0.0f;
    float upperBound = 0.0f;
    MiscLib::RefCountPtr<IndexList> indices;
    std::size_t level = 0;
    bool reducedToComponent = false;
    std::size_t score = 0;

private:
    void Restart();
};

// Sorting of the candidate vector by expected value (NaN lowest), unstable.
TAV_ALGORITHM_EXPORT void SortCandidatesAscending(MiscLib::Vector<ShapeCandidate> &candidates);
TAV_ALGORITHM_EXPORT void SortCandidatesDescending(MiscLib::Vector<ShapeCandidate> &candidates);

} // namespace shape_detection

#endif
