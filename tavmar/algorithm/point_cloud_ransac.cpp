/*
 * Finds primitive shapes in a point cloud by RANSAC and labels the points that belong to them.
 * Both detect overloads check their input, copy the chosen vertices into an engine point set and
 * pass it to do_detect. That function scales the tolerances to the cloud, runs the detector on the
 * set and writes a shape kind and number back to the cloud. Each engine point carries its vertex
 * index, which is how labels find their vertex after the detector has rearranged the set.
 */
#include <tavmar/algorithm/point_cloud_ransac.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <tavmar/algorithm/shape_detection/cone_shape.h>
#include <tavmar/algorithm/shape_detection/cylinder_shape.h>
#include <tavmar/algorithm/shape_detection/plane.h>
#include <tavmar/algorithm/shape_detection/ransac_detector.h>
#include <tavmar/algorithm/shape_detection/sphere_shape.h>
#include <tavmar/algorithm/shape_detection/torus_shape.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

using Normals = PointCloud::VertexProperty<Vec<3, float>>;

shape_detection::Point EnginePoint(const std::vector<Vec<3, float>> &positions, const Normals &normals, std::size_t v) {
    shape_detection::Point p;
    const Vec<3, float> &q = positions[v];
    const Vec<3, float> &n = normals[v];
    p.position = shape_detection::Vec3f(q[0], q[1], q[2]);
    p.normal = shape_detection::Vec3f(n[0], n[1], n[2]);
    p.sourceIndex = v;
    return p;
}

// The checks both overloads share, in their order; false after the error line.
bool check_input(const PointCloud *cloud, const std::set<PrimitivesRansac::PrimType> &kinds, unsigned int min_support,
                 float bitmap_resolution) {
    // Must come first: the checks below, and the log lines of some, read from the cloud.
    if (!cloud) {
        LOG(ERROR) << "No data exists";
        return false;
    }
    if (cloud->n_vertices() <= 2) {
        LOG(ERROR) << "Point set has less than 3 points";
        return false;
    }
    if (kinds.empty()) {
        LOG(ERROR) << "No primitive types specified";
        return false;
    }
    if (!get_property(*cloud, prop::normal)) {
        LOG(ERROR) << "RANSAC Detector requires point cloud normals";
        return false;
    }
    if (min_support == 0) {
        LOG(ERROR) << "RANSAC Detector: min_support must be at least 1";
        return false;
    }
    // Written as a negated comparison so that NaN is refused too; the second test catches
    // infinity.
    if (!(bitmap_resolution > 0.0f) || !std::isfinite(bitmap_resolution)) {
        LOG(ERROR) << "RANSAC Detector: bitmap_resolution must be a positive number, got " << bitmap_resolution;
        return false;
    }
    // do_detect writes its labels into int properties of these names. A missing property passes,
    // since it can be created; one that exists with another type is refused here, before the
    // costly detection starts.
    for (const char *name : {"v:primitive_type", "v:primitive_index"}) {
        if (cloud->get_vertex_property<int>(name))
            continue;
        const std::vector<std::string> names = cloud->vertex_properties();
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            LOG(ERROR) << "RANSAC Detector: the cloud has a vertex property " << name << " that is not of type int";
            return false;
        }
    }
    return true;
}

} // namespace

// Returns 0 both for refused input and when no shape is found. The two differ in the labels: a
// refusal leaves existing ones as they were, a completed run without shapes sets them all to -1.
int PrimitivesRansac::detect(PointCloud *cloud, unsigned int min_support, float dist_threshold, float bitmap_resolution,
                             float normal_threshold, float overlook_probability) {
    if (!check_input(cloud, types_, min_support, bitmap_resolution))
        return 0;
    const Normals normals = get_property(*cloud, prop::normal);
    shape_detection::PointCloud points;
    points.reserve(cloud->n_vertices());
    for (const auto v : cloud->vertices())
        points.push_back(EnginePoint(cloud->points(), normals, static_cast<std::size_t>(v.idx())));
    return internal::do_detect(cloud, points, types_, min_support, dist_threshold, bitmap_resolution, normal_threshold,
                               overlook_probability);
}

int PrimitivesRansac::detect(PointCloud *cloud, const std::vector<int> &indices, unsigned int min_support,
                             float dist_threshold, float bitmap_resolution, float normal_threshold,
                             float overlook_probability) {
    if (!check_input(cloud, types_, min_support, bitmap_resolution))
        return 0;
    if (indices.empty()) {
        LOG(ERROR) << "RANSAC Detector: the list of point indices is empty";
        return 0;
    }
    // The bound is the number of vertex slots, deleted ones included, because the indices address
    // slots. The whole list is checked before anything is copied, so a single bad index refuses
    // the call.
    const int size = static_cast<int>(cloud->vertices_size());
    for (const int v : indices) {
        if (v < 0 || v >= size) {
            LOG(ERROR) << "RANSAC Detector: point index " << v << " is outside the cloud of " << size << " points";
            return 0;
        }
    }
    const Normals normals = get_property(*cloud, prop::normal);
    shape_detection::PointCloud points;
    points.reserve(indices.size());
    // Deleted vertices in the list are dropped silently rather than refused. A repeated index
    // gives a repeated engine point.
    for (const int v : indices)
        if (!cloud->is_deleted(PointCloud::Vertex(v)))
            points.push_back(EnginePoint(cloud->points(), normals, static_cast<std::size_t>(v)));
    return internal::do_detect(cloud, points, types_, min_support, dist_threshold, bitmap_resolution, normal_threshold,
                               overlook_probability);
}

namespace internal {

int do_detect(PointCloud *cloud, shape_detection::PointCloud &points, const std::set<PrimitivesRansac::PrimType> &kinds,
              unsigned int min_support, float dist_threshold, float bitmap_resolution, float normal_threshold,
              float overlook_probability) {
    using namespace shape_detection;
    // The box comes from the cloud, not from the engine points, so a run on a few listed vertices
    // uses the same absolute tolerances as a run on all of them.
    const auto &box = cloud->bounding_box();
    points.boxMin = shape_detection::Vec3f(box.min_coord(0), box.min_coord(1), box.min_coord(2));
    points.boxMax = shape_detection::Vec3f(box.max_coord(0), box.max_coord(1), box.max_coord(2));
    LOG(INFO) << "Detecting primitives...";
    float extent = 0.0f;
    for (std::size_t a = 0; a < 3; ++a)
        extent = std::max(extent, points.boxMax[a] - points.boxMin[a]);
    // Coinciding points give extent 0, which would turn both scaled tolerances below into 0.
    // Returning here leaves earlier labels untouched.
    if (!(extent > 0.0f)) {
        LOG(ERROR) << "RANSAC Detector: the point cloud has no extent";
        return 0;
    }

    RansacShapeDetector::Options options;
    // Turns the fraction into cloud units: with a largest side of 10, a dist_threshold of 0.005
    // allows a distance of 0.05, and a bitmap_resolution of 0.02 gives cells of 0.2.
    options.maxDistance = dist_threshold * extent;
    options.minNormalCosine = normal_threshold;
    options.minShapePoints = min_support;
    options.bitmapCellSize = bitmap_resolution * extent;
    options.refitMode = 1;
    options.maxOverlookProbability = overlook_probability;
    RansacShapeDetector detector(options);
    // The set iterates in enum order, so the order in which the caller added the kinds has no
    // effect.
    for (const PrimitivesRansac::PrimType kind : kinds) {
        PrimitiveShapeConstructor *constructor = nullptr;
        switch (kind) {
        case PrimitivesRansac::PLANE:
            constructor = new PlanePrimitiveShapeConstructor;
            break;
        case PrimitivesRansac::SPHERE:
            constructor = new SpherePrimitiveShapeConstructor(std::numeric_limits<float>::infinity());
            break;
        case PrimitivesRansac::CYLINDER:
            constructor = new CylinderPrimitiveShapeConstructor;
            break;
        case PrimitivesRansac::CONE:
            constructor = new ConePrimitiveShapeConstructor;
            break;
        case PrimitivesRansac::TORUS:
            constructor = new TorusPrimitiveShapeConstructor;
            break;
        }
        detector.Add(constructor);
        // Gives up this function's own reference, which must wait until the detector has received
        // the constructor.
        constructor->DecrementRefCount();
    }

    RansacShapeDetector::ShapeList shapes;
    const std::size_t remaining = detector.Detect(points, 0, points.size(), &shapes);

    auto types = property(*cloud, prop::primitive_type, -1);
    auto numbers = property(*cloud, prop::primitive_index, -1);
    // Clears every slot, so labels of an earlier run vanish even for vertices outside the current
    // index list.
    types.vector().assign(cloud->vertices_size(), -1);
    numbers.vector().assign(cloud->vertices_size(), -1);
    // Shapes occupy the tail of the rearranged set, the first one at the very end. With 100 points
    // and shapes of 30 and 20, the first covers 70 to 99, the second 50 to 69, and 0 to 49 belong
    // to none.
    std::size_t cursor = points.size();
    int written = 0;
    for (const auto &entry : shapes) {
        const std::size_t count = entry.second;
        // Moves before the size test, because a skipped shape still takes up its range; otherwise
        // all later shapes would label the wrong points.
        cursor -= count;
        // Points of a shape that is too small keep -1, and no number is used up, so the written
        // indices stay consecutive from 0.
        if (count < min_support)
            continue;
        // Stored without a mapping, so the engine's kind ids have to agree with the PrimType
        // values.
        const int kind = static_cast<int>(entry.first->KindId());
        for (std::size_t i = cursor; i < cursor + count; ++i) {
            types[points[i].sourceIndex] = kind;
            numbers[points[i].sourceIndex] = written;
        }
        ++written;
    }
    LOG(INFO) << written << " "
              << "Primitives extracted. " << remaining << " points remained";
    return written;
}

} // namespace internal

} // namespace tq
