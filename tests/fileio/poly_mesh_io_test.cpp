/*
 * Saves small tetrahedral and hexahedral meshes in the plm, pm and mesh formats, loads them again,
 * and feeds the readers damaged input. Meshes are compared by points, element counts and the
 * oriented vertex loops of their cells. The two text readers are driven by tables of TextCase
 * entries, many of them one good text with a single replacement. The translator is shared state
 * that loading may read and change, so a ScopedTranslator comes before loads that depend on it. A
 * MeshLogCapture likewise has to exist before the call whose messages are checked.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/poly_mesh.h>
#include <tavmar/fileio/poly_mesh_io.h>
#include <tavmar/fileio/poly_mesh_io_mesh.h>
#include <tavmar/fileio/poly_mesh_io_plm.h>
#include <tavmar/fileio/poly_mesh_io_pm.h>

#include "mesh_io_test_support.h"

namespace {

using tq::PolyMesh;
using tq::PolyMeshIO;
using tq::Translator;
using tq::Vec3d;
using tq::Vec3f;
using tq::test::MeshLogCapture;
using tq::test::ScopedTranslator;
using tq::test::TempDir;
using Vertex = PolyMesh::Vertex;

// Two tetrahedra sharing the face (1, 2, 3): 5 vertices, 7 faces, 2 cells.
std::unique_ptr<PolyMesh> make_two_tets() {
    auto mesh = std::make_unique<PolyMesh>();
    // The coordinates are exact in binary, so a round trip through text can be compared with plain
    // equality.
    const Vec3f points[] = {{0, 0, 0}, {1.5f, 0, 0}, {0, 1.25f, 0}, {0, 0, 1}, {1, 1, 1}};
    for (const Vec3f &p : points)
        mesh->add_vertex(p);
    mesh->add_tetra(Vertex(0), Vertex(1), Vertex(2), Vertex(3));
    // The shared corners are listed in reverse, so the two cells see the common face from opposite
    // sides and both have the same orientation. Sharing it gives 4 + 4 - 1 = 7 faces.
    mesh->add_tetra(Vertex(4), Vertex(3), Vertex(2), Vertex(1));
    return mesh;
}

// A unit cube as one hexahedron.
std::unique_ptr<PolyMesh> make_hexa() {
    auto mesh = std::make_unique<PolyMesh>();
    const Vec3f points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (const Vec3f &p : points)
        mesh->add_vertex(p);
    // Corners 0 to 3 run around the bottom at z = 0, and 4 to 7 lie directly above them in the
    // same order.
    mesh->add_hexa(Vertex(0), Vertex(1), Vertex(2), Vertex(3), Vertex(4), Vertex(5), Vertex(6), Vertex(7));
    return mesh;
}

// A loop rotated to start at its smallest index (same orientation).
std::vector<int> normalized(const std::vector<Vertex> &loop) {
    std::vector<int> indices;
    for (const Vertex &v : loop)
        indices.push_back(v.idx());
    // Rotation keeps the direction of the loop: (3, 1, 2) becomes (1, 2, 3), but the flipped (3,
    // 2, 1) becomes (1, 3, 2). A reversed face therefore still compares as different.
    std::rotate(indices.begin(), std::min_element(indices.begin(), indices.end()), indices.end());
    return indices;
}

// Per cell, the oriented loops of its half-faces as a sorted list.
std::vector<std::vector<std::vector<int>>> cell_loops(const PolyMesh &mesh) {
    // Cells stay in index order, so two meshes match only if their cells are stored in the same
    // sequence.
    std::vector<std::vector<std::vector<int>>> cells;
    for (unsigned int c = 0; c < mesh.n_cells(); ++c) {
        std::vector<std::vector<int>> loops;
        for (const PolyMesh::HalfFace &h : mesh.half_faces(PolyMesh::Cell(static_cast<int>(c))))
            loops.push_back(normalized(mesh.vertices(h)));
        // The order of faces within a cell carries no meaning here, and sorting removes it from
        // the comparison.
        std::sort(loops.begin(), loops.end());
        cells.push_back(loops);
    }
    return cells;
}

struct FormatCase {
    // Serves both as the file suffix and as the name of the test instance, so it must be unique
    // and alphanumeric.
    std::string extension;
    bool hexa; // the format holds hexahedra
};

class PolyMeshRoundTrip : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PolyMeshRoundTrip, KeepsVerticesAndOrientedCells) {
    // A translation would shift the loaded points, and they could no longer equal the ones in
    // memory.
    ScopedTranslator translator(Translator::OFF);
    TempDir dir;
    std::vector<std::unique_ptr<PolyMesh>> meshes;
    meshes.push_back(make_two_tets());
    // Only formats marked for it get the cube; saving a hexahedron as mesh is refused, as the
    // facade test shows.
    if (GetParam().hexa)
        meshes.push_back(make_hexa());
    for (const auto &mesh : meshes) {
        const std::string file = dir.file("model." + GetParam().extension);
        ASSERT_TRUE(PolyMeshIO::save(file, mesh.get()));
        // The loader returns a raw pointer that the caller owns, hence the immediate wrapping.
        const std::unique_ptr<PolyMesh> loaded(PolyMeshIO::load(file));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->name(), file);
        EXPECT_EQ(loaded->points(), mesh->points());
        EXPECT_EQ(loaded->n_faces(), mesh->n_faces());
        // Equal faces with differing half-faces would mean that two cells no longer share a face
        // properly.
        EXPECT_EQ(loaded->n_half_faces(), mesh->n_half_faces());
        EXPECT_EQ(loaded->n_edges(), mesh->n_edges());
        EXPECT_EQ(cell_loops(*loaded), cell_loops(*mesh));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PolyMeshRoundTrip,
                         ::testing::Values(FormatCase{"plm", true}, FormatCase{"pm", true}, FormatCase{"mesh", false}),
                         [](const ::testing::TestParamInfo<FormatCase> &info) { return info.param.extension; });

TEST(PolyMeshIO, BinaryKeepsEveryRecordBitForBit) {
    TempDir dir;
    const auto mesh = make_two_tets();
    // Whole numbers of this size leave enough float precision for the sums: 1.5 + 155000 and 1.25
    // + 463000 are both exact.
    const Vec3d offset(155000, 463000, 0);
    mesh->add_model_property<Vec3d>("translation", offset);
    const std::string file = dir.file("two.pm");
    ASSERT_TRUE(tq::io::save_pm(file, mesh.get()));
    PolyMesh loaded;
    ASSERT_TRUE(tq::io::load_pm(file, &loaded));
    // The format holds no offset: the points are where they lie, rounded to float.
    ASSERT_EQ(loaded.points().size(), mesh->points().size());
    // The expected value is formed in double and narrowed once; adding in float could round
    // differently.
    for (std::size_t i = 0; i < mesh->points().size(); ++i)
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(loaded.points()[i][k], static_cast<float>(static_cast<double>(mesh->points()[i][k]) + offset[k]))
                << i << " axis " << k;
    // With no offset on the loaded mesh, the second save writes its points unchanged, which is
    // what makes identical bytes possible.
    EXPECT_FALSE(loaded.get_model_property<Vec3d>("translation"));
    // Writing the loaded mesh gives the same bytes.
    const std::string again = dir.file("again.pm");
    ASSERT_TRUE(tq::io::save_pm(again, &loaded));
    EXPECT_EQ(tq::test::read_file(again), tq::test::read_file(file));

    PolyMesh one;
    for (const Vec3f &p : {Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0), Vec3f(0, 0, 1)})
        one.add_vertex(p);
    one.add_tetra(Vertex(0), Vertex(1), Vertex(2), Vertex(3));
    ASSERT_TRUE(tq::io::save_pm(dir.file("one.pm"), &one));
    // Pins the size of the binary layout for one tetrahedron. The malformed-input test patches
    // bytes at fixed offsets and relies on the same 964.
    EXPECT_EQ(tq::test::read_file(dir.file("one.pm")).size(), 964u);
}

// Absolute survey coordinates in the hundreds of thousands keep their decimals through the text formats.
class PolyMeshAbsoluteCoordinates : public ::testing::TestWithParam<std::string> {};

TEST_P(PolyMeshAbsoluteCoordinates, KeepDecimals) {
    TempDir dir;
    const auto mesh = make_two_tets();
    // These decimals don't survive in a float: near 463000 the spacing is 1/32, so 463000.81 would
    // turn into 463000.8125.
    const Vec3d offset(155000.37, 463000.81, 12.34);
    mesh->add_model_property<Vec3d>("translation", offset);
    const std::string file = dir.file("rd." + GetParam());
    ASSERT_TRUE(PolyMeshIO::save(file, mesh.get()));

    const Vec3f first = mesh->points()[0];
    // Float plus double is computed in double, giving the absolute first vertex as it should
    // appear in the text.
    const Vec3d first_absolute(first.x + offset.x, first.y + offset.y, first.z + offset.z);
    {
        ScopedTranslator translator(Translator::FIRST_VERTEX);
        MeshLogCapture log;
        const std::unique_ptr<PolyMesh> loaded(PolyMeshIO::load(file));
        ASSERT_TRUE(loaded);
        const auto translation = loaded->get_model_property<Vec3d>("translation");
        ASSERT_TRUE(translation);
        // Exact equality of doubles holds only if the writer puts out enough digits to restore
        // each bit.
        EXPECT_EQ(translation[0], first_absolute) << "written to the last bit";
        EXPECT_EQ(Translator::instance()->reference_point, first_absolute);
        EXPECT_EQ(loaded->points()[0], Vec3f(0, 0, 0));
        for (std::size_t i = 0; i < mesh->points().size(); ++i)
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(loaded->points()[i][k], mesh->points()[i][k] - first[k], 1e-6);
        EXPECT_TRUE(log.contains(el::Level::Info, "Model translated w.r.t. the first vertex ("));
    }
    {
        ScopedTranslator translator(Translator::REFERENCE_POINT, Vec3d(155000, 463000, 0));
        const std::unique_ptr<PolyMesh> loaded(PolyMeshIO::load(file));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->get_model_property<Vec3d>("translation")[0], Vec3d(155000, 463000, 0));
        // The reference point lacks the decimals of the offset, so they move into the points: x is
        // 1.5 + 0.37 = 1.87, and y is 0 + 0.81.
        EXPECT_NEAR(loaded->points()[1].x, 1.5 + 0.37, 1e-4);
        EXPECT_NEAR(loaded->points()[1].y, 0.81, 1e-4);
    }
    ScopedTranslator translator(Translator::OFF);
    const std::unique_ptr<PolyMesh> loaded(PolyMeshIO::load(file));
    ASSERT_TRUE(loaded);
    // Only the missing property is checked, because absolute coordinates narrowed to float have
    // lost decimals.
    EXPECT_FALSE(loaded->get_model_property<Vec3d>("translation"));
}

// The binary format is left out, since it stores absolute positions as floats and can't keep these
// decimals.
INSTANTIATE_TEST_SUITE_P(TextFormats, PolyMeshAbsoluteCoordinates, ::testing::Values("plm", "mesh"));

TEST(PolyMeshIO, FacadeDispatchAndFailures) {
    ScopedTranslator translator(Translator::OFF);
    TempDir dir;
    const auto mesh = make_two_tets();
    {
        MeshLogCapture log;
        // A path without an extension gets ".plm" appended, which is why the listing below shows
        // "out.plm".
        ASSERT_TRUE(PolyMeshIO::save(dir.file("out"), mesh.get()));
        EXPECT_TRUE(log.contains(el::Level::Warning, "No extension specified, default to plm"));
    }
    // The extension is matched without regard to case, while the name on disk keeps its capitals.
    ASSERT_TRUE(PolyMeshIO::save(dir.file("MODEL.PLM"), mesh.get()));
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"MODEL.PLM", "out.plm"}));
    const std::unique_ptr<PolyMesh> upper(PolyMeshIO::load(dir.file("MODEL.PLM")));
    ASSERT_TRUE(upper);

    // Failed saves leave an existing target as it was and create nothing.
    const std::string before = tq::test::read_file(dir.file("MODEL.PLM"));
    {
        MeshLogCapture log;
        EXPECT_FALSE(PolyMeshIO::save(dir.file("model.obj"), mesh.get()));
        EXPECT_TRUE(log.contains(el::Level::Error, "Unknown file format: obj"));
        EXPECT_TRUE(log.contains(el::Level::Info, "Save model failed"));
        // The temporary cube lives until the end of the whole expression, so the raw pointer stays
        // valid during the save.
        EXPECT_FALSE(PolyMeshIO::save(dir.file("hexa.mesh"), make_hexa().get()));
        EXPECT_TRUE(log.contains(el::Level::Error, "Polyhedral mesh is not a tetrahedra"));
        // A mesh with a vertex but no cells is refused. Saving it over the existing MODEL.PLM
        // shows that the refusal comes before the target is touched.
        PolyMesh no_cells;
        no_cells.add_vertex(Vec3f(0, 0, 0));
        EXPECT_FALSE(PolyMeshIO::save(dir.file("MODEL.PLM"), &no_cells));
        EXPECT_FALSE(PolyMeshIO::save(dir.file("MODEL.PLM"), nullptr));
        EXPECT_TRUE(log.contains(el::Level::Error, "Polyhedral mesh is null"));
        // The parent directory doesn't exist, so opening fails and the save must not create it.
        EXPECT_FALSE(PolyMeshIO::save(dir.file("missing/a.plm"), mesh.get()));
        EXPECT_TRUE(log.contains(el::Level::Error, "Could not open file: " + dir.file("missing/a.plm")));
    }
    // Comparing the bytes catches a target that was truncated or partly rewritten by one of the
    // refused saves.
    EXPECT_EQ(tq::test::read_file(dir.file("MODEL.PLM")), before);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"MODEL.PLM", "out.plm"}));

    // The dot belongs to the directory, not to the name. Taking the text after the last dot of the
    // whole path would give "old/model" as the extension.
    std::filesystem::create_directory(dir.file("data.old"));
    // The content is a valid plm model, so the missing extension is the only reason left for the
    // load to fail.
    tq::test::write_file(dir.file("data.old/model"), before);
    {
        MeshLogCapture log;
        EXPECT_EQ(PolyMeshIO::load(dir.file("data.old/model")), nullptr);
        EXPECT_TRUE(log.contains(el::Level::Error, "Unknown file format: no extension"));
        EXPECT_TRUE(log.contains(el::Level::Warning, dir.file("data.old/model")));
        // No such file exists either, yet the error is about the format: the extension is judged
        // before anything is opened.
        EXPECT_EQ(PolyMeshIO::load(dir.file("model.vtk")), nullptr);
        EXPECT_TRUE(log.contains(el::Level::Error, "Unknown file format: vtk"));
        EXPECT_EQ(PolyMeshIO::load(dir.file("missing.pm")), nullptr);
        EXPECT_TRUE(log.contains(el::Level::Error, "Could not open file: " + dir.file("missing.pm")));
    }
}

// ---- keyword mesh format ----

const std::string tet_body = "Vertices\n4\n0 0 0 1\n1 0 0 1\n0 1 0 1\n0 0 1 1\nTetrahedra\n1\n4 1 2 3 0\n";
// Corners in the keyword format count from 1 and are followed by one more number, so "4 1 2 3 0"
// joins points 4, 1, 2 and 3. The body has to be defined above this line, because these globals
// are initialised from top to bottom.
const std::string good_mesh = "MeshVersionFormatted 2\nDimension 3\n" + tet_body + "End\n";

// One row for either text reader. The name becomes part of the test name and so must be
// alphanumeric and unique within its table.
struct TextCase {
    std::string name;
    std::string text;
    bool loads;
    // An empty string skips the check.
    std::string message; // logged, at any level
    // Rows that leave this out run with the translator off; those about a bad first vertex need
    // first-vertex mode to reach the translation check.
    Translator::Mode mode = Translator::OFF;
};

// Changes the first match only, in its own copy of the text. For "1 0 0 1" in the good mesh, that
// is the line of the second vertex.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const std::size_t at = text.find(from);
    // A pattern that isn't found would leave the good text unchanged and make the row test
    // nothing, so it counts as a failure.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

class KeywordMeshRead : public ::testing::TestWithParam<TextCase> {};

TEST_P(KeywordMeshRead, ReadsOrRejects) {
    const TextCase &c = GetParam();
    // The reference (7, 8, 9) differs from any vertex in the tables, so a rejected load that
    // stored its own origin would be noticed.
    ScopedTranslator translator(c.mode, Vec3d(7, 8, 9));
    TempDir dir;
    const std::string file = dir.file("case.mesh");
    tq::test::write_file(file, c.text);
    MeshLogCapture log;
    PolyMesh mesh;
    EXPECT_EQ(tq::io::load_mesh(file, &mesh), c.loads);
    if (c.loads) {
        // Accepted rows all describe the same single tetrahedron, which lets one set of counts
        // serve them.
        EXPECT_EQ(mesh.n_vertices(), 4u);
        EXPECT_EQ(mesh.n_cells(), 1u);
        EXPECT_EQ(mesh.n_faces(), 4u);
    }
    if (!c.message.empty()) {
        EXPECT_TRUE(log.contains(c.message)) << c.message;
    }
    if (!c.loads) {
        // This matters most in first-vertex mode, where the origin may be stored only once the
        // whole load has succeeded.
        EXPECT_EQ(Translator::instance()->reference_point, Vec3d(7, 8, 9));
    }
}

// Some rows come in pairs around a limit: 1000000001 vertices exceed the cap, while 1000000000
// pass it and fail against the size of the file. 1e39 is a valid double but lies above the float
// maximum of about 3.4e38. In CommentsBlankAndSpaceLines the line " Vertices 99" starts with a
// blank and must be skipped, or 99 vertices would be expected. CellsBeforeVertices reports "1..0"
// because no vertex has been read when the cell refers to them.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeywordMeshRead,
    ::testing::Values(
        TextCase{"Good", good_mesh, true, "Reading 4 vertices..."},
        TextCase{"CountsOnKeywordLines",
                 "MeshVersionFormatted 1\nDimension 3\nVertices 4\n0 0 0 1\n1 0 0 1\n0 1 0 1\n0 0 1 1\n"
                 "Tetrahedra 1\n4 1 2 3 0\n",
                 true, "Reading 1 tetrahedra..."},
        TextCase{"VersionAndDimensionOnNextLine",
                 replaced(good_mesh, "MeshVersionFormatted 2\nDimension 3", "MeshVersionFormatted\n1\nDimension\n3"),
                 true, ""},
        TextCase{"CommentsBlankAndSpaceLines",
                 "# header\nMeshVersionFormatted 1\n\n#c\n Vertices 99\n" + tet_body + "\r\n #x", true, ""},
        TextCase{"SkippedSection", replaced(good_mesh, "Tetrahedra", "Normals 2\n1 0 0\n0 1 0\nTetrahedra"), true,
                 "The following elements/properties have been ignored: [Normals]"},
        TextCase{"VerticesOnly", "MeshVersionFormatted 1\nVertices 1\n0 0 0 0\n", false, ""},
        TextCase{"WrongFirstWord", replaced(good_mesh, "MeshVersionFormatted", "MeshVersion"), false,
                 "First word should be MeshVersionFormatted instead of MeshVersion"},
        TextCase{"NoVersion", "MeshVersionFormatted\n", false,
                 "Wrong file format or file corrupted: could not parse version"},
        TextCase{"Version3", replaced(good_mesh, "Formatted 2", "Formatted 3"), false,
                 "second word should be 1 or 2 instead of 3"},
        TextCase{"Dimension2", replaced(good_mesh, "Dimension 3", "Dimension 2"), false,
                 "Only Dimension 3 supported instead of 2"},
        TextCase{"VertexCountAboveLimit", replaced(good_mesh, "Vertices\n4", "Vertices\n1000000001"), false,
                 "Expecting number of vertices should be less than 10^9..."},
        TextCase{"VertexCountBeyondFile", replaced(good_mesh, "Vertices\n4", "Vertices\n1000000000"), false,
                 "1000000000 vertices declared, the file holds"},
        TextCase{"NegativeVertexCount", replaced(good_mesh, "Vertices\n4", "Vertices\n-4"), false,
                 "Expecting number of vertices should be less than 10^9..."},
        TextCase{"TetraCountAboveLimit", replaced(good_mesh, "Tetrahedra\n1", "Tetrahedra 1000000001"), false,
                 "Expecting number of tetrahedra should be less than 10^9..."},
        TextCase{"TetraCountBeyondFile", replaced(good_mesh, "Tetrahedra\n1", "Tetrahedra\n3"), false,
                 "3 tetrahedra declared"},
        TextCase{"BadCoordinate", replaced(good_mesh, "1 0 0 1", "1 x 0 1"), false, "Expecting vertex position..."},
        TextCase{"FirstVertexBeyondFloat", replaced(good_mesh, "4\n0 0 0 1", "4\n0 -1e39 0 1"), false,
                 "cannot be the translation", Translator::FIRST_VERTEX},
        TextCase{"FirstVertexNotFinite", replaced(good_mesh, "4\n0 0 0 1", "4\n0 0 nan 1"), false,
                 "cannot be the translation", Translator::FIRST_VERTEX},
        TextCase{"SecondVertexBeyondFloat", replaced(good_mesh, "\n1 0 0 1\n", "\n1 1e39 0 1\n"), false,
                 "vertex 1 (1 1e+39 0) is not finite or beyond float range"},
        TextCase{"SecondVertexNotFinite", replaced(good_mesh, "\n1 0 0 1\n", "\n1 0 -inf 1\n"), false,
                 "vertex 1 (1 0 -inf) is not finite or beyond float range", Translator::REFERENCE_POINT},
        TextCase{"TruncatedVertices", good_mesh.substr(0, good_mesh.find("0 0 1 1")), false, ""},
        TextCase{"TruncatedTetrahedron", good_mesh.substr(0, good_mesh.find("3 0\n")), false, ""},
        TextCase{"BadIndex", replaced(good_mesh, "4 1 2 3 0", "4 1 x 3 0"), false, "Expecting tetrahedra indices..."},
        TextCase{"IndexZero", replaced(good_mesh, "4 1 2 3 0", "0 1 2 3 0"), false, "uses vertex 0, outside 1..4"},
        TextCase{"IndexTooLarge", replaced(good_mesh, "4 1 2 3 0", "5 1 2 3 0"), false, "uses vertex 5, outside 1..4"},
        TextCase{"RepeatedCorner", replaced(good_mesh, "4 1 2 3 0", "3 1 2 3 0"), false, "repeats a vertex"},
        TextCase{"CellsBeforeVertices", "MeshVersionFormatted 1\nTetrahedra\n1\n4 1 2 3 0\n" + tet_body, false,
                 "outside 1..0"},
        TextCase{"SkippedSectionTruncated", replaced(good_mesh, "Tetrahedra", "Normals 3\n1 0 0\n0 1 0\nEnd"), false,
                 "Incorrect file format. Line content: End"},
        TextCase{"SkippedEntryNotNumber", replaced(good_mesh, "Tetrahedra", "Corners 1\nabc\nTetrahedra"), false,
                 "Incorrect file format. Line content: abc"},
        TextCase{"SkippedCountAboveLimit", replaced(good_mesh, "Tetrahedra", "Corners 2000000000\nTetrahedra"), false,
                 "Expecting number of entry should be less than 10^9..."},
        TextCase{"HugeToken", replaced(good_mesh, "1 0 0 1", std::string(4000, '7') + " 0 0 1"), false,
                 "Expecting vertex position..."},
        TextCase{"Empty", "", false, "First word should be MeshVersionFormatted instead of "}),
    [](const ::testing::TestParamInfo<TextCase> &info) { return info.param.name; });

TEST(KeywordMesh, ReadsHexahedraAndWarnsAboutItsOwnTriangles) {
    ScopedTranslator translator(Translator::OFF);
    TempDir dir;
    const std::string file = dir.file("hexa.mesh");
    // There is no Dimension line, so the reader has to accept its absence. Corners 1 to 8 here are
    // vertices 0 to 7 of make_hexa, in the same order.
    tq::test::write_file(file, "MeshVersionFormatted 1\nVertices 8\n0 0 0 0\n1 0 0 0\n1 1 0 0\n0 1 0 0\n0 0 1 0\n"
                               "1 0 1 0\n1 1 1 0\n0 1 1 0\nHexahedra 1\n1 2 3 4 5 6 7 8 0\n");
    std::unique_ptr<PolyMesh> loaded(PolyMeshIO::load(file));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(cell_loops(*loaded), cell_loops(*make_hexa()));

    // Created after the first load, so the captured messages come from the save and the second
    // load alone.
    MeshLogCapture log;
    ASSERT_TRUE(tq::io::save_mesh(dir.file("tets.mesh"), make_two_tets().get()));
    // Resetting frees the hexahedral mesh before the pointer takes over the new one.
    loaded.reset(PolyMeshIO::load(dir.file("tets.mesh")));
    ASSERT_TRUE(loaded);
    // The writer puts out a Triangles section that the reader doesn't use, so even its own output
    // brings this warning.
    EXPECT_TRUE(log.contains(el::Level::Warning, "have been ignored: [Triangles]"));
}

// ---- text polyhedral format ----

// One tetrahedron as the writer lays it out.
const std::string good_plm = "#vertices 4\n#cells    1\n0 0 0 \n1 0 0 \n0 1 0 \n0 0 1 \n4\n"
                             "3 1 2 3 \n3 0 3 2 \n3 3 0 1 \n3 2 1 0 \n";

// Rows for this reader use indices from 0. After the points, each cell gives its face count, and
// each face its vertex count followed by the vertices, so "3 1 2 3" is a triangle.
class PlmRead : public ::testing::TestWithParam<TextCase> {};

TEST_P(PlmRead, ReadsOrRejects) {
    const TextCase &c = GetParam();
    ScopedTranslator translator(c.mode, Vec3d(7, 8, 9));
    TempDir dir;
    const std::string file = dir.file("case.plm");
    tq::test::write_file(file, c.text);
    MeshLogCapture log;
    PolyMesh mesh;
    EXPECT_EQ(tq::io::load_plm(file, &mesh), c.loads);
    if (c.loads) {
        // The text lists each face of the one cell once, so its four loops must give exactly four
        // faces.
        EXPECT_EQ(mesh.n_vertices(), 4u);
        EXPECT_EQ(mesh.n_faces(), 4u);
        EXPECT_EQ(mesh.n_cells(), 1u);
    }
    if (!c.message.empty()) {
        EXPECT_TRUE(log.contains(c.message)) << c.message;
    }
    if (!c.loads) {
        EXPECT_EQ(Translator::instance()->reference_point, Vec3d(7, 8, 9));
    }
}

// OneLineOtherHeaderWords shows that the reader goes by tokens: line breaks don't matter, and
// neither do the words before the two counts. In NoFaces the pattern "\n4\n" finds the face count
// and not the header, where a blank comes before the 4. Truncated cuts four characters, which
// removes the last index and leaves "3 2 1" one vertex short. In HugeLoopTruncated a face claims
// two billion vertices, and reading must end with an error when the text runs out.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlmRead,
    ::testing::Values(
        TextCase{"Good", good_plm, true, ""},
        TextCase{"OneLineOtherHeaderWords", "V 4 C 1 0 0 0 1 0 0 0 1 0 0 0 1 4 3 1 2 3 3 0 3 2 3 3 0 1 3 2 1 0", true,
                 ""},
        TextCase{"NoCells", replaced(good_plm, "#cells    1", "#cells    0"), false, ""},
        TextCase{"NegativeVertexCount", replaced(good_plm, "#vertices 4", "#vertices -4"), false,
                 "negative count in the header"},
        TextCase{"VertexCountBeyondFile", replaced(good_plm, "#vertices 4", "#vertices 2000000000"), false,
                 "2000000000 vertices and 1 cells declared"},
        TextCase{"CellCountBeyondFile", replaced(good_plm, "#cells    1", "#cells    2000000000"), false,
                 "cells declared"},
        TextCase{"MissingHeader", "#vertices", false, "cannot read the header"},
        TextCase{"BadCoordinate", replaced(good_plm, "1 0 0 \n", "1 y 0 \n"), false, "vertex 1 cannot be read"},
        TextCase{"FirstVertexBeyondFloat", replaced(good_plm, "0 0 0 \n", "1e39 0 0 \n"), false,
                 "cannot be the translation", Translator::FIRST_VERTEX},
        TextCase{"FirstVertexNotFinite", replaced(good_plm, "0 0 0 \n", "0 inf 0 \n"), false,
                 "cannot be the translation", Translator::FIRST_VERTEX},
        TextCase{"SecondVertexNotFinite", replaced(good_plm, "1 0 0 \n", "1 nan 0 \n"), false,
                 "vertex 1 (1 nan 0) is not finite or beyond float range", Translator::REFERENCE_POINT},
        TextCase{"SecondVertexBeyondFloat", replaced(good_plm, "1 0 0 \n", "1 0 1e39 \n"), false,
                 "vertex 1 (1 0 1e+39) is not finite or beyond float range", Translator::REFERENCE_POINT},
        TextCase{"IndexTooLarge", replaced(good_plm, "3 1 2 3 \n", "3 1 2 4 \n"), false, "uses vertex 4, outside 0..3"},
        TextCase{"NegativeIndex", replaced(good_plm, "3 1 2 3 \n", "3 1 -2 3 \n"), false,
                 "uses vertex -2, outside 0..3"},
        TextCase{"FaceOfTwo", replaced(good_plm, "3 1 2 3 \n", "2 1 2 \n"), false, "has a face of 2 vertices"},
        TextCase{"RepeatedVertex", replaced(good_plm, "3 1 2 3 \n", "3 1 2 2 \n"), false,
                 "has a face that repeats a vertex"},
        TextCase{"NoFaces", replaced(good_plm, "\n4\n", "\n0\n"), false, "has 0 faces"},
        TextCase{"HugeLoopTruncated", replaced(good_plm, "3 1 2 3 \n", "2000000000 1 2 3 \n"), false,
                 "cell 0 cannot be read"},
        TextCase{"Truncated", good_plm.substr(0, good_plm.size() - 4), false, "cell 0 cannot be read"},
        TextCase{"Empty", "", false, "cannot read the header"}),
    [](const ::testing::TestParamInfo<TextCase> &info) { return info.param.name; });

TEST(Plm, SharedFacesAreStoredOnce) {
    ScopedTranslator translator(Translator::OFF);
    TempDir dir;
    ASSERT_TRUE(tq::io::save_plm(dir.file("two.plm"), make_two_tets().get()));
    PolyMesh loaded;
    ASSERT_TRUE(tq::io::load_plm(dir.file("two.plm"), &loaded));
    // Each tetrahedron has four faces, eight in all, and the reader has to recognise the shared
    // one by its vertices to end up with seven.
    EXPECT_EQ(loaded.n_faces(), 7u);
    // Two half-faces belong to each face, including those on the boundary: 7 x 2 = 14.
    EXPECT_EQ(loaded.n_half_faces(), 14u);
}

// ---- binary polyhedral format ----

TEST(Pm, RejectsMalformedFiles) {
    TempDir dir;
    PolyMesh one;
    for (const Vec3f &p : {Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0), Vec3f(0, 0, 1)})
        one.add_vertex(p);
    one.add_tetra(Vertex(0), Vertex(1), Vertex(2), Vertex(3));
    ASSERT_TRUE(tq::io::save_pm(dir.file("one.pm"), &one));
    const std::string good = tq::test::read_file(dir.file("one.pm"));
    // Stops here if the layout has changed, since the byte offsets used below would then hit other
    // fields.
    ASSERT_EQ(good.size(), 964u);

    // Builds a damaged copy with four bytes overwritten; the good bytes are captured by reference
    // and stay unchanged. The values are chosen by how they read back: 4 is the first index beyond
    // vertices 0 to 3, 0xfffffffe is -2 as a signed integer, and 0x7f800000 is the bit pattern of
    // positive infinity.
    const auto with_u32 = [&good](std::size_t offset, std::uint32_t value) {
        std::string bytes = good;
        std::string number;
        tq::test::append(number, value);
        // replace returns a reference to the local string, but the lambda returns by value, so the
        // result is copied out before the local is gone.
        return bytes.replace(offset, 4, number);
    };
    // The first vertex record: 3 neighbours at byte 20; its first neighbour index at byte 20.
    const struct {
        // Shown in the failure trace, since all rows run inside one test.
        const char *name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"header only", good.substr(0, 16)},
        {"short header", good.substr(0, 10)},
        {"truncated records", good.substr(0, 500)},
        {"truncated points", good.substr(0, good.size() - 4)},
        {"trailing bytes", good + "xxxx"},
        {"huge vertex count", with_u32(0, 0xffffffffu)},
        {"huge face count", with_u32(8, 0x40000000u)},
        {"huge list count", with_u32(16, 0xfffffff0u)},
        {"vertex index out of range", with_u32(20, 4)},
        {"negative index", with_u32(20, 0xfffffffeu)},
        {"position not finite", with_u32(good.size() - 8, 0x7f800000u)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The same name is reused, so each row replaces the bytes of the one before.
        const std::string file = dir.file("bad.pm");
        tq::test::write_file(file, c.bytes);
        MeshLogCapture log;
        PolyMesh mesh;
        EXPECT_FALSE(tq::io::load_pm(file, &mesh));
        // However far reading got, a rejected file must leave no vertices or cells in the mesh.
        EXPECT_EQ(mesh.n_vertices(), 0u);
        EXPECT_EQ(mesh.n_cells(), 0u);
        // The wording of the error is left open; there only has to be at least one for each row.
        EXPECT_GT(log.count(el::Level::Error), 0u);
    }
}

} // namespace
