/*
 * Saves one small tetrahedron as each kind of model, in each format its writer lists, and checks
 * that the file places the corners where the model has them. make_model builds the model with
 * small float coordinates and a large double translation, the viewer saves it through its Ctrl+S
 * key and a scripted dialog, and reload reads the file back and returns absolute positions. The
 * comparison allows for the rounding of formats that store floats. The translator is shared by the
 * whole program, so reload puts its settings back.
 */
#include "viewer_test_support.h" // GLEW before GLFW's GL header

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <tavmar/core/graph.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/poly_mesh.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/graph_io.h>
#include <tavmar/fileio/point_cloud_io.h>
#include <tavmar/fileio/poly_mesh_io.h>
#include <tavmar/fileio/surface_mesh_io.h>
#include <tavmar/fileio/translator.h>

namespace {

using tq::Vec3d;
using tq::Vec3f;
using viewer_test::TestViewer;

// Selects both the model class built by make_model and the reader used by reload. A new kind needs
// a case in each and a row in the test's table.
enum class Kind { cloud, mesh, graph, cells };

// Survey coordinates: the model is held relative to them, as the readers hold survey data.
const Vec3d kTranslation(481000.25, 3813000.5, 30.75);
// The corners of a tetrahedron, as the model holds them.
const Vec3f kCorners[4] = {Vec3f(12.5f, -7.25f, 1.5f), Vec3f(14.0f, -7.15f, 1.5f), Vec3f(12.7f, -6.0f, 1.8f),
                           Vec3f(12.9f, -6.95f, 3.2f)};

// Returns a new model that the caller must hand on; the test gives it to the viewer. The corners
// are stored as they are and only the translation carries the survey offset.
tq::Model *make_model(Kind kind) {
    switch (kind) {
    case Kind::cloud: {
        auto *cloud = new tq::PointCloud;
        for (const Vec3f &p : kCorners)
            cloud->add_vertex(p);
        tq::set_translation(*cloud, kTranslation);
        return cloud;
    }
    case Kind::mesh: {
        auto *mesh = new tq::SurfaceMesh;
        std::vector<tq::SurfaceMesh::Vertex> v;
        for (const Vec3f &p : kCorners)
            v.push_back(mesh->add_vertex(p));
        // The four faces close the surface. Each edge is used once in each direction, as in 0 to 2
        // here and 2 to 0 in the last face, so the orientation is consistent.
        mesh->add_triangle(v[0], v[2], v[1]);
        mesh->add_triangle(v[0], v[1], v[3]);
        mesh->add_triangle(v[1], v[2], v[3]);
        mesh->add_triangle(v[0], v[3], v[2]);
        tq::set_translation(*mesh, kTranslation);
        return mesh;
    }
    case Kind::graph: {
        auto *graph = new tq::Graph;
        std::vector<tq::Graph::Vertex> v;
        for (const Vec3f &p : kCorners)
            v.push_back(graph->add_vertex(p));
        // Joins the corners in a ring: 0-1, 1-2, 2-3, and 3-0 through the remainder.
        for (std::size_t i = 0; i < 4; ++i)
            graph->add_edge(v[i], v[(i + 1) % 4]);
        tq::set_translation(*graph, kTranslation);
        return graph;
    }
    case Kind::cells: {
        auto *cells = new tq::PolyMesh;
        std::vector<tq::PolyMesh::Vertex> v;
        for (const Vec3f &p : kCorners)
            v.push_back(cells->add_vertex(p));
        cells->add_tetra(v[0], v[1], v[2], v[3]);
        tq::set_translation(*cells, kTranslation);
        return cells;
    }
    }
    // Not reached for the listed kinds; it gives the function a value on the path after the
    // switch.
    return nullptr;
}

// A null model, as from a failed load, gives an empty list, which the caller's size check then
// reports.
template <class M> std::vector<Vec3d> absolute_points(const M *model) {
    std::vector<Vec3d> points;
    if (model == nullptr)
        return points;
    Vec3d translation;
    tq::translation_of(*model, translation);
    // The point is widened to double before the translation is added. In float the y value
    // 3813000.5 - 7.15 = 3812993.35 would become 3812993.25, as floats of that size lie 0.25
    // apart.
    for (const Vec3f &p : model->points())
        points.push_back(Vec3d(p) + translation);
    return points;
}

// The file read back through its facade, as the viewer opens it after a point cloud: translated by its
// first point. Absolute positions.
std::vector<Vec3d> reload(Kind kind, const std::string &file) {
    // One translator serves all readers and writers. Its mode and reference point are kept here
    // and put back after the load, so that reading the file does not affect the next save.
    tq::Translator *translator = tq::Translator::instance();
    const tq::Translator::Mode mode = translator->mode;
    const Vec3d reference = translator->reference_point;
    translator->mode = tq::Translator::FIRST_VERTEX;
    std::vector<Vec3d> points;
    switch (kind) {
    case Kind::cloud:
        // The temporary unique_ptr lives until the end of the statement, so the points are
        // collected before the model is freed.
        points = absolute_points(std::unique_ptr<tq::PointCloud>(tq::PointCloudIO::load(file)).get());
        break;
    case Kind::mesh:
        points = absolute_points(std::unique_ptr<tq::SurfaceMesh>(tq::SurfaceMeshIO::load(file)).get());
        break;
    case Kind::graph:
        points = absolute_points(std::unique_ptr<tq::Graph>(tq::GraphIO::load(file)).get());
        break;
    case Kind::cells:
        points = absolute_points(std::unique_ptr<tq::PolyMesh>(tq::PolyMeshIO::load(file)).get());
        break;
    }
    translator->mode = mode;
    translator->reference_point = reference;
    return points;
}

// Gap between the magnitude, rounded to float, and the next larger float. It is 0.25 near 3812993
// and 0.03125 near 481012.
double float_step(double value) {
    const auto magnitude = static_cast<float>(std::abs(value));
    return static_cast<double>(std::nextafter(magnitude, std::numeric_limits<float>::infinity())) -
           static_cast<double>(magnitude);
}

// Ctrl+S saves the current model, of every kind, in every format its writer offers, where it lies: the
// reloaded absolute positions are the model's within a float step (float formats round there; the reload
// rounds again near its first point).
TEST(ViewerSave, EveryKindInEveryFormatSavesWhereTheModelLies) {
    const struct {
        Kind kind;
        const char *name;
        std::vector<std::string> extensions;
    } kinds[] = {{Kind::cloud, "cloud", tq::PointCloudIO::writable_extensions()},
                 {Kind::mesh, "mesh", tq::SurfaceMeshIO::writable_extensions()},
                 {Kind::graph, "graph", tq::GraphIO::writable_extensions()},
                 {Kind::cells, "cells", tq::PolyMeshIO::writable_extensions()}};
    std::vector<Vec3d> expected;
    for (const Vec3f &p : kCorners)
        expected.push_back(Vec3d(p) + kTranslation);
    viewer_test::TempDir dir;
    TestViewer viewer;
    for (const auto &k : kinds) {
        // The model just added becomes the current one, which is what Ctrl+S saves.
        tq::Model *model = viewer.add_model(make_model(k.kind));
        ASSERT_NE(model, nullptr) << k.name;
        ASSERT_FALSE(k.extensions.empty()) << k.name;
        for (const std::string &extension : k.extensions) {
            const std::string where = std::string(k.name) + " as " + extension;
            const std::string file = dir / (std::string(k.name) + "." + extension);
            {
                // Must exist before the key press, which opens the dialog and returns after the
                // file has been written.
                viewer_test::ScriptedDialog dialog(file);
                viewer.key_press_event(GLFW_KEY_S, GLFW_MOD_CONTROL);
            }
            ASSERT_TRUE(tq::file_system::is_file(file)) << where;
            const std::vector<Vec3d> reloaded = reload(k.kind, file);
            // A format that repeats corners must still come back as four points: an STL file of
            // this surface lists 4 * 3 = 12.
            ASSERT_EQ(reloaded.size(), expected.size()) << where;
            // Readers may reorder the corners (STL welds them): each is matched with the nearest point.
            for (const Vec3d &corner : expected) {
                // Distance here is the largest difference along one axis. The corners are at least
                // 1.25 apart in this measure, so within the tolerance a point cannot be matched to
                // the wrong one.
                double nearest = std::numeric_limits<double>::infinity();
                for (const Vec3d &p : reloaded)
                    nearest = std::min(nearest, std::max({std::abs(p.x - corner.x), std::abs(p.y - corner.y),
                                                          std::abs(p.z - corner.z)}));
                // The largest coordinate sets the tolerance for all three axes. That is y, about
                // 3.8 million, which gives 0.25 plus a small margin for double arithmetic.
                const double within =
                    float_step(std::max({std::abs(corner.x), std::abs(corner.y), std::abs(corner.z)})) + 1e-6;
                EXPECT_LE(nearest, within) << where << ", corner " << corner;
            }
        }
    }
}

} // namespace
