#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_RANSAC_DETECTOR_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_RANSAC_DETECTOR_H

// Efficient RANSAC shape detection (minimal samples drawn inside octree cells, candidates scored on random
// subsets of doubling size with confidence bounds, the best taken once a better one is unlikely to have been
// overlooked, refitted and reduced to its largest connected bitmap patch). Runs on the caller's thread and
// uses process-wide random generators: one detection at a time.

#include <cstddef>
#include <utility>

#include <tavmar/algorithm/export.h>
#include <tavmar/algorithm/shape_detection/primitive_shape.h>

namespace shape_detection {

class TAV_ALGORITHM_EXPORT RansacShapeDetector {
public:
    struct Options {
        float maxDistance = 0.0f;     // largest distance of a point from a shape
        float minNormalCosine = 0.0f; // smallest |normal . shape normal|
        unsigned minShapePoints = 0;  // fewest points of a shape
        float bitmapCellSize = 0.0f;  // edge of a parameter-bitmap cell
        int refitMode = 0;            // 1: least-squares refit of a taken shape; else none
        float maxOverlookProbability = 0.0f;
    };
    using ShapeList = MiscLib::Vector<std::pair<MiscLib::RefCountPtr<PrimitiveShape>, std::size_t>>;
    using LevelStats = MiscLib::Vector<std::pair<float, std::size_t>>;

    explicit RansacShapeDetector(const Options &options);
    RansacShapeDetector(const RansacShapeDetector &) = delete;
    RansacShapeDetector &operator=(const RansacShapeDetector &) = delete;
    virtual ~RansacShapeDetector();

    // Takes a reference on the constructor.
    void Add(PrimitiveShapeConstructor *constructor);
    // Detects shapes among points[first, last), appends (shape, point count) to shapes in the order taken
    // and returns the number of points that no shape took; those end at first .. first + result - 1, each
    // shape's points in a block behind them, the first shape taken last. Without constructors, or with an
    // empty range, nothing is detected.
    std::size_t Detect(PointCloud &points, std::size_t first, std::size_t last, ShapeList *shapes);

    // Blends the sampling weights of the octree levels toward the levels with high totals.
    static void UpdateLevelWeights(float mix, const LevelStats &stats, MiscLib::Vector<double> *weights);

    const Options &GetOptions() const { return options_; }
    std::size_t MaxRequiredSamples() const { return maxRequiredSamples_; }

private:
    struct Detection;
    friend struct Detection;

    MiscLib::Vector<PrimitiveShapeConstructor *> constructors_;
    Options options_;
    std::size_t sampleAttempts_ = 20;
    std::size_t maxRequiredSamples_ = 0;
};

} // namespace shape_detection

#endif
