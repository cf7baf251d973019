#include <tavmar/algorithm/triangulator2d.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <exception>
#include <numeric>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/spatial_sort.h>

namespace tq {
namespace internal {

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_2;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<int, Kernel>;
using FaceBase = CGAL::Triangulation_face_base_with_info_2<int, Kernel>;
using DataStructure = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
using Triangulation = CGAL::Delaunay_triangulation_2<Kernel, DataStructure>;

bool all_finite(const std::vector<double> &values, std::size_t &bad) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
            bad = i;
            return false;
        }
    }
    return true;
}

// Point i of the packed x, y array, made on demand instead of copied.
struct PackedPointMap {
    using key_type = std::size_t;
    using value_type = Point;
    using reference = Point;
    using category = boost::readable_property_map_tag;

    const double *xy;

    friend Point get(const PackedPointMap &map, std::size_t i) { return Point(map.xy[2 * i], map.xy[2 * i + 1]); }
};

// Inserts the points in spatial order. A point that coincides with an inserted one adds no vertex;
// the vertex keeps the lowest index of its points so the result does not depend on the sort order.
void insert_points(const std::vector<double> &xy, Triangulation &triangulation) {
    const std::size_t count = xy.size() / 2;
    const PackedPointMap points{xy.data()};
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t(0));
    using SortTraits = CGAL::Spatial_sort_traits_adapter_2<Kernel, PackedPointMap>;
    CGAL::spatial_sort(order.begin(), order.end(), SortTraits(points));

    Triangulation::Face_handle hint;
    for (const std::size_t index : order) {
        const std::size_t before = triangulation.number_of_vertices();
        const Triangulation::Vertex_handle vertex = triangulation.insert(get(points, index), hint);
        const int id = static_cast<int>(index);
        if (triangulation.number_of_vertices() != before)
            vertex->info() = id;
        else
            vertex->info() = std::min(vertex->info(), id);
        hint = vertex->face();
    }
}

// Numbers the finite faces in iteration order and writes corners and neighbours.
void extract(Triangulation &triangulation, TriangulateIO2 &out) {
    const std::size_t face_count = triangulation.number_of_faces();
    out.triangles.resize(3 * face_count);
    out.neighbors.resize(3 * face_count);
    int next = 0;
    for (auto f = triangulation.finite_faces_begin(); f != triangulation.finite_faces_end(); ++f)
        f->info() = next++;

    std::size_t at = 0;
    for (auto f = triangulation.finite_faces_begin(); f != triangulation.finite_faces_end(); ++f, at += 3) {
        for (int i = 0; i < 3; ++i) {
            out.triangles[at + i] = f->vertex(i)->info();
            const Triangulation::Face_handle across = f->neighbor(i);
            out.neighbors[at + i] = triangulation.is_infinite(across) ? -1 : across->info();
        }
    }
}

} // namespace

void TriangulateIO2::clear() {
    points.clear();
    triangles.clear();
    neighbors.clear();
}

bool triangulate_2d(const TriangulateIO2 &in, TriangulateIO2 &out, std::string &error) {
    out.triangles.clear();
    out.neighbors.clear();
    if (in.points.size() / 2 > static_cast<std::size_t>(INT_MAX)) {
        error = "too many points (" + std::to_string(in.points.size() / 2) + ")";
        return false;
    }
    std::size_t bad = 0;
    if (!all_finite(in.points, bad)) {
        error = "point " + std::to_string(bad / 2) + " has a non-finite coordinate";
        return false;
    }

    try {
        Triangulation triangulation;
        insert_points(in.points, triangulation);
        extract(triangulation, out);
    } catch (const std::exception &e) {
        out.triangles.clear();
        out.neighbors.clear();
        out.triangles.shrink_to_fit();
        out.neighbors.shrink_to_fit();
        error = e.what();
        return false;
    }
    return true;
}

} // namespace internal
} // namespace tq
