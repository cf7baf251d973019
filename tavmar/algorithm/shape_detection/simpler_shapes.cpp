/*
 * Tests whether a simpler surface can stand in for a patch. SampleParameterGrid fills one buffer
 * with positions and normals, which the append functions then read independently, each adding at
 * most one shape to the output. The curved kinds start from positions and normals but are refitted
 * to positions alone; the plane uses only positions. Results follow the order of the calls.
 */
#include <tavmar/algorithm/shape_detection/simpler_shapes.h>

#include <tavmar/algorithm/shape_detection/cone_shape.h>
#include <tavmar/algorithm/shape_detection/cylinder_shape.h>
#include <tavmar/algorithm/shape_detection/plane.h>
#include <tavmar/algorithm/shape_detection/solvers.h>
#include <tavmar/algorithm/shape_detection/sphere_shape.h>

namespace shape_detection {

namespace {

// Both the number of positions and the offset of the first normal, so it must stay equal to the 5
// x 5 loops below.
constexpr std::size_t kGrid = 25;

template <class Distance> bool AllClose(const MiscLib::Vector<Vec3f> &samples, float maxDistance, Distance distance) {
    // Stops before the normals, which are not positions. The negated comparison rejects a NaN
    // distance too.
    for (std::size_t i = 0; i < kGrid; ++i)
        if (!(distance(samples[i]) <= maxDistance))
            return false;
    return true;
}

} // namespace

void SampleParameterGrid(const PrimitiveShape &shape, const ParameterExtent &extent, MiscLib::Vector<Vec3f> *samples) {
    samples->assign(2 * kGrid, Vec3f());
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            // Dividing by 4 puts samples on both ends of the extent: 0 to 8 gives 0, 2, 4, 6 and
            // 8.
            const float u = extent.minU + static_cast<float>(i) * (extent.maxU - extent.minU) / 4.0f;
            const float v = extent.minV + static_cast<float>(j) * (extent.maxV - extent.minV) / 4.0f;
            // For i = 2 and j = 3 the position goes to entry 13 and its normal to entry 38.
            const std::size_t k = static_cast<std::size_t>(5 * i + j);
            shape.PointAtParameters(u, v, &(*samples)[k], &(*samples)[kGrid + k]);
        }
}

void AppendConeIfClose(const MiscLib::Vector<Vec3f> &samples, float maxDistance, ShapeRefs *out) {
    Cone cone;
    if (!cone.InitFromManySamples(samples))
        return;
    // The end pointer excludes the normals. The closeness test has to follow the refit, since it
    // judges the final cone and not the starting one.
    cone.RefitToPositions(samples.data(), samples.data() + kGrid);
    if (AllClose(samples, maxDistance, [&](const Vec3f &p) { return cone.Distance(p); }))
        out->push_back(MiscLib::Adopt<PrimitiveShape>(new ConePrimitiveShape(cone)));
}

void AppendCylinderIfClose(const MiscLib::Vector<Vec3f> &samples, float maxDistance, ShapeRefs *out) {
    Cylinder cylinder;
    if (!cylinder.InitFromManySamples(samples))
        return;
    cylinder.RefitToPositions(samples.data(), samples.data() + kGrid);
    if (AllClose(samples, maxDistance, [&](const Vec3f &p) { return cylinder.Distance(p); }))
        out->push_back(MiscLib::Adopt<PrimitiveShape>(new CylinderPrimitiveShape(cylinder)));
}

void AppendSphereIfClose(const MiscLib::Vector<Vec3f> &samples, float maxDistance, ShapeRefs *out) {
    Sphere sphere;
    if (!sphere.InitFromManySamples(samples))
        return;
    // Starts from the sphere found above and adjusts it in place, so the initial fit must have
    // succeeded.
    FitSphereToPositions(samples.data(), samples.data() + kGrid, &sphere);
    if (AllClose(samples, maxDistance, [&](const Vec3f &p) { return sphere.Distance(p); }))
        out->push_back(MiscLib::Adopt<PrimitiveShape>(new SpherePrimitiveShape(sphere)));
}

void AppendPlaneIfClose(const MiscLib::Vector<Vec3f> &samples, float maxDistance, ShapeRefs *out) {
    Vec3f centroid;
    for (std::size_t i = 0; i < kGrid; ++i)
        centroid += samples[i];
    // The least-squares plane of a point set passes through its centroid, so fixing that point
    // leaves only the normal to find.
    centroid /= static_cast<float>(kGrid);
    Vec3f normal;
    float offset = 0.0f;
    if (!FitPlaneThroughPoint(&normal, &offset, centroid, samples.data(), samples.data() + kGrid))
        return;
    // Built from the point and normal; the offset is only needed as an output argument of the fit.
    const Plane plane(centroid, normal);
    if (AllClose(samples, maxDistance, [&](const Vec3f &p) { return plane.Distance(p); }))
        out->push_back(MiscLib::Adopt<PrimitiveShape>(new PlanePrimitiveShape(plane)));
}

} // namespace shape_detection
