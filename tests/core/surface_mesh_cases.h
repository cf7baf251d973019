#ifndef TESTS_CORE_SURFACE_MESH_CASES_H
#define TESTS_CORE_SURFACE_MESH_CASES_H

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <tavmar/core/surface_mesh.h>

namespace tq {
namespace test {

// A small mesh given as positions and faces of vertex indices, with its expected live counts.
struct MeshCase {
    std::string name;
    std::vector<Vec<3, float>> points;
    std::vector<std::vector<int>> faces;
    unsigned int vertices, edges, faces_count;
    bool closed;
};

inline std::ostream &operator<<(std::ostream &os, const MeshCase &c) {
    return os << c.name;
}

// Builds the mesh with add_face; every face must be accepted.
inline bool build(const MeshCase &c, SurfaceMesh &mesh) {
    for (const Vec<3, float> &p : c.points)
        mesh.add_vertex(p);
    for (const std::vector<int> &face : c.faces) {
        std::vector<SurfaceMesh::Vertex> corners;
        for (int i : face)
            corners.emplace_back(i);
        if (!mesh.add_face(corners).is_valid())
            return false;
    }
    return true;
}

// Regular grid of (nx + 1) x (ny + 1) vertices in the plane z = 0, quads counter-clockwise seen
// from +z; quads listed in `skip` (by x + nx * y) are left out.
inline MeshCase grid_case(const std::string &name, int nx, int ny, const std::vector<int> &skip) {
    MeshCase c{name, {}, {}, 0, 0, 0, false};
    for (int y = 0; y <= ny; ++y)
        for (int x = 0; x <= nx; ++x)
            c.points.emplace_back(static_cast<float>(x), static_cast<float>(y), 0.0f);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            bool skipped = false;
            for (int s : skip)
                skipped = skipped || s == x + nx * y;
            if (skipped)
                continue;
            const int v = x + (nx + 1) * y;
            c.faces.push_back({v, v + 1, v + nx + 2, v + nx + 1});
        }
    return c;
}

inline std::vector<MeshCase> mesh_cases() {
    std::vector<MeshCase> cases;
    cases.push_back({"single_triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, 3, 3, 1, false});

    MeshCase strip = grid_case("quad_strip", 3, 1, {});
    strip.vertices = 8, strip.edges = 10, strip.faces_count = 3;
    cases.push_back(strip);

    cases.push_back({"closed_tetrahedron",
                     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                     {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}},
                     4,
                     6,
                     4,
                     true});

    // Two fans meeting at vertex 0 only: the border passes through it twice.
    cases.push_back({"non_manifold_fan",
                     {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}},
                     {{0, 1, 2}, {0, 3, 4}},
                     5,
                     6,
                     2,
                     false});

    MeshCase hole = grid_case("mesh_with_hole", 3, 3, {4});
    hole.vertices = 16, hole.edges = 24, hole.faces_count = 8;
    cases.push_back(hole);

    // A closed fan around vertex 0 added out of order, so that the later faces must re-link the
    // border fans around the centre.
    MeshCase fan{"fan_out_of_order", {{0, 0, 0}}, {}, 7, 12, 6, false};
    for (int k = 0; k < 6; ++k) {
        const float angle = static_cast<float>(k) * 3.14159265f / 3.0f;
        fan.points.emplace_back(std::cos(angle), std::sin(angle), 0.0f);
    }
    for (int k : {0, 2, 4, 1, 3, 5})
        fan.faces.push_back({0, 1 + k, 1 + (k + 1) % 6});
    cases.push_back(fan);

    // Closed, outward-oriented unit cube of quads.
    cases.push_back({"closed_cube",
                     {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                     {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}},
                     8,
                     12,
                     6,
                     true});
    return cases;
}

} // namespace test
} // namespace tq

#endif
