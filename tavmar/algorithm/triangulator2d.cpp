#include <tavmar/algorithm/triangulator2d.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <exception>
#include <numeric>

#include <omp.h>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/spatial_sort.h>

#include <tavmar/util/huge_pages.h>

namespace tq {
namespace internal {

namespace {

// From this many points the output arrays are prepared beside the insertion.
constexpr std::size_t parallel_preparation_points = 100000;

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_2;
struct VertexInfo {
    int id;        // the lowest input index of the vertex's points
    int last_cell; // while extracting: the highest triangle numbered so far that holds the vertex
};

using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, Kernel>;
using FaceBase = CGAL::Triangulation_face_base_with_info_2<int, Kernel>;
using DataStructure = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
using Triangulation = CGAL::Delaunay_triangulation_2<Kernel, DataStructure>;

template <class T> bool all_finite(const T *values, std::size_t count, std::size_t &bad) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) {
            bad = i;
            return false;
        }
    }
    return true;
}

// Point i of the packed x, y array, made on demand instead of copied.
template <class T> struct PackedPointMap {
    using key_type = std::size_t;
    using value_type = Point;
    using reference = Point;
    using category = boost::readable_property_map_tag;

    const T *xy;

    friend Point get(const PackedPointMap &map, std::size_t i) { return Point(map.xy[2 * i], map.xy[2 * i + 1]); }
};

// Inserts the points in spatial order. A point that coincides with an inserted one adds no vertex;
// the vertex keeps the lowest index of its points so the result does not depend on the sort order.
template <class T> void insert_points(const T *xy, std::size_t count, Triangulation &triangulation) {
    const PackedPointMap<T> points{xy};
    std::vector<std::size_t> order;
    reserve_on_huge_pages(order, count);
    order.resize(count);
    std::iota(order.begin(), order.end(), std::size_t(0));
    using SortTraits = CGAL::Spatial_sort_traits_adapter_2<Kernel, PackedPointMap<T>>;
    CGAL::spatial_sort(order.begin(), order.end(), SortTraits(points));

    Triangulation::Face_handle hint;
    for (const std::size_t index : order) {
        const std::size_t before = triangulation.number_of_vertices();
        const Triangulation::Vertex_handle vertex = triangulation.insert(get(points, index), hint);
        const int id = static_cast<int>(index);
        if (triangulation.number_of_vertices() != before)
            vertex->info() = {id, -1};
        else
            vertex->info().id = std::min(vertex->info().id, id);
        hint = vertex->face();
    }
}

// Sizes an output array for count values. Large arrays go on huge pages: their first touch costs more
// than filling them. An array made larger in advance (see prepare_results) is only shortened, and
// given back when it holds less than half.
void allocate(std::vector<int> &values, std::size_t count) {
    if (values.size() < count) {
        values.clear();
        reserve_on_huge_pages(values, count);
    }
    values.resize(count);
    if (values.capacity() / 2 > count)
        values.shrink_to_fit();
}

// Touches the output arrays at their largest (2 count triangles bound count distinct points) so that
// their pages are in place before extract fills them.
void prepare_results(std::size_t count, TriangulateIO2 &out) {
    allocate(out.triangles, 6 * count);
    allocate(out.neighbors, 6 * count);
    allocate(out.next_around_vertex, 6 * count);
    allocate(out.vertex_cell, count);
}

using FaceIterator = Triangulation::Finite_faces_iterator;

// Numbers the finite faces in iteration order and writes their corners. Faces are visited in ascending
// order, so each corner gets the previous triangle of its vertex (-1 at the vertex's lowest) and the
// vertex keeps its highest. Returns the iterator at every chunk-th face.
std::vector<FaceIterator> number_faces(Triangulation &triangulation, std::size_t chunk, TriangulateIO2 &out) {
    std::vector<FaceIterator> starts;
    int next = 0;
    std::size_t at = 0;
    for (auto f = triangulation.finite_faces_begin(); f != triangulation.finite_faces_end(); ++f, at += 3) {
        if (static_cast<std::size_t>(next) % chunk == 0)
            starts.push_back(f);
        f->info() = next;
        for (int i = 0; i < 3; ++i) {
            VertexInfo &vertex = f->vertex(i)->info();
            out.triangles[at + i] = vertex.id;
            out.next_around_vertex[at + i] = vertex.last_cell;
            vertex.last_cell = next;
        }
        ++next;
    }
    return starts;
}

// Neighbours of the faces [first, first + count) from f on; the vertex's lowest triangle wraps round to
// its highest.
void link_faces(const Triangulation &triangulation, FaceIterator f, std::size_t first, std::size_t count,
                TriangulateIO2 &out) {
    for (std::size_t at = 3 * first; at < 3 * (first + count); ++f, at += 3) {
        for (int i = 0; i < 3; ++i) {
            const Triangulation::Face_handle across = f->neighbor(i);
            out.neighbors[at + i] = triangulation.is_infinite(across) ? -1 : across->info();
            if (out.next_around_vertex[at + i] == -1)
                out.next_around_vertex[at + i] = f->vertex(i)->info().last_cell;
        }
    }
}

// Writes corners, neighbours and incidence; after the numbering pass the faces are linked in chunks on
// every thread (each chunk writes only its own corners) beside the vertex-to-cell table.
void extract(Triangulation &triangulation, std::size_t point_count, TriangulateIO2 &out) {
    const std::size_t face_count = triangulation.number_of_faces();
    allocate(out.triangles, 3 * face_count);
    allocate(out.neighbors, 3 * face_count);
    allocate(out.next_around_vertex, 3 * face_count);
    allocate(out.vertex_cell, point_count);
    const std::size_t chunk = std::size_t(1) << 16;
    const std::vector<FaceIterator> starts = number_faces(triangulation, chunk, out);
    const std::ptrdiff_t chunk_count = static_cast<std::ptrdiff_t>(starts.size());

#pragma omp parallel if (chunk_count > 1)
    {
#pragma omp single nowait
        {
            std::fill(out.vertex_cell.begin(), out.vertex_cell.end(), -1);
            for (auto v = triangulation.finite_vertices_begin(); v != triangulation.finite_vertices_end(); ++v)
                out.vertex_cell[static_cast<std::size_t>(v->info().id)] = v->info().last_cell;
        }
#pragma omp for schedule(dynamic, 1)
        for (std::ptrdiff_t c = 0; c < chunk_count; ++c) {
            const std::size_t first = static_cast<std::size_t>(c) * chunk;
            link_faces(triangulation, starts[static_cast<std::size_t>(c)], first, std::min(chunk, face_count - first),
                       out);
        }
    }
}

// Inserts on the calling thread; on large inputs a second thread, when there is one, meanwhile prepares
// the output arrays.
template <class T>
void insert_points_preparing_results(const T *xy, std::size_t count, Triangulation &triangulation,
                                     TriangulateIO2 &out) {
    std::exception_ptr failure[2];
#pragma omp parallel num_threads(2) if (count >= parallel_preparation_points)
    {
        const int thread = omp_get_thread_num();
        try {
            if (thread == 0)
                insert_points(xy, count, triangulation);
            else
                prepare_results(count, out);
        } catch (...) {
            failure[thread] = std::current_exception();
        }
    }
    for (const std::exception_ptr &f : failure) {
        if (f)
            std::rethrow_exception(f);
    }
}

template <class T> bool triangulate(const T *xy, std::size_t count, TriangulateIO2 &out, std::string &error) {
    out.clear_results();
    if (count > static_cast<std::size_t>(INT_MAX)) {
        error = "too many points (" + std::to_string(count) + ")";
        return false;
    }
    std::size_t bad = 0;
    if (!all_finite(xy, 2 * count, bad)) {
        error = "point " + std::to_string(bad / 2) + " has a non-finite coordinate";
        return false;
    }

    try {
        Triangulation triangulation;
        insert_points_preparing_results(xy, count, triangulation, out);
        extract(triangulation, count, out);
    } catch (const std::exception &e) {
        out.clear_results();
        out.triangles.shrink_to_fit();
        out.neighbors.shrink_to_fit();
        out.vertex_cell.shrink_to_fit();
        out.next_around_vertex.shrink_to_fit();
        error = e.what();
        return false;
    }
    return true;
}

} // namespace

void TriangulateIO2::clear() {
    points.clear();
    clear_results();
}

void TriangulateIO2::clear_results() {
    triangles.clear();
    neighbors.clear();
    vertex_cell.clear();
    next_around_vertex.clear();
}

bool triangulate_2d(const TriangulateIO2 &in, TriangulateIO2 &out, std::string &error) {
    return triangulate(in.points.data(), in.points.size() / 2, out, error);
}

bool triangulate_2d(const float *xy, std::size_t count, TriangulateIO2 &out, std::string &error) {
    return triangulate(xy, count, out, error);
}

} // namespace internal
} // namespace tq
