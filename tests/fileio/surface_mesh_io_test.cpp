/*
 * Exercises the entry points that choose a reader or writer by file extension, SurfaceMeshIO and,
 * for a few inputs, GraphIO. The parameterised suites build a grid, save it in each format, load
 * it again and compare faces and attributes, so one table states what each format is expected to
 * keep. The other tests cover refusals: unknown extensions, files without faces, vertices that
 * cannot be stored and saves that fail part way. Loading depends on the mode and reference point
 * of the shared Translator, so a test that relies on them creates a TranslatorMode before it
 * loads.
 */
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <tavmar/core/graph.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/graph_io.h>
#include <tavmar/fileio/surface_mesh_io.h>

#include "surface_mesh_io_test_support.h"

#include <tests/common/test_data.h>

namespace {

using tq::SurfaceMesh;
using tq::SurfaceMeshIO;
using tq::Translator;
using tq::Vec2f;
using tq::Vec3d;
using tq::Vec3f;
using tq::test::LogCapture;
using tq::test::MeshPtr;
using tq::test::TempDir;
using tq::test::TranslatorMode;

struct FormatCase {
    const char *extension;
    bool triangles_only; // the format holds triangles only
    bool translation;    // positions are written with "translation" added
    bool colors;         // "v:color" comes back
    bool texcoords;      // "h:texcoord" comes back
    double tolerance;    // on absolute coordinates
};

// A false flag for colours demands that none come back, whereas a false one for texcoords only
// skips the comparison. Formats with translation off are saved without one in the first test. The
// tolerance of 0 for sm asks for identical coordinates.
const FormatCase kFormats[] = {
    {"ply", false, true, true, true, 0.04},   {"sm", false, false, true, false, 0.0},
    {"off", false, true, false, false, 1e-6}, {"obj", false, true, false, true, 1e-6},
    {"stl", true, false, false, false, 1e-4},
};

// Holds no state; it ties the table to the tests. Each TEST_P on it runs once per row, including
// those that come after the instantiation, so a new row needs no new test.
class SurfaceMeshRoundTrip : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SurfaceMeshRoundTrip, KeepsFacesAndTheAttributesTheFormatCarries) {
    const FormatCase &format = GetParam();
    TempDir dir;
    MeshPtr mesh = tq::test::make_grid(format.triangles_only);
    tq::test::add_attributes(*mesh);
    // The property is created with a zero default, and element 0, the one for the mesh as a whole,
    // then gets the real value.
    if (format.translation)
        mesh->add_model_property<Vec3d>("translation", Vec3d(0, 0, 0))[0] = Vec3d(155000.25, 463000.5, 12.0);
    const std::string file = dir.file(std::string("grid.") + format.extension);
    ASSERT_TRUE(SurfaceMeshIO::save(file, mesh.get()));

    // float files (PLY) hold absolute coordinates to float precision only
    TranslatorMode mode(format.translation ? Translator::FIRST_VERTEX : Translator::OFF);
    std::unique_ptr<SurfaceMesh> loaded(SurfaceMeshIO::load(file));
    ASSERT_TRUE(loaded);
    // The loaded mesh is named after the full path it came from, not just the file name.
    EXPECT_EQ(loaded->name(), file);
    EXPECT_EQ(loaded->n_vertices(), mesh->n_vertices());
    tq::test::expect_same_faces(*mesh, *loaded, format.tolerance);

    const auto colors = loaded->get_vertex_property<Vec3f>("v:color");
    // Checked in both directions: a format marked as having no colours must not invent the
    // property.
    EXPECT_EQ(static_cast<bool>(colors), format.colors);
    if (colors) { // PLY and SM keep the vertex order; PLY stores a colour channel as a byte
        const auto original = mesh->get_vertex_property<Vec3f>("v:color");
        for (const SurfaceMesh::Vertex v : loaded->vertices())
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(colors[v][k], original[v][k], 1.0 / 255);
    }
    if (format.texcoords) {
        EXPECT_EQ(tq::test::canonical_texcoords(*loaded), tq::test::canonical_texcoords(*mesh));
    }
}

INSTANTIATE_TEST_SUITE_P(MeshFormats, SurfaceMeshRoundTrip, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase> &info) {
                             // The extension becomes the last part of the test name, as in
                             // MeshFormats/SurfaceMeshRoundTrip.KeepsFacesAndTheAttributesTheFormatCarries/ply.
                             // Such names must be unique and made of letters, digits or
                             // underscores.
                             return std::string(info.param.extension);
                         });

TEST_P(SurfaceMeshRoundTrip, WritesDeletedElementsAsTheLiveMesh) {
    const FormatCase &format = GetParam();
    TempDir dir;
    MeshPtr mesh = tq::test::make_grid(format.triangles_only);
    mesh->delete_face(SurfaceMesh::Face(0));
    mesh->delete_vertex(SurfaceMesh::Vertex(11)); // a corner: takes its faces with it
    // Makes sure the premise holds: the deleted elements are still in the arrays, so the writers
    // really have gaps to skip and indices to renumber.
    ASSERT_TRUE(mesh->has_garbage());
    SurfaceMesh compact;
    // Only the copy is compacted and serves as the expected result. The mesh that gets saved keeps
    // its gaps.
    compact = *mesh;
    compact.collect_garbage();

    const std::string file = dir.file(std::string("holes.") + format.extension);
    ASSERT_TRUE(SurfaceMeshIO::save(file, mesh.get()));
    TranslatorMode mode(Translator::OFF);
    std::unique_ptr<SurfaceMesh> loaded(SurfaceMeshIO::load(file));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->n_faces(), compact.n_faces());
    EXPECT_EQ(loaded->n_vertices(), compact.n_vertices());
    tq::test::expect_same_faces(compact, *loaded, format.tolerance);
}

TEST_P(SurfaceMeshRoundTrip, LeavesTheTargetAloneWhenTheDiskFills) {
    const FormatCase &format = GetParam();
    TempDir dir;
    const std::string file = dir.file(std::string("full.") + format.extension);
    tq::test::write_file(file, "good old content");

    // Big enough to pass the stream's buffer; the file size limit plays the full disk.
    auto mesh = std::make_unique<SurfaceMesh>();
    for (int i = 0; i < 3000; ++i) {
        const float x = static_cast<float>(i);
        const auto a = mesh->add_vertex(Vec3f(x, 0.123456f, 1));
        const auto b = mesh->add_vertex(Vec3f(x, 1.654321f, 2));
        const auto c = mesh->add_vertex(Vec3f(x + 0.5f, 0.5f, 3));
        mesh->add_triangle(a, b, c);
    }
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Passing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error instead, so this has to come before the limit is lowered.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_limit;
    // Lowers the soft limit alone. With the hard limit unchanged, the process may raise it again
    // afterwards.
    limit.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool saved = SurfaceMeshIO::save(file, mesh.get());
    // The limit applies to every file the process writes, so it is lifted right after the save and
    // before any check can report. The signal handler goes back only once the limit is gone.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(tq::test::read_file(file), "good old content");
    // The target must be the only entry, so a partly written temporary file may not stay in the
    // directory either.
    EXPECT_EQ(dir.files(), std::vector<std::string>{std::string("full.") + format.extension});
}

TEST(SurfaceMeshIO, ChoosesTheReaderByLowerCasedExtension) {
    TempDir dir;
    MeshPtr mesh = tq::test::make_grid(false);
    ASSERT_TRUE(SurfaceMeshIO::save(dir.file("a.off"), mesh.get()));
    // Renaming leaves the content as it was, so the capital letters are the only thing that could
    // make the load fail.
    ASSERT_EQ(std::rename(dir.file("a.off").c_str(), dir.file("a.OFF").c_str()), 0);
    std::unique_ptr<SurfaceMesh> loaded(SurfaceMeshIO::load(dir.file("a.OFF")));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->n_faces(), 6u);

    const struct {
        const char *name;
        const char *error;
    } refused[] = {{"noextension", "Unknown file format: no extension"},
                   {"mesh.plg", "Unknown file format: plg"},
                   {"mesh.trilist.txt", "Unknown file format: txt"}};
    for (const auto &c : refused) {
        // The content is valid OFF in each case, so the refusal comes from the name alone. Only
        // the part after the last dot counts: "mesh.trilist.txt" is refused as txt.
        tq::test::write_file(dir.file(c.name), "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
        LogCapture log;
        EXPECT_EQ(SurfaceMeshIO::load(dir.file(c.name)), nullptr) << c.name;
        EXPECT_TRUE(log.contains(el::Level::Error, c.error)) << c.name;
        EXPECT_TRUE(log.contains(el::Level::Info, "Load surface mesh failed: " + dir.file(c.name))) << c.name;
    }
}

TEST(SurfaceMeshIO, RefusesAFileThatYieldsNoFace) {
    TempDir dir;
    // The header promises three vertices and no face, and the data agrees, so nothing is wrong
    // with the syntax. A mesh without faces is still treated as a failed load.
    tq::test::write_file(dir.file("points.off"), "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n");
    LogCapture log;
    EXPECT_EQ(SurfaceMeshIO::load(dir.file("points.off")), nullptr);
    EXPECT_TRUE(log.contains(el::Level::Info, "Load surface mesh failed: " + dir.file("points.off")));
    EXPECT_EQ(SurfaceMeshIO::load(dir.file("missing.ply")), nullptr);
}

// A first vertex that is not finite, or beyond float range, never becomes the translation: the load
// fails with the reader's message and the reference point stays as it was.
TEST(SurfaceMeshIO, FirstVertexThatCannotBeTheTranslationFailsTheLoad) {
    // Shared by the mesh and the graph file, which append their own elements. The coordinates are
    // declared double, so 1e39 is a value the file can hold although a float cannot.
    const std::string ply_head = "ply\nformat ascii 1.0\nelement vertex 3\nproperty double x\nproperty double y\n"
                                 "property double z\n";
    // The bad coordinate sits on different axes (x in obj, y in off, z in ply), so a check that
    // looks at x alone would not pass.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"far.obj", "v 1e39 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
        {"far.off", "OFF\n3 1 0\n0 -1e39 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
        {"far.geojson", "{\"type\": \"FeatureCollection\", \"features\": [{\"type\": \"Feature\", \"geometry\": "
                        "{\"type\": \"Polygon\", \"coordinates\": [[[1e39, 0], [1, 0], [0, 1], [1e39, 0]]]}}]}"},
        {"far.ply", ply_head + "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
                               "0 0 1e39\n1 0 0\n0 1 0\n3 0 1 2\n"},
    };
    TempDir dir;
    // A reference point of (7, 8, 9) appears in none of the files, so any load that stores its own
    // value, even zero, is noticed. It stays in force for all files and for the graph below.
    TranslatorMode mode(Translator::FIRST_VERTEX, Vec3d(7, 8, 9));
    for (const auto &[name, text] : files) {
        tq::test::write_file(dir.file(name), text);
        LogCapture log;
        // Wrapping the raw pointer in an owner frees a mesh that should not have been returned, so
        // a failing check does not also leak.
        EXPECT_EQ(MeshPtr(SurfaceMeshIO::load(dir.file(name))), nullptr) << name;
        EXPECT_TRUE(log.contains(el::Level::Error, "cannot be the translation")) << name;
        EXPECT_EQ(Translator::instance()->reference_point, Vec3d(7, 8, 9)) << name;
    }
    tq::test::write_file(dir.file("graph.ply"), ply_head + "element edge 1\nproperty int vertex1\nproperty int "
                                                           "vertex2\nend_header\ninf 0 0\n1 0 0\n0 1 0\n0 1\n");
    LogCapture log;
    EXPECT_EQ(std::unique_ptr<tq::Graph>(tq::GraphIO::load(dir.file("graph.ply"))), nullptr);
    EXPECT_TRUE(log.contains(el::Level::Error, "cannot be the translation"));
    EXPECT_EQ(Translator::instance()->reference_point, Vec3d(7, 8, 9));
}

// Reproducers with a vertex that cannot be stored (not finite, or beyond float range as read or less
// the translation): mesh and graph readers refuse them and name the vertex, whatever the translator's
// mode. The OFF file is a control, refused before too.
TEST(SurfaceMeshIO, RefusesReproducersWithVerticesThatCannotBeStored) {
    // The number in each message counts from 0, so the second vertex of a file is reported as
    // vertex 1. The coordinates are quoted as they were read, before any translation is taken off.
    const struct {
        const char *file;
        const char *error; // in FIRST_VERTEX mode
    } cases[] = {
        {"mesh_ply_nan_second_vertex.ply", "vertex 1 (1 nan 0) is not finite or beyond float range"},
        {"obj_1e39_second_vertex.obj", "vertex 1 (1e+39 0 0) is not finite or beyond float range"},
        {"geojson_1e39.geojson", "vertex 2 (1e+39 1 0) is not finite or beyond float range"},
        {"control_off_1e39.off", "vertex 1 (1 0 1e+39) is not finite or beyond float range"},
        {"graph_ply_inf_second_vertex.ply", "vertex 1 (1 inf 0) is not finite or beyond float range"},
    };
    for (const Translator::Mode mode : {Translator::FIRST_VERTEX, Translator::OFF}) {
        TranslatorMode translator(mode);
        for (const auto &c : cases) {
            const std::string file = tav_test::bad_input_file(c.file);
            LogCapture log;
            // Mesh and graph inputs both use the ply extension, so the file name has to say which
            // loader is meant.
            if (file.find("graph_") != std::string::npos)
                EXPECT_EQ(std::unique_ptr<tq::Graph>(tq::GraphIO::load(file)), nullptr) << c.file;
            else
                EXPECT_EQ(MeshPtr(SurfaceMeshIO::load(file)), nullptr) << c.file;
            // The exact text is required in this mode only. With the translator off the test asks
            // just for the refusal.
            if (mode == Translator::FIRST_VERTEX) {
                EXPECT_TRUE(log.contains(el::Level::Error, file + ": " + c.error)) << c.file;
            }
        }
    }
}

// Absolute survey coordinates (a northing in the millions, a LAS scale of 0.00025 m) come back to well
// below that scale through the formats that carry the translation.
class SurfaceMeshAbsoluteCoordinates : public ::testing::TestWithParam<std::string> {};

TEST_P(SurfaceMeshAbsoluteCoordinates, KeepTheirDecimals) {
    TempDir dir;
    MeshPtr mesh = tq::test::make_grid(true);
    // Around 5274357 neighbouring floats are 0.5 apart, so these decimals survive only if the
    // offset stays in double from the save to the load.
    const Vec3d offset(273357.14475, 5274357.1435, 806.53425);
    mesh->add_model_property<Vec3d>("translation", offset);
    const std::string file = dir.file("survey." + GetParam());
    ASSERT_TRUE(SurfaceMeshIO::save(file, mesh.get()));

    TranslatorMode mode(Translator::FIRST_VERTEX);
    const MeshPtr loaded(SurfaceMeshIO::load(file));
    ASSERT_TRUE(loaded);
    // In FIRST_VERTEX mode the loader should take the first vertex's absolute position as its
    // translation. That is the stored float position plus the offset, added in double.
    const Vec3d first = Vec3d(mesh->position(SurfaceMesh::Vertex(0))) + offset;
    const Vec3d translation = tq::test::translation_of_mesh(*loaded);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(translation[k], first[k], 1e-8) << k;
    for (const SurfaceMesh::Vertex v : mesh->vertices()) {
        const Vec3d expected = Vec3d(mesh->position(v)) + offset;
        // Loaded positions are relative to the loader's own translation, not to offset, so both
        // sides are brought back to absolute coordinates before they are compared. Using v on both
        // meshes relies on the format keeping the vertex order.
        const Vec3d actual = Vec3d(loaded->position(v)) + translation;
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(actual[k], expected[k], 1e-6) << v << " axis " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(TranslatedFormats, SurfaceMeshAbsoluteCoordinates, ::testing::Values("ply", "off", "obj"));

TEST(SurfaceMeshIO, SavesWithoutExtensionAsBinaryPly) {
    TempDir dir;
    MeshPtr mesh = tq::test::make_grid(true);
    LogCapture log;
    ASSERT_TRUE(SurfaceMeshIO::save(dir.file("plain"), mesh.get()));
    // The message is logged as an error although the save succeeds with the default format.
    EXPECT_TRUE(log.contains(el::Level::Error, "No extension specified, default to ply"));
    EXPECT_EQ(dir.files(), std::vector<std::string>{"plain.ply"});
    EXPECT_NE(tq::test::read_file(dir.file("plain.ply")).find("format binary_little_endian"), std::string::npos);
    std::unique_ptr<SurfaceMesh> loaded(SurfaceMeshIO::load(dir.file("plain.ply")));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->n_faces(), 12u);
}

TEST(SurfaceMeshIO, RefusesToSaveWhatItCannotWrite) {
    TempDir dir;
    MeshPtr grid = tq::test::make_grid(false);
    SurfaceMesh points;
    points.add_vertex(Vec3f(0, 0, 0));
    const struct {
        const SurfaceMesh *mesh;
        const char *name;
        const char *error;
    } cases[] = {{nullptr, "a.ply", "Surface mesh is null"},
                 {&points, "b.ply", "Surface mesh is null"},
                 {grid.get(), "c.trilist", "Unknown file format: trilist"},
                 {grid.get(), "d.geojson", "Unknown file format: geojson"},
                 {grid.get(), "quads.stl", "write_stl: not a triangle mesh!"},
                 {grid.get(), "missing/e.off", "Could not open file: "}};
    for (const auto &c : cases) {
        LogCapture log;
        EXPECT_FALSE(SurfaceMeshIO::save(dir.file(c.name), c.mesh)) << c.name;
        EXPECT_TRUE(log.contains(el::Level::Error, c.error)) << c.name;
    }
    // Checked once at the end, so none of the six attempts may have left a file or created the
    // missing directory.
    EXPECT_TRUE(dir.files().empty());
}

TEST(SurfaceMeshIO, WritesFacesWithMoreCornersThanAByteCounts) {
    TempDir dir;
    SurfaceMesh mesh;
    std::vector<SurfaceMesh::Vertex> ring;
    // A corner count of 300 does not fit in one byte, whose largest value is 255; cut to a byte it
    // would read as 44.
    for (int i = 0; i < 300; ++i) {
        const double angle = 2 * 3.14159265358979 * i / 300;
        ring.push_back(
            mesh.add_vertex(Vec3f(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0)));
    }
    ASSERT_TRUE(mesh.add_face(ring).is_valid());
    auto texcoord = mesh.add_halfedge_property<Vec2f>("h:texcoord");
    // The single polygon has 300 edges and so 600 halfedges, outer ones included. Dividing the
    // index by 600 gives each its own value from 0 up to just below 1.
    for (const SurfaceMesh::Halfedge h : mesh.halfedges())
        texcoord[h] = Vec2f(static_cast<float>(h.idx()) / 600, 0.5f);
    for (const char *ext : {"ply", "off", "obj", "sm"}) {
        const std::string file = dir.file(std::string("ring.") + ext);
        ASSERT_TRUE(SurfaceMeshIO::save(file, &mesh)) << ext;
        TranslatorMode mode(Translator::OFF);
        std::unique_ptr<SurfaceMesh> loaded(SurfaceMeshIO::load(file));
        ASSERT_TRUE(loaded) << ext;
        ASSERT_EQ(loaded->n_faces(), 1u) << ext;
        // Checked apart from the faces because a wrapped count could still produce one valid,
        // smaller polygon.
        EXPECT_EQ(loaded->valence(SurfaceMesh::Face(0)), 300u) << ext;
        tq::test::expect_same_faces(mesh, *loaded, 1e-6);
    }
}

TEST(SurfaceMeshIO, TextFormatsIgnoreTheProcessLocale) {
    TempDir dir;
    MeshPtr mesh = tq::test::make_grid(true);
    // Fractions such as 1000.5 matter here: under a decimal comma they would be written as 1000,5
    // or read only as far as the point.
    mesh->add_model_property<Vec3d>("translation", Vec3d(0, 0, 0))[0] = Vec3d(1000.5, 0.25, 0);
    // Stays in scope for the whole loop, so saving and loading both run under the changed locale.
    // Either one following it would spoil the coordinates.
    tq::test::CommaLocale comma;
    for (const char *ext : {"off", "obj", "stl", "ply"}) {
        const std::string file = dir.file(std::string("grid_ascii.") + ext);
        ASSERT_TRUE(SurfaceMeshIO::save(file, mesh.get())) << ext;
        // With the translator off the loaded positions are absolute, so the comparison includes
        // the translation written into the file.
        TranslatorMode mode(Translator::OFF);
        std::unique_ptr<SurfaceMesh> loaded(SurfaceMeshIO::load(file));
        ASSERT_TRUE(loaded) << ext;
        tq::test::expect_same_faces(*mesh, *loaded, 1e-3);
    }
}

} // namespace
