// CGAL's efficient RANSAC, used only as a black box through its documented interface.
#include "ransac_peer.h"

#include <tuple>
#include <utility>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Shape_detection/Efficient_RANSAC.h>
#include <CGAL/property_map.h>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
// Position, normal and the point's index in the scene (the peer may reorder its input).
using PointWithNormal = std::tuple<Kernel::Point_3, Kernel::Vector_3, std::size_t>;
using Points = std::vector<PointWithNormal>;
using PointMap = CGAL::Nth_of_tuple_property_map<0, PointWithNormal>;
using NormalMap = CGAL::Nth_of_tuple_property_map<1, PointWithNormal>;
using Traits = CGAL::Shape_detection::Efficient_RANSAC_traits<Kernel, Points, PointMap, NormalMap>;
using Ransac = CGAL::Shape_detection::Efficient_RANSAC<Traits>;

// Runs CGAL's detector on a copy of the scene and translates its shapes into labels per scene
// point and a kind number per shape. kind_of() finds the kind by testing the shape's dynamic type,
// and its numbers must match those of the scene, since the scoring compares them directly. A type
// outside the five yields -1, which equals none of the kinds.
int kind_of(const Ransac::Shape *shape) {
    if (dynamic_cast<const CGAL::Shape_detection::Plane<Traits> *>(shape))
        return 0;
    if (dynamic_cast<const CGAL::Shape_detection::Sphere<Traits> *>(shape))
        return 1;
    if (dynamic_cast<const CGAL::Shape_detection::Cylinder<Traits> *>(shape))
        return 2;
    if (dynamic_cast<const CGAL::Shape_detection::Cone<Traits> *>(shape))
        return 3;
    if (dynamic_cast<const CGAL::Shape_detection::Torus<Traits> *>(shape))
        return 4;
    return -1;
}

} // namespace

// Shapes are numbered in the order CGAL lists them, and entry n of shape_kinds describes label n.
// Points that no shape claims keep -1.
std::vector<int> peer_detect(const tav_test::Scene &scene, const PeerParameters &p, std::vector<int> *shape_kinds) {
    Points points;
    points.reserve(scene.points.size());
    for (std::size_t i = 0; i < scene.points.size(); ++i) {
        const auto &q = scene.points[i];
        points.emplace_back(Kernel::Point_3(q.position[0], q.position[1], q.position[2]),
                            Kernel::Vector_3(q.normal[0], q.normal[1], q.normal[2]), i);
    }
    Ransac ransac;
    // The detector works on this vector itself and may reorder it. points must therefore stay
    // alive and unresized until the shapes have been read.
    ransac.set_input(points);
    // Only registered shape types are searched for, so a planes-only run registers nothing
    // further.
    ransac.add_shape_factory<CGAL::Shape_detection::Plane<Traits>>();
    if (p.all_kinds) {
        ransac.add_shape_factory<CGAL::Shape_detection::Sphere<Traits>>();
        ransac.add_shape_factory<CGAL::Shape_detection::Cylinder<Traits>>();
        ransac.add_shape_factory<CGAL::Shape_detection::Cone<Traits>>();
        ransac.add_shape_factory<CGAL::Shape_detection::Torus<Traits>>();
    }
    Ransac::Parameters parameters;
    parameters.probability = p.probability;
    parameters.min_points = p.min_points;
    parameters.epsilon = p.epsilon;
    parameters.cluster_epsilon = p.cluster_epsilon;
    parameters.normal_threshold = p.normal_threshold;
    ransac.detect(parameters);
    std::vector<int> labels(points.size(), -1);
    // The caller may pass the same vector on every iteration, so kinds from an earlier run have to
    // go first.
    shape_kinds->clear();
    int number = 0;
    for (const auto &shape : ransac.shapes()) {
        shape_kinds->push_back(kind_of(shape.get()));
        // These indices are positions in points as the detector left it, not in the scene. The
        // third tuple element leads back: if position 5 holds scene index 812, labels[812] is set.
        for (const std::size_t i : shape->indices_of_assigned_points())
            labels[std::get<2>(points[i])] = number;
        ++number;
    }
    return labels;
}
