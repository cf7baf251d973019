#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_RANSAC_DETECTION_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_RANSAC_DETECTION_H

// State of one RansacShapeDetector::Detect run, shared by the detection loop, the sampling and the
// compaction of the working range. Private to the detector.

#include <memory>

#include <tavmar/algorithm/shape_detection/ransac_detector.h>
#include <tavmar/algorithm/shape_detection/shape_candidate.h>

namespace shape_detection {

struct RansacShapeDetector::Detection {
    Detection(const RansacShapeDetector &detector, PointCloud &points, std::size_t first, std::size_t last,
              ShapeList *shapes);
    ~Detection();

    // Set-up: random subsets with their trees, the global tree and the level weights.
    void SetUp();
    std::size_t Run();

    // Probability of having overlooked a candidate of the given size after `samples` samples.
    float OverlookProbability(float size, std::size_t samples) const;
    bool IsSure(const ShapeCandidate &c, std::size_t samples) const {
        return OverlookProbability(c.ExpectedValue(), samples) <= options.maxOverlookProbability;
    }
    bool Refine(ShapeCandidate &c);

    // Sampling and selection.
    bool DrawSample(std::size_t k, std::size_t level, MiscLib::Vector<std::size_t> *sample,
                    const GfxTL::AACubeTreeCell **cell) const;
    // Returns the number of successful samples of the batch.
    std::size_t DrawCandidates(float *bestExpected);
    bool PickBestCandidate(std::size_t minScore, float *acceptedProbability);

    // Taking a shape and moving claimed points.
    void CollectFinalPoints(ShapeCandidate &c);
    void RefitBest(ShapeCandidate &best);
    void TakeBest();
    void Compact();
    void FinalMove();
    // Targets of the claimed points of the shapes taken since the last compaction; with subsetCounts
    // set, also the targets of the unassigned points per subset.
    void AssignTargets(MiscLib::Vector<std::size_t> *subsetCounts);
    void MovePoints();

    const RansacShapeDetector &detector;
    const Options &options;
    PointCloud &points;
    const std::size_t first;
    const std::size_t last;
    ShapeList *shapes;
    const std::size_t firstShape; // entries of shapes before this run

    std::size_t totalPoints;
    std::size_t claimedPoints = 0;
    std::size_t shapesSinceCompaction = 0;
    std::size_t drawnSamples = 0;
    std::size_t deepestLevel = 0;
    float referenceExpected = 0.0f;
    bool exhausted = false; // no sample can be drawn any more

    Vec3f cubeMin;
    float cubeSide = 0.0f;
    MiscLib::Vector<int> shapeIndex;
    SubsetTrees subsetTrees;
    MiscLib::Vector<std::size_t> globalIndices;
    GfxTL::GlobalTree globalTree;
    MiscLib::Vector<double> levelWeights;
    MiscLib::Vector<double> levelCumulative;
    LevelStats levelStats;
    MiscLib::Vector<ShapeCandidate> candidates;
    std::unique_ptr<SubsetScoreVisitor> subsetVisitor;
    std::unique_ptr<GlobalScoreVisitor> globalVisitor;
};

} // namespace shape_detection

#endif
