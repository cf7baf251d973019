// Every save of every model kind, in every format its facade writes, puts the model where it lies: stored
// position + "translation". Saved as the application's File > Save saves, reloaded as File > Open loads
// (the translator translating by the first vertex), the absolute positions come back within what the
// format holds.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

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

#include "mesh_io_test_support.h"

namespace {

using tq::Vec3d;
using tq::Vec3f;

enum class Kind { cloud, mesh, graph, cells };

// What a file holds of a coordinate.
enum class Precision {
    doubles, // double, 16 or more significant digits, or LAS steps of a billionth of the extent
    floats   // rounded to float (in binary, or as text that reads back as that float)
};

// What each format holds of the positions of a model with "translation" (absolute) and without it.
struct Format {
    Kind kind;
    const char *extension;
    Precision absolute;
    Precision as_held;
};

const Format kFormats[] = {
    {Kind::cloud, "las", Precision::doubles, Precision::doubles},
    {Kind::cloud, "laz", Precision::doubles, Precision::doubles},
    {Kind::cloud, "ply", Precision::doubles, Precision::floats},
    {Kind::cloud, "xyz", Precision::doubles, Precision::doubles},
    {Kind::cloud, "bxyz", Precision::floats, Precision::floats},
    {Kind::cloud, "bin", Precision::floats, Precision::floats},
    {Kind::cloud, "vg", Precision::doubles, Precision::doubles},
    {Kind::cloud, "bvg", Precision::floats, Precision::floats},
    {Kind::mesh, "ply", Precision::doubles, Precision::floats},
    {Kind::mesh, "sm", Precision::floats, Precision::floats},
    {Kind::mesh, "obj", Precision::doubles, Precision::floats},
    {Kind::mesh, "off", Precision::doubles, Precision::floats},
    {Kind::mesh, "stl", Precision::doubles, Precision::floats},
    {Kind::graph, "ply", Precision::doubles, Precision::floats},
    {Kind::cells, "plm", Precision::doubles, Precision::doubles},
    {Kind::cells, "pm", Precision::floats, Precision::floats},
    {Kind::cells, "mesh", Precision::doubles, Precision::doubles},
};

// The frame a model's positions are held in, and where its corners lie in that frame.
struct Frame {
    const char *name;
    bool translated;
    Vec3d translation;
    Vec3f base;
};

const Frame kFrames[] = {
    // absolute coordinates, no "translation"
    {"own", false, Vec3d(0, 0, 0), Vec3f(1000, 2000, 10)},
    // absolute survey coordinates held as floats, as a mesh read without a translation holds them
    {"own_survey", false, Vec3d(0, 0, 0), Vec3f(481000.25f, 3813000.5f, 30.75f)},
    // a facet at (1000, 2000, 10) moved into the frame of a tile opened before it
    {"shared", true, Vec3d(995, 1990, 5), Vec3f(5, 10, 5)},
    // survey coordinates, the model translated by its first point
    {"survey", true, Vec3d(481000.25, 3813000.5, 30.75), Vec3f(0, 0, 0)},
    // a tile a few kilometres from the origin of the frame it was moved into
    {"tile_km", true, Vec3d(481000.25, 3813000.5, 30.75), Vec3f(2980.37f, -3120.81f, 12.4f)},
};

// A tetrahedron: the points of a cloud, the corners of a mesh, a graph or a cell.
const Vec3f kCorners[4] = {Vec3f(0, 0, 0), Vec3f(1.5f, 0.1f, 0), Vec3f(0.2f, 1.25f, 0.3f), Vec3f(0.4f, 0.3f, 1.7f)};

struct Case {
    Format format;
    Frame frame;
};

const char *kind_name(Kind kind) {
    switch (kind) {
    case Kind::cloud:
        return "cloud";
    case Kind::mesh:
        return "mesh";
    case Kind::graph:
        return "graph";
    case Kind::cells:
        return "cells";
    }
    return "";
}

std::string case_name(const Case &c) {
    return std::string(kind_name(c.format.kind)) + "_" + c.format.extension + "_" + c.frame.name;
}

void PrintTo(const Case &c, std::ostream *out) {
    *out << case_name(c);
}

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (const Format &format : kFormats)
        for (const Frame &frame : kFrames)
            cases.push_back({format, frame});
    return cases;
}

std::vector<Vec3f> stored_corners(const Frame &frame) {
    std::vector<Vec3f> points;
    for (const Vec3f &c : kCorners)
        points.push_back(frame.base + c);
    return points;
}

template <class M> void add_frame(M &model, const Frame &frame) {
    if (frame.translated) {
        ASSERT_TRUE(tq::set_translation(model, frame.translation));
    }
}

// Builds the model of the case and saves it through its facade.
bool save(const Case &c, const std::string &file) {
    const std::vector<Vec3f> points = stored_corners(c.frame);
    switch (c.format.kind) {
    case Kind::cloud: {
        tq::PointCloud cloud;
        for (const Vec3f &p : points)
            cloud.add_vertex(p);
        add_frame(cloud, c.frame);
        return tq::PointCloudIO::save(file, &cloud);
    }
    case Kind::mesh: {
        tq::SurfaceMesh mesh;
        std::vector<tq::SurfaceMesh::Vertex> v;
        for (const Vec3f &p : points)
            v.push_back(mesh.add_vertex(p));
        mesh.add_triangle(v[0], v[2], v[1]);
        mesh.add_triangle(v[0], v[1], v[3]);
        mesh.add_triangle(v[1], v[2], v[3]);
        mesh.add_triangle(v[0], v[3], v[2]);
        add_frame(mesh, c.frame);
        return tq::SurfaceMeshIO::save(file, &mesh);
    }
    case Kind::graph: {
        tq::Graph graph;
        std::vector<tq::Graph::Vertex> v;
        for (const Vec3f &p : points)
            v.push_back(graph.add_vertex(p));
        for (int i = 0; i < 4; ++i)
            graph.add_edge(v[static_cast<std::size_t>(i)], v[static_cast<std::size_t>((i + 1) % 4)]);
        add_frame(graph, c.frame);
        return tq::GraphIO::save(file, &graph);
    }
    case Kind::cells: {
        tq::PolyMesh cells;
        std::vector<tq::PolyMesh::Vertex> v;
        for (const Vec3f &p : points)
            v.push_back(cells.add_vertex(p));
        cells.add_tetra(v[0], v[1], v[2], v[3]);
        add_frame(cells, c.frame);
        return tq::PolyMeshIO::save(file, &cells);
    }
    }
    return false;
}

template <class M> void take_positions(const M *model, std::vector<Vec3f> &stored, Vec3d &translation) {
    ASSERT_TRUE(model);
    stored = model->points();
    tq::translation_of(*model, translation);
}

// Loads the file through its facade: the stored positions and the translation they are held in.
void reload(Kind kind, const std::string &file, std::vector<Vec3f> &stored, Vec3d &translation) {
    tq::test::ScopedTranslator translator(tq::Translator::FIRST_VERTEX);
    switch (kind) {
    case Kind::cloud:
        take_positions(std::unique_ptr<tq::PointCloud>(tq::PointCloudIO::load(file)).get(), stored, translation);
        break;
    case Kind::mesh:
        take_positions(std::unique_ptr<tq::SurfaceMesh>(tq::SurfaceMeshIO::load(file)).get(), stored, translation);
        break;
    case Kind::graph:
        take_positions(std::unique_ptr<tq::Graph>(tq::GraphIO::load(file)).get(), stored, translation);
        break;
    case Kind::cells:
        take_positions(std::unique_ptr<tq::PolyMesh>(tq::PolyMeshIO::load(file)).get(), stored, translation);
        break;
    }
}

// The spacing of floats above a value's magnitude.
double float_step(double value) {
    const float magnitude = static_cast<float>(std::abs(value));
    return static_cast<double>(std::nextafter(magnitude, std::numeric_limits<float>::infinity())) -
           static_cast<double>(magnitude);
}

// How far the file may put an absolute coordinate from where the model holds it.
double written_within(const Case &c, double absolute) {
    switch (c.frame.translated ? c.format.absolute : c.format.as_held) {
    case Precision::doubles:
        return 1e-8;
    case Precision::floats:
        return 0.5 * float_step(absolute);
    }
    return 0;
}

class SaveWhereTheModelLies : public ::testing::TestWithParam<Case> {};

TEST_P(SaveWhereTheModelLies, ReloadsAtTheSameAbsolutePositions) {
    const Case &c = GetParam();
    tq::test::TempDir dir;
    const std::string file = dir.file(std::string("model.") + c.format.extension);
    ASSERT_TRUE(save(c, file));

    std::vector<Vec3f> stored;
    Vec3d translation(0, 0, 0);
    reload(c.format.kind, file, stored, translation);
    ASSERT_EQ(stored.size(), 4u);

    // Readers may reorder vertices (STL welds corners): each corner is matched with the nearest point.
    double worst = 0;
    for (const Vec3f &corner : stored_corners(c.frame)) {
        Vec3d expected;
        for (std::size_t k = 0; k < 3; ++k)
            expected[k] = static_cast<double>(corner[k]) + c.frame.translation[k];
        std::size_t nearest = 0;
        double nearest_distance = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < stored.size(); ++i) {
            double distance = 0;
            for (std::size_t k = 0; k < 3; ++k)
                distance =
                    std::max(distance, std::abs(static_cast<double>(stored[i][k]) + translation[k] - expected[k]));
            if (distance < nearest_distance) {
                nearest = i;
                nearest_distance = distance;
            }
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const double reloaded_stored = static_cast<double>(stored[nearest][k]);
            const double absolute = reloaded_stored + translation[k];
            // the reload rounds again, to float relative to its own first vertex
            const double tolerance = written_within(c, expected[k]) + 0.5 * float_step(reloaded_stored);
            EXPECT_NEAR(absolute, expected[k], tolerance) << "corner " << corner << " axis " << k;
            worst = std::max(worst, std::abs(absolute - expected[k]));
        }
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%.3g", worst);
    RecordProperty("worst_error_m", text);
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, SaveWhereTheModelLies, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case> &info) { return case_name(info.param); });

// The table covers exactly what the facades write.
TEST(SaveWhereTheModelLies, TableCoversEveryWritableFormat) {
    const struct {
        Kind kind;
        std::vector<std::string> extensions;
    } facades[] = {{Kind::cloud, tq::PointCloudIO::writable_extensions()},
                   {Kind::mesh, tq::SurfaceMeshIO::writable_extensions()},
                   {Kind::graph, tq::GraphIO::writable_extensions()},
                   {Kind::cells, tq::PolyMeshIO::writable_extensions()}};
    for (const auto &facade : facades) {
        std::set<std::string> listed;
        for (const Format &format : kFormats)
            if (format.kind == facade.kind)
                listed.insert(format.extension);
        EXPECT_EQ(listed, std::set<std::string>(facade.extensions.begin(), facade.extensions.end()))
            << kind_name(facade.kind);
    }
}

} // namespace
