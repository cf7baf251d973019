#ifndef TAVMAR_ALGORITHM_TRIANGULATOR2D_H
#define TAVMAR_ALGORITHM_TRIANGULATOR2D_H

#include <cstddef>
#include <string>
#include <vector>

#include <tavmar/algorithm/export.h>

namespace tq {
namespace internal {

// Input and output record of the 2D Delaunay triangulator behind tq::Delaunay2.
struct TriangulateIO2 {
    std::vector<double> points; // x, y of each input point
    std::vector<int> triangles; // 3 vertex indices per triangle, 0-based in input order, counter-clockwise
    std::vector<int> neighbors; // 3 per triangle: the triangle across the edge opposite each corner, -1 on the hull
    // Per input point the highest triangle that holds it, -1 for none.
    std::vector<int> vertex_cell;
    // 3 per triangle: the next triangle around the corner's vertex, that is the vertex's next lower
    // triangle, its lowest wrapping round to its highest.
    std::vector<int> next_around_vertex;

    unsigned number_of_points() const { return static_cast<unsigned>(points.size() / 2); }
    unsigned number_of_triangles() const { return static_cast<unsigned>(triangles.size() / 3); }
    void clear();
    void clear_results(); // everything but the points
};

// Delaunay triangulation of in.points (exact predicates), replacing the triangles, neighbours and
// incidence of out.
// Vertices keep their input indices; of several coincident points only the lowest index is used, the
// others are in no triangle. Fewer than 3 distinct points or only collinear points give no triangle.
// Cocircular points give one of their Delaunay triangulations, always the same one for the same input.
// Returns false, with out emptied and the cause in error, for a non-finite coordinate, more points than
// an int indexes, or a failure inside the triangulator (out of memory). Inserts on the caller's thread;
// on large inputs OpenMP threads lay out the result meanwhile and after, all done when it returns.
TAV_ALGORITHM_EXPORT bool triangulate_2d(const TriangulateIO2 &in, TriangulateIO2 &out, std::string &error);

// The same for count points packed as x, y floats (read in place; out.points is left alone).
TAV_ALGORITHM_EXPORT bool triangulate_2d(const float *xy, std::size_t count, TriangulateIO2 &out, std::string &error);

} // namespace internal
} // namespace tq

#endif
