#ifndef TAVMAR_ALGORITHM_POINT_CLOUD_RANSAC_H
#define TAVMAR_ALGORITHM_POINT_CLOUD_RANSAC_H

#include <set>
#include <vector>

#include <tavmar/algorithm/export.h>

namespace shape_detection {
class PointCloud;
}

namespace tq {

class PointCloud;

// Detects planes, spheres, cylinders, cones and tori in a point cloud with normals ("v:normal") by
// efficient RANSAC (Schnabel, Wahl and Klein 2007) and labels every point with the kind and the number of
// its shape in the int vertex properties "v:primitive_type" (a PrimType) and "v:primitive_index" (0, 1, ...
// in the order found); -1 for points of no shape. Runs on the caller's thread; the detector uses
// process-wide random generators seeded from the clock, so two detections must not run at the same time
// and two runs may give different shapes.
class TAV_ALGORITHM_EXPORT PrimitivesRansac {
public:
    enum PrimType { PLANE = 0, SPHERE = 1, CYLINDER = 2, CONE = 3, TORUS = 4 };

    void add_primitive_type(PrimType kind) { types_.insert(kind); }

    // min_support: fewest points of a shape (at least 1). dist_threshold and bitmap_resolution: fractions
    // of the largest extent of the cloud's bounding box (the distance tolerance, < d; the bitmap cell edge,
    // > 0). normal_threshold: smallest |cos| between a point's normal and the shape's. overlook_probability:
    // accepted probability of having missed a better shape. Deleted vertices are skipped. Returns the number
    // of shapes written, 0 on refused input (with an error log line).
    int detect(PointCloud *cloud, unsigned int min_support = 1000, float dist_threshold = 0.005f,
               float bitmap_resolution = 0.02f, float normal_threshold = 0.8f, float overlook_probability = 0.001f);
    // The same on the listed vertices; the tolerances still scale with the whole cloud.
    int detect(PointCloud *cloud, const std::vector<int> &indices, unsigned int min_support = 1000,
               float dist_threshold = 0.005f, float bitmap_resolution = 0.02f, float normal_threshold = 0.8f,
               float overlook_probability = 0.001f);

private:
    std::set<PrimType> types_;
};

namespace internal {

// The common body of both detect overloads over an engine point set they filled.
TAV_ALGORITHM_EXPORT int do_detect(PointCloud *cloud, shape_detection::PointCloud &points,
                                   const std::set<PrimitivesRansac::PrimType> &kinds, unsigned int min_support,
                                   float dist_threshold, float bitmap_resolution, float normal_threshold,
                                   float overlook_probability);

} // namespace internal

} // namespace tq

#endif
