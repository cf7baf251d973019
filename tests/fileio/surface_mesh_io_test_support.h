#ifndef TESTS_FILEIO_SURFACE_MESH_IO_TEST_SUPPORT_H
#define TESTS_FILEIO_SURFACE_MESH_IO_TEST_SUPPORT_H

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>

#include "fileio_test_support.h"
#include "point_cloud_test_support.h"

namespace tq {
namespace test {

using MeshPtr = std::unique_ptr<SurfaceMesh>;

// A 3 x 2 grid of unit squares in the plane z = 0.5 * x: quads, or each quad split into two
// triangles. Corner (i, j) is vertex j * 4 + i; faces run counter-clockwise seen from +z.
inline MeshPtr make_grid(bool triangles) {
    auto mesh = std::make_unique<SurfaceMesh>();
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            mesh->add_vertex(Vec3f(static_cast<float>(i) * 1.25f, static_cast<float>(j) * 0.75f - 0.1f,
                                   0.5f * static_cast<float>(i)));
    using V = SurfaceMesh::Vertex;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 3; ++i) {
            const V a(j * 4 + i), b(j * 4 + i + 1), c((j + 1) * 4 + i + 1), d((j + 1) * 4 + i);
            if (triangles) {
                mesh->add_triangle(a, b, c);
                mesh->add_triangle(a, c, d);
            } else {
                mesh->add_quad(a, b, c, d);
            }
        }
    }
    return mesh;
}

// Adds "v:color", "v:normal" and "h:texcoord" with values that differ per element.
inline void add_attributes(SurfaceMesh &mesh) {
    auto color = mesh.add_vertex_property<Vec3f>("v:color");
    auto normal = mesh.add_vertex_property<Vec3f>("v:normal");
    for (const SurfaceMesh::Vertex v : mesh.vertices()) {
        const float k = static_cast<float>(v.idx());
        color[v] = Vec3f(k / 11.0f, 1.0f - k / 11.0f, (k * 20.0f) / 255.0f);
        normal[v] = Vec3f(0.0f, -0.4472136f, 0.8944272f);
    }
    auto texcoord = mesh.add_halfedge_property<Vec2f>("h:texcoord");
    for (const SurfaceMesh::Halfedge h : mesh.halfedges())
        texcoord[h] = Vec2f(0.125f * static_cast<float>(h.idx() % 9), 0.25f * static_cast<float>(h.idx() % 5));
}

inline Vec3d translation_of_mesh(const SurfaceMesh &mesh) {
    Vec3d offset;
    tq::translation_of(mesh, offset);
    return offset;
}

// Every live face as its corner positions (absolute: "translation" added), rotated to start at the
// smallest position, the faces sorted: a form that does not depend on element order.
using Corner = std::array<double, 3>;
inline std::vector<std::vector<Corner>> canonical_faces(const SurfaceMesh &mesh) {
    const Vec3d t = [&] {
        const auto p = mesh.get_model_property<Vec3d>("translation");
        return p ? p[0] : Vec3d(0, 0, 0);
    }();
    std::vector<std::vector<Corner>> faces;
    for (const SurfaceMesh::Face f : mesh.faces()) {
        std::vector<Corner> corners;
        for (const SurfaceMesh::Vertex v : mesh.vertices(f)) {
            const Vec3f &p = mesh.position(v);
            corners.push_back(
                {static_cast<double>(p[0]) + t[0], static_cast<double>(p[1]) + t[1], static_cast<double>(p[2]) + t[2]});
        }
        std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
        faces.push_back(corners);
    }
    std::sort(faces.begin(), faces.end());
    return faces;
}

inline void expect_same_faces(const SurfaceMesh &expected, const SurfaceMesh &actual, double tolerance) {
    const auto a = canonical_faces(expected);
    const auto b = canonical_faces(actual);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t f = 0; f < a.size(); ++f) {
        ASSERT_EQ(a[f].size(), b[f].size()) << "face " << f;
        for (std::size_t c = 0; c < a[f].size(); ++c)
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(a[f][c][k], b[f][c][k], tolerance) << "face " << f << " corner " << c << " axis " << k;
    }
}

// The corner texture coordinates of every face keyed by corner vertex index (for formats that
// keep the vertex order), in canonical order.
inline std::vector<std::vector<std::array<float, 3>>> canonical_texcoords(const SurfaceMesh &mesh) {
    const auto texcoord = mesh.get_halfedge_property<Vec2f>("h:texcoord");
    std::vector<std::vector<std::array<float, 3>>> faces;
    for (const SurfaceMesh::Face f : mesh.faces()) {
        std::vector<std::array<float, 3>> corners;
        for (const SurfaceMesh::Halfedge h : mesh.halfedges(f))
            corners.push_back({static_cast<float>(mesh.target(h).idx()), texcoord[h][0], texcoord[h][1]});
        std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
        faces.push_back(corners);
    }
    std::sort(faces.begin(), faces.end());
    return faces;
}

} // namespace test
} // namespace tq

#endif
