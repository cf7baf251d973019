/*
 * Feeds short OFF texts to load_off and checks what remains in the mesh, what the call returns and
 * what reaches the log. A load can fail and still leave faces behind, so the three are checked
 * apart. Other tests cover the offset taken from the positions and the text of save_off, which
 * adds that offset back. The translation mode is shared state, so tests whose result depends on it
 * set it before they load.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/surface_mesh_io_off.h>

#include "surface_mesh_io_test_support.h"

namespace {

using tq::SurfaceMesh;
using tq::Translator;
using tq::Vec3d;
using tq::Vec3f;
using tq::test::LogCapture;
using tq::test::TempDir;
using tq::test::TranslatorMode;

// Two triangles that share a diagonal. The 5 is the edge count, which other cases give as 0
// without harm to the load.
const char *const kSquare = "OFF\n4 2 5\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n3 0 2 3\n";

// The two counts are what the mesh holds after the call, also after a failed one. Vertices that no
// face uses are gone by then: a file whose faces are all refused ends with 0.
struct Parsed {
    const char *name;
    const char *text;
    unsigned int vertices;
    unsigned int faces;
    const char *error; // a logged error, or empty
};

TEST(OffReader, ReadsTheLayoutsItKnows) {
    const Parsed cases[] = {
        {"plain", kSquare, 4, 2, ""},
        {"comments, blank and tab lines",
         "# made by hand\n\nOFF\n# counts\n\t4 2 0\n4 2 0\n0 0 0\n\n1 0 0\n# x\n1 1 0\n0 1 0\n3 0 1 2\n\n3 0 2 3\n", 4,
         2, ""},
        {"NOFF counts on the keyword line, normals ignored",
         "NOFF 4 1 0\n0 0 0 0 0 1\n1 0 0 0 0 1\n1 1 0 0 0 1\n0 1 0 0 0 1\n4 0 1 2 3\n", 4, 1, ""},
        {"quad with face colour", "OFF\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3 255 0 0\n", 4, 1, ""},
        {"CRLF line ends", "OFF\r\n4 2 0\r\n0 0 0\r\n1 0 0\r\n1 1 0\r\n0 1 0\r\n3 0 1 2\r\n3 0 2 3\r\n", 4, 2, ""},
        {"vertex line with two numbers shifts the rest", "OFF\n4 1 0\n0 0 0\n1 0\n1 1 0\n0 1 0\n3 0 1 2\n", 3, 1,
         "Failed reading the 1_th vertex from file. "},
        {"unreadable valence", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\nx 0 1 2\n3 0 1 2\n", 3, 1,
         "Failed reading the 0_th face from file. "},
        {"unreadable index", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 y\n", 0, 0,
         "Failed reading the 2_th vertex of the 0_th face from file. "},
        {"index out of range", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", 0, 0, ""},
        {"lower-case keyword", "off\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 0, 0, "Not an OFF file. Key word is: off"},
        {"other keyword", "COFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 0, 0, "Not an OFF file. Key word is: COFF"},
        {"empty file", "", 0, 0, "Not an OFF file. Key word is: "},
        {"counts on the OFF line are taken from the next line", "OFF 3 1 0\n0.5 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 0, 0,
         "An error in the file header: 0.5 0 0"},
        {"NOFF counts on the next line", "NOFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 0, 0,
         "An error in the file header: NOFF"},
        {"negative count", "OFF\n-3 1 0\n", 0, 0, "An error in the file header: -3 1 0"},
        {"file shorter than its vertex count", "OFF\n2000000000 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 0, 0,
         "file ends early"},
        {"file shorter than its face count", "OFF\n3 5 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 3, 1, "file ends early"},
        {"file shorter than its vertex count, last line unterminated",
         "OFF\n2000000000 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2", 0, 0, "file ends early"},
        {"file shorter than its face count, last line unterminated", "OFF\n3 5 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2", 3, 1,
         "file ends early"},
        {"huge valence on the last line: the file is cut", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n2000000000 0 1 2\n", 0, 0,
         "file ends early"},
        {"quad cut inside the last line", "OFF\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2", 0, 0, "file ends early"},
        {"short face line before the end adds no face", "OFF\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2\n3 0 2 3\n",
         3, 1, ""},
        {"negative valence", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n-3 0 1 2\n", 0, 0, ""},
    };
    TempDir dir;
    TranslatorMode mode(Translator::OFF);
    for (const Parsed &c : cases) {
        tq::test::write_file(dir.file("m.off"), c.text);
        SurfaceMesh mesh;
        LogCapture log;
        const bool loaded = tq::io::load_off(dir.file("m.off"), &mesh);
        // The error text doubles as a switch, so these cases must use exactly this string. An
        // early end fails the load even if faces were read: with 5 faces announced and one
        // present, the mesh keeps that one and the call returns false.
        const bool early_end = std::string(c.error) == "file ends early";
        EXPECT_EQ(loaded, c.faces > 0 && !early_end) << c.name;
        EXPECT_EQ(mesh.n_vertices(), c.vertices) << c.name;
        EXPECT_EQ(mesh.n_faces(), c.faces) << c.name;
        if (c.error[0] != '\0') {
            EXPECT_TRUE(log.contains(el::Level::Error, c.error)) << c.name;
        }
    }
}

TEST(OffReader, LogsARepeatedFailureAtMostThreeTimesWithItsCount) {
    TempDir dir;
    // Eight vertices are announced and the five letters use up five of them, which leaves 0, 1 and
    // 2 for the face.
    tq::test::write_file(dir.file("bad.off"), "OFF\n8 1 0\n0 0 0\n1 0 0\n0 1 0\na\nb\nc\nd\ne\n3 0 1 2\n");
    TranslatorMode mode(Translator::OFF);
    SurfaceMesh mesh;
    LogCapture log;
    EXPECT_TRUE(tq::io::load_off(dir.file("bad.off"), &mesh));
    std::vector<std::string> records;
    for (const std::string &message : log.of_level(el::Level::Error))
        if (message.find("_th vertex from file. ") != std::string::npos)
            records.push_back(message);
    EXPECT_LE(records.size(), 3u); // the site's limit holds over the whole process
    for (const std::string &message : records) {
        // A record ends in its running count, so the count is the word after the last space.
        const std::string count = message.substr(message.rfind(' ') + 1);
        EXPECT_TRUE(count == "1" || count == "2" || count == "3") << message;
    }
}

TEST(OffReader, TranslatesByTheFirstVertexAndWritesItBack) {
    TempDir dir;
    tq::test::write_file(dir.file("t.off"), "OFF\n3 1 0\n100.5 200.25 10\n101.5 200.25 10\n100.5 201.25 10\n3 0 1 2\n");
    TranslatorMode mode(Translator::FIRST_VERTEX);
    SurfaceMesh mesh;
    LogCapture log;
    ASSERT_TRUE(tq::io::load_off(dir.file("t.off"), &mesh));
    EXPECT_EQ(mesh.position(SurfaceMesh::Vertex(0)), Vec3f(0, 0, 0));
    EXPECT_EQ(mesh.position(SurfaceMesh::Vertex(1)), Vec3f(1, 0, 0));
    EXPECT_EQ(tq::test::translation_of_mesh(mesh), Vec3d(100.5, 200.25, 10));
    // FIRST_VERTEX also stores its offset as the reference point of the shared Translator, not
    // just in the mesh.
    EXPECT_EQ(Translator::instance()->reference_point, Vec3d(100.5, 200.25, 10));
    EXPECT_TRUE(log.contains(el::Level::Info, "Model translated w.r.t. the first vertex (100.5 200.25 10), stored as "
                                              "ModelProperty<Vec3d>(\"translation\")"));

    ASSERT_TRUE(tq::io::save_off(dir.file("back.off"), &mesh));
    // Adding the offset back gives the file's numbers again. The writer puts a space after each
    // coordinate and 0 for the edge count.
    EXPECT_EQ(tq::test::read_file(dir.file("back.off")),
              "OFF\n3 1 0\n100.5 200.25 10 \n101.5 200.25 10 \n100.5 201.25 10 \n3 0 1 2\n");

    // From here on a fixed point is taken off instead: 100.5 - 100 = 0.5, 200.25 - 200 = 0.25, and
    // z stays 10.
    TranslatorMode reference(Translator::REFERENCE_POINT, Vec3d(100, 200, 0));
    SurfaceMesh second;
    ASSERT_TRUE(tq::io::load_off(dir.file("t.off"), &second));
    EXPECT_EQ(second.position(SurfaceMesh::Vertex(0)), Vec3f(0.5f, 0.25f, 10));
    EXPECT_EQ(tq::test::translation_of_mesh(second), Vec3d(100, 200, 0));
}

TEST(OffWriter, WritesFloatsWidenedWithTenDigits) {
    TempDir dir;
    SurfaceMesh mesh;
    const SurfaceMesh::Vertex a = mesh.add_vertex(Vec3f(0.1f, 0, 0));
    const SurfaceMesh::Vertex b = mesh.add_vertex(Vec3f(1, 0, 0));
    const SurfaceMesh::Vertex c = mesh.add_vertex(Vec3f(0, 1, 0));
    mesh.add_triangle(a, b, c);
    ASSERT_TRUE(tq::io::save_off(dir.file("f.off"), &mesh));
    // 0.1f widened to double is about 0.10000000149, which ten significant digits round to
    // 0.1000000015; exact values such as 1 get no trailing zeros.
    EXPECT_EQ(tq::test::read_file(dir.file("f.off")), "OFF\n3 1 0\n0.1000000015 0 0 \n1 0 0 \n0 1 0 \n3 0 1 2\n");
}

TEST(OffReader, ReportsNullMeshAndMissingFile) {
    TempDir dir;
    SurfaceMesh mesh;
    LogCapture log;
    EXPECT_FALSE(tq::io::load_off(dir.file("none.off"), &mesh));
    EXPECT_TRUE(log.contains(el::Level::Error, "Could not open file: " + dir.file("none.off")));
    EXPECT_FALSE(tq::io::load_off(dir.file("none.off"), nullptr));
    EXPECT_FALSE(tq::io::save_off(dir.file("none.off"), nullptr));
    EXPECT_TRUE(log.contains(el::Level::Error, "Null mesh pointer"));
}

} // namespace
