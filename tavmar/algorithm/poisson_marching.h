#ifndef TAVMAR_ALGORITHM_POISSON_MARCHING_H
#define TAVMAR_ALGORITHM_POISSON_MARCHING_H

#include <array>
#include <vector>

#include <tavmar/basic/vec.h>

namespace tq {
namespace internal {

// Corner i of a unit cube is (i & 1, i >> 1 & 1, i >> 2 & 1). Edge a * 4 + k runs along axis a from the
// corner whose bit a is 0; k numbers the other two bits (lower axis first).
void cube_edge(int edge, int &axis, int &corner);
// True when both edges lie on one face of the cube.
bool cube_edges_share_face(int first, int second);

// One closed iso-polygon of a cube: the edges its vertices lie on, in order.
struct CubeLoop {
    int count = 0;
    int edges[12];
};

// The iso-polygons of one cube from its corner values less the iso-value (positive means inside). Each
// face's crossings are joined on that face alone (the asymptotic decider settles a face with two positive
// corners on one diagonal), so the two cubes sharing a face join it alike and the surface is closed.
// Polygons run counter-clockwise seen from the negative side. Returns the number of loops (at most 4).
int trace_cube(const float values[8], CubeLoop loops[4]);

// Minimal-area triangulation of a loop (positions in loop order) that never joins two vertices lying on
// edges of one cube face unless they are neighbours in the loop: such a diagonal could duplicate an edge of
// the neighbouring cube. Triangles index the loop. False when no such triangulation exists.
bool triangulate_loop(const Vec<3, float> *positions, const int *edges, int count,
                      std::vector<std::array<int, 3>> &triangles);

} // namespace internal
} // namespace tq

#endif
