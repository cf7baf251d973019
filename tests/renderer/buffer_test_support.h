#ifndef TESTS_RENDERER_BUFFER_TEST_SUPPORT_H
#define TESTS_RENDERER_BUFFER_TEST_SUPPORT_H

// Small models for the upload tests, and readable views of assembled arrays.

#include <memory>
#include <string>
#include <vector>

#include <tavmar/core/graph.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/poly_mesh.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/renderer/buffer_arrays.h>

namespace buffer_test {

using tq::Vec2f;
using tq::Vec3f;

// Vertices 0..n-1 at (i, i * i, 0) and the edges (0,1), (1,2), ... (n-2, n-1).
inline std::unique_ptr<tq::Graph> path_graph(int n) {
    auto g = std::make_unique<tq::Graph>();
    for (int i = 0; i < n; ++i)
        g->add_vertex(Vec3f(static_cast<float>(i), static_cast<float>(i * i), 0.0f));
    for (int i = 0; i + 1 < n; ++i)
        g->add_edge(tq::Graph::Vertex(i), tq::Graph::Vertex(i + 1));
    return g;
}

// n points at (i, 0, i / 2).
inline std::unique_ptr<tq::PointCloud> line_cloud(int n) {
    auto c = std::make_unique<tq::PointCloud>();
    for (int i = 0; i < n; ++i)
        c->add_vertex(Vec3f(static_cast<float>(i), 0.0f, static_cast<float>(i) * 0.5f));
    return c;
}

// The unit square split into the triangles (0, 1, 2) and (0, 2, 3), in the plane z = 0.
inline std::unique_ptr<tq::SurfaceMesh> two_triangles() {
    auto m = std::make_unique<tq::SurfaceMesh>();
    const auto v0 = m->add_vertex(Vec3f(0, 0, 0));
    const auto v1 = m->add_vertex(Vec3f(1, 0, 0));
    const auto v2 = m->add_vertex(Vec3f(1, 1, 0));
    const auto v3 = m->add_vertex(Vec3f(0, 1, 0));
    m->add_triangle(v0, v1, v2);
    m->add_triangle(v0, v2, v3);
    return m;
}

// A closed tetrahedron, faces oriented outwards.
inline std::unique_ptr<tq::SurfaceMesh> tetrahedron() {
    auto m = std::make_unique<tq::SurfaceMesh>();
    const auto a = m->add_vertex(Vec3f(0, 0, 0));
    const auto b = m->add_vertex(Vec3f(1, 0, 0));
    const auto c = m->add_vertex(Vec3f(0, 1, 0));
    const auto d = m->add_vertex(Vec3f(0, 0, 1));
    m->add_triangle(a, c, b);
    m->add_triangle(a, b, d);
    m->add_triangle(b, c, d);
    m->add_triangle(c, a, d);
    return m;
}

// A row of `quads` unit squares along x, with a triangle on top of the last one when `with_triangle` (so
// that triangles meet quadrangles).
inline std::unique_ptr<tq::SurfaceMesh> quad_row(int quads, bool with_triangle) {
    auto m = std::make_unique<tq::SurfaceMesh>();
    std::vector<tq::SurfaceMesh::Vertex> bottom, top;
    for (int i = 0; i <= quads; ++i) {
        bottom.push_back(m->add_vertex(Vec3f(static_cast<float>(i), 0, 0)));
        top.push_back(m->add_vertex(Vec3f(static_cast<float>(i), 1, 0)));
    }
    for (int i = 0; i < quads; ++i)
        m->add_quad(bottom[i], bottom[i + 1], top[i + 1], top[i]);
    if (with_triangle) {
        const auto apex = m->add_vertex(Vec3f(static_cast<float>(quads) - 0.5f, 2, 0));
        m->add_triangle(top[quads - 1], top[quads], apex);
    }
    return m;
}

// Two tetrahedra sharing the face (b, c, d): seven faces, six of them on the border.
inline std::unique_ptr<tq::PolyMesh> two_cells() {
    auto m = std::make_unique<tq::PolyMesh>();
    const auto a = m->add_vertex(Vec3f(0, 0, -1));
    const auto b = m->add_vertex(Vec3f(1, 0, 0));
    const auto c = m->add_vertex(Vec3f(0, 1, 0));
    const auto d = m->add_vertex(Vec3f(-1, -1, 0));
    const auto e = m->add_vertex(Vec3f(0, 0, 1));
    m->add_tetra(b, c, d, e);
    m->add_tetra(b, d, c, a);
    return m;
}

// The sum of the triangle areas of an upload (indexed or not), for coverage checks.
inline float area(const tq::buffer::Arrays &a) {
    const std::vector<Vec3f> &p = a.positions.values();
    float sum = 0.0f;
    const auto add = [&](std::size_t i, std::size_t j, std::size_t k) {
        sum += 0.5f * tq::length(tq::cross(p[j] - p[i], p[k] - p[i]));
    };
    if (a.indices.sent()) {
        const std::vector<unsigned int> &idx = a.indices.values();
        for (std::size_t t = 0; t + 2 < idx.size(); t += 3)
            add(idx[t], idx[t + 1], idx[t + 2]);
    } else {
        for (std::size_t t = 0; t + 2 < p.size(); t += 3)
            add(t, t + 1, t + 2);
    }
    return sum;
}

} // namespace buffer_test

#endif
