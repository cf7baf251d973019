#ifndef TESTS_ALGORITHM_SURFACE_MESH_ALGO_TEST_SUPPORT_H
#define TESTS_ALGORITHM_SURFACE_MESH_ALGO_TEST_SUPPORT_H

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <tavmar/core/surface_mesh.h>
#include <tavmar/util/logging.h>

#include <tests/common/log_records.h>

namespace mesh_algo_test {

using tq::SurfaceMesh;
using Vec3 = tq::Vec<3, float>;
using Triangles = std::vector<std::array<int, 3>>;

constexpr double pi = 3.14159265358979323846;

using LogRecords = tav_test::LogRecords;

// A mesh of the given triangles; every listed vertex is added, used or not.
inline std::unique_ptr<SurfaceMesh> make_mesh(const std::vector<Vec3> &points, const Triangles &triangles) {
    auto mesh = std::make_unique<SurfaceMesh>();
    for (const Vec3 &p : points)
        mesh->add_vertex(p);
    for (const auto &t : triangles)
        mesh->add_triangle(SurfaceMesh::Vertex(t[0]), SurfaceMesh::Vertex(t[1]), SurfaceMesh::Vertex(t[2]));
    return mesh;
}

// Axis-aligned cube [lo, lo + size]^3 of 12 triangles, facing outwards (or inwards).
inline std::unique_ptr<SurfaceMesh> make_cube(const Vec3 &lo, float size, bool inwards = false) {
    std::vector<Vec3> p;
    for (int i = 0; i < 8; ++i)
        p.push_back(
            lo +
            Vec3(static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1), static_cast<float>((i >> 2) & 1)) * size);
    Triangles t = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                   {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    if (inwards)
        for (auto &f : t)
            std::swap(f[1], f[2]);
    return make_mesh(p, t);
}

// Subdivided icosahedron on the sphere (center, radius), facing outwards; level 0 has 20 faces, each level
// four times as many. keep_face, when given, decides from a face's unit-sphere centroid whether to keep it;
// only vertices of kept faces are added.
inline std::unique_ptr<SurfaceMesh> make_icosphere(const Vec3 &center, float radius, int level,
                                                   const std::function<bool(const Vec3 &)> &keep_face = {}) {
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<tq::Vec<3, double>> p = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                                         {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    for (auto &q : p)
        q = q / q.length();
    Triangles f = {{0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                   {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                   {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    for (int l = 0; l < level; ++l) {
        std::map<std::pair<int, int>, int> mid;
        const auto midpoint = [&](int a, int b) {
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            const auto it = mid.find(key);
            if (it != mid.end())
                return it->second;
            tq::Vec<3, double> m = p[static_cast<std::size_t>(a)] + p[static_cast<std::size_t>(b)];
            p.push_back(m / m.length());
            mid[key] = static_cast<int>(p.size()) - 1;
            return static_cast<int>(p.size()) - 1;
        };
        Triangles next;
        for (const auto &tri : f) {
            const int ab = midpoint(tri[0], tri[1]), bc = midpoint(tri[1], tri[2]), ca = midpoint(tri[2], tri[0]);
            next.push_back({tri[0], ab, ca});
            next.push_back({tri[1], bc, ab});
            next.push_back({tri[2], ca, bc});
            next.push_back({ab, bc, ca});
        }
        f = next;
    }
    std::vector<int> index(p.size(), -1);
    auto mesh = std::make_unique<SurfaceMesh>();
    for (const auto &tri : f) {
        const tq::Vec<3, double> c = (p[static_cast<std::size_t>(tri[0])] + p[static_cast<std::size_t>(tri[1])] +
                                      p[static_cast<std::size_t>(tri[2])]) /
                                     3.0;
        if (keep_face && !keep_face(Vec3(c / c.length())))
            continue;
        SurfaceMesh::Vertex v[3];
        for (int k = 0; k < 3; ++k) {
            int &i = index[static_cast<std::size_t>(tri[static_cast<std::size_t>(k)])];
            if (i < 0)
                i = mesh->add_vertex(center +
                                     Vec3(p[static_cast<std::size_t>(tri[static_cast<std::size_t>(k)])]) * radius)
                        .idx();
            v[k] = SurfaceMesh::Vertex(i);
        }
        mesh->add_triangle(v[0], v[1], v[2]);
    }
    return mesh;
}

// Open cylinder around the z axis: rings of `segments` vertices, every other ring turned by half a step, ring
// spacing chosen for near-equilateral triangles; faces outwards.
inline std::unique_ptr<SurfaceMesh> make_cylinder(float radius, int segments, int rings) {
    const double step = 2.0 * pi / segments;
    const double dz = 2.0 * radius * std::sin(pi / segments) * std::sqrt(3.0) / 2.0;
    std::vector<Vec3> p;
    for (int j = 0; j <= rings; ++j)
        for (int k = 0; k < segments; ++k) {
            const double a = step * (k + 0.5 * (j % 2));
            p.emplace_back(static_cast<float>(radius * std::cos(a)), static_cast<float>(radius * std::sin(a)),
                           static_cast<float>(j * dz));
        }
    const auto id = [segments](int k, int j) { return j * segments + (k % segments); };
    Triangles t;
    for (int j = 0; j < rings; ++j)
        for (int k = 0; k < segments; ++k) {
            if (j % 2 == 0) {
                t.push_back({id(k, j), id(k + 1, j), id(k, j + 1)});
                t.push_back({id(k + 1, j), id(k + 1, j + 1), id(k, j + 1)});
            } else {
                t.push_back({id(k, j), id(k + 1, j), id(k + 1, j + 1)});
                t.push_back({id(k, j), id(k + 1, j + 1), id(k, j + 1)});
            }
        }
    return make_mesh(p, t);
}

// (n + 1) x (n + 1) vertices of spacing h in the xy plane, vertex (i, j) has index j * (n + 1) + i; each cell
// is split along its rising diagonal. map, when given, moves every vertex.
inline std::unique_ptr<SurfaceMesh> make_grid(int n, float h, const std::function<Vec3(const Vec3 &)> &map = {}) {
    std::vector<Vec3> p;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const Vec3 q(static_cast<float>(i) * h, static_cast<float>(j) * h, 0.0f);
            p.push_back(map ? map(q) : q);
        }
    Triangles t;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
            t.push_back({a, b, c});
            t.push_back({a, c, d});
        }
    return make_mesh(p, t);
}

// An interior vertex (index 0) whose four faces all lie on one line: zero Voronoi area and zero cotangent
// weights; four regular triangles around them make a disc.
inline std::unique_ptr<SurfaceMesh> make_degenerate_fan() {
    const std::vector<Vec3> p = {{0, 0, 0}, {-1, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, {-0.5f, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    const Triangles t = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}, {2, 1, 5}, {3, 2, 5}, {4, 3, 6}, {1, 4, 6}};
    return make_mesh(p, t);
}

inline bool all_finite(const SurfaceMesh &mesh) {
    for (const SurfaceMesh::Vertex v : mesh.vertices())
        if (tq::has_nan(mesh.position(v)))
            return false;
    return true;
}

inline SurfaceMesh::Halfedge find_border_halfedge(const SurfaceMesh &mesh) {
    for (const SurfaceMesh::Halfedge h : mesh.halfedges())
        if (mesh.is_border(h))
            return h;
    return SurfaceMesh::Halfedge();
}

} // namespace mesh_algo_test

#endif
