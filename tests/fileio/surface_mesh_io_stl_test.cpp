/*
 * Tests reading and writing STL, and reading plain lists of triangle corners. Input is built in
 * memory, as binary records from binary_stl or as literal text, written to a TempDir and loaded
 * into a fresh mesh, whose vertex and face counts then show which corners were welded and which
 * facets were dropped. STL corners at equal positions become one vertex, while the triangle list
 * keeps three vertices per face. The writer tests go the other way and examine the text that
 * save_stl produces.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/surface_mesh_io_stl.h>
#include <tavmar/fileio/surface_mesh_io_trilist.h>

#include "surface_mesh_io_test_support.h"

namespace {

using tq::SurfaceMesh;
using tq::Vec3d;
using tq::Vec3f;
using tq::test::append;
using tq::test::LogCapture;
using tq::test::TempDir;

using Facet = std::vector<float>; // nine corner coordinates

// 80-byte header starting with `header`, the facet count, then 50 bytes per facet.
std::string binary_stl(const std::string &header, const std::vector<Facet> &facets, std::uint32_t declared) {
    // resize pads a short header with blanks and would cut a long one, so the count lands at
    // offset 80 whatever the header says.
    std::string bytes = header;
    bytes.resize(80, ' ');
    // The count is passed separately from the facets so that a case can declare more than the data
    // holds.
    append(bytes, declared);
    for (const Facet &f : facets) {
        for (int k = 0; k < 3; ++k)
            append(bytes, 7.0f); // a normal that must not matter
        for (const float v : f)
            append(bytes, v);
        // The two bytes that close each 50-byte record are non-zero here, so a reader that gave
        // them a meaning or failed to step over them would show it.
        append(bytes, std::uint16_t(0xBEEF));
    }
    return bytes;
}

// Declares the true count, which gives a file of exactly 84 + 50 * n bytes: 184 for two facets.
std::string binary_stl(const std::string &header, const std::vector<Facet> &facets) {
    return binary_stl(header, facets, static_cast<std::uint32_t>(facets.size()));
}

// Two halves of a unit square that share the diagonal from (0, 0, 0) to (1, 1, 0). Their six
// corners lie at four positions, hence the 4 vertices and 2 faces expected below.
const std::vector<Facet> kTwoFacets = {{0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 0, 1, 1, 0, 0, 1, 0}};

// The same square as text. The second facet has its keywords in capitals and its numbers with
// exponent, decimals or a plus sign, and must still weld with the first.
const char *const kAsciiTwoFacets = "solid square\n"
                                    "  facet normal 0 0 1\n    outer loop\n"
                                    "      vertex 0 0 0\n      vertex 1 0 0\n      vertex 1 1 0\n"
                                    "    endloop\n  endfacet\n"
                                    "  FACET NORMAL 0 0 1\n    OUTER LOOP\n"
                                    "      VERTEX 0.0E0 0.0 +0\n      VERTEX 1.0 1.0 0.0\n      VERTEX 0 1 0\n"
                                    "    ENDLOOP\n  ENDFACET\n"
                                    "endsolid square\n";

// The expected counts are those after welding and dropping facets. With faces at 0 the load itself
// must report failure.
struct StlCase {
    const char *name;
    std::string bytes;
    unsigned int vertices;
    unsigned int faces;
};

TEST(StlReader, ReadsAsciiAndBinaryAndTellsThemApart) {
    // The 300 blanks put "outer loop" far to the right on its line, so a reader working in short
    // line pieces would lose the keyword.
    std::string long_line =
        "solid x\n" + std::string(300, ' ') + "outer loop\n vertex 0 0 0\n vertex 1 0 0\n vertex 0 1 0\n";
    // A header that starts with "solid" still counts as binary when the length is exactly 84 + 50
    // * count; declaring 3 facets over the data of 2 breaks that match. Cutting at 84 + 50 + 30
    // leaves one whole facet. Corners one float step apart give five positions, and splitting the
    // shared origin makes six vertices. The unreadable corner repeats (0, 0, 0), so its facet is
    // degenerate and goes. A dropped facet leaves no vertices behind.
    const StlCase cases[] = {
        {"ascii, shared edge welded", kAsciiTwoFacets, 4, 2},
        {"binary", binary_stl("made by a tool", kTwoFacets), 4, 2},
        {"binary whose header begins with solid, exact size", binary_stl("solid exported by CAD", kTwoFacets), 4, 2},
        {"SOLID header, exact size", binary_stl("SOLID", kTwoFacets), 4, 2},
        {"Solid header is binary", binary_stl("Solid", kTwoFacets), 4, 2},
        {"solid header, size does not match: ascii without facets",
         binary_stl("solid", kTwoFacets, 3) + std::string(10, '\0'), 0, 0},
        {"binary shorter than its count keeps whole facets", binary_stl("x", kTwoFacets, 5).substr(0, 84 + 50 + 30), 3,
         1},
        {"degenerate facet dropped", binary_stl("x", {{0, 0, 0, 1, 0, 0, 0, 0, 0}, kTwoFacets[1]}), 3, 1},
        {"0 and -0 weld", binary_stl("x", {{0, 0, 0, 1, 0, 0, 1, 1, 0}, {-0.0f, 0, -0.0f, 1, 1, 0, 0, 1, 0}}), 4, 2},
        {"last bit apart stays apart",
         binary_stl("x", {{0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 0, 1, std::nextafter(1.0f, 2.0f), 0, 0, 1, 0}}), 6,
         2}, // two fans at the origin: the builder splits it
        {"binary non-finite corner refused",
         binary_stl("x", {kTwoFacets[0],
                          {0, 0, 0, std::numeric_limits<float>::quiet_NaN(), 1, 0, 0, 1, 0},
                          {0, 0, 0, 1, 1, 0, 0, std::numeric_limits<float>::infinity(), 0}}),
         3, 1},
        {"ascii non-finite corner refused",
         "solid\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nouter loop\nvertex 0 0 0\nvertex nan 1 0\n"
         "vertex 0 1 0\nouter loop\nvertex 0 0 0\nvertex 1e39 1 0\nvertex 0 1 0\n",
         3, 1},
        {"ascii ends inside a facet",
         "solid\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nouter loop\nvertex 0 0 "
         "0\nvertex 1 1 0\n",
         3, 1},
        {"ascii leading blanks and a long line", long_line, 3, 1},
        {"ascii unreadable coordinate keeps the previous corner's",
         "solid\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nouter loop\nvertex 0 0 0\nvertex x y z\n"
         "vertex 0 1 0\n",
         3, 1},
        {"empty file", "", 0, 0},
        {"short binary header", "abc", 0, 0},
        {"header only", binary_stl("x", {}), 0, 0},
        {"huge count, no data", binary_stl("x", {}, 0xFFFFFFFFu), 0, 0},
    };
    TempDir dir;
    for (const StlCase &c : cases) {
        tq::test::write_file(dir.file("m.stl"), c.bytes);
        SurfaceMesh mesh;
        // Success means at least one face was built, so an input that opens and reads without
        // trouble but holds no usable facet still returns false.
        EXPECT_EQ(tq::io::load_stl(dir.file("m.stl"), &mesh), c.faces > 0) << c.name;
        EXPECT_EQ(mesh.n_vertices(), c.vertices) << c.name;
        EXPECT_EQ(mesh.n_faces(), c.faces) << c.name;
    }
}

// A program linked against the library reads a binary STL with its helpers and welds with its order.
TEST(StlHelpers, ReadBinaryValuesAndOrderCorners) {
    TempDir dir;
    tq::test::write_file(dir.file("b.stl"), binary_stl("binary", kTwoFacets));
    FILE *in = std::fopen(dir.file("b.stl").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    // Skips the header. From here each read moves the file position on: 4 bytes of count, 12 of
    // normal, then 12 per corner.
    ASSERT_EQ(std::fseek(in, 80, SEEK_SET), 0);
    unsigned int count = 0;
    tq::io::read(in, count);
    Vec3f normal, corner;
    tq::io::read(in, normal);
    tq::io::read(in, corner);
    // Overwrites the first corner with the second, which is (1, 0, 0) in the first facet.
    tq::io::read(in, corner);
    std::fclose(in);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(normal, Vec3f(7, 7, 7));
    EXPECT_EQ(corner, Vec3f(1, 0, 0));

    // The order is exact and has no tolerance. Neither of 0 and -0 is less than the other, which
    // makes them the same key in a map, while two values one float step apart are different keys.
    const tq::io::CompareVec less;
    EXPECT_TRUE(less(Vec3f(0, 5, 5), Vec3f(1, 0, 0))); // x decides first
    EXPECT_TRUE(less(Vec3f(1, 0, 9), Vec3f(1, 1, 0))); // then y
    EXPECT_FALSE(less(Vec3f(0, 0, -0.0f), Vec3f(0, 0, 0)));
    EXPECT_FALSE(less(Vec3f(0, 0, 0), Vec3f(0, 0, -0.0f)));
    const float next = std::nextafter(1.0f, 2.0f);
    EXPECT_TRUE(less(Vec3f(1, 1, 1), Vec3f(1, 1, next)));
    std::map<Vec3f, int, tq::io::CompareVec> welded;
    for (const Vec3f &p : {Vec3f(0, 0, 0), Vec3f(0, 0, -0.0f), Vec3f(1, 1, 1), Vec3f(1, 1, next)})
        welded.emplace(p, static_cast<int>(welded.size()));
    // Four points give three keys, because the second differs from the first only in the sign of a
    // zero.
    EXPECT_EQ(welded.size(), 3u);
}

TEST(StlReader, ReportsNullMeshAndMissingFile) {
    TempDir dir;
    SurfaceMesh mesh;
    LogCapture log;
    EXPECT_FALSE(tq::io::load_stl(dir.file("none.stl"), &mesh));
    EXPECT_TRUE(log.contains(el::Level::Error, "Could not open file: " + dir.file("none.stl")));
    EXPECT_FALSE(tq::io::load_stl(dir.file("none.stl"), nullptr));
    EXPECT_TRUE(log.contains(el::Level::Error, "Null mesh pointer"));
}

// Corners as the shortest text of each float, so they read back exactly; normals with six digits.
TEST(StlWriter, WritesAsciiWithExactCornersAndKeepsFaceNormals) {
    TempDir dir;
    SurfaceMesh mesh;
    const SurfaceMesh::Vertex a = mesh.add_vertex(Vec3f(123.4567f, 0.1f, -2));
    const SurfaceMesh::Vertex b = mesh.add_vertex(Vec3f(124.4567f, 0.1f, -2));
    const SurfaceMesh::Vertex c = mesh.add_vertex(Vec3f(123.4567f, 1.1f, -2));
    mesh.add_triangle(a, b, c);
    ASSERT_TRUE(tq::io::save_stl(dir.file("t.stl"), &mesh));
    // The test adds no normals itself, so the property has to be on the mesh after the save.
    EXPECT_TRUE(mesh.get_face_property<Vec3f>("f:normal"));
    // The first corner shows the shortest text at work: nine significant digits of that float
    // would read 123.456703, but 123.4567 already reads back to the same value. The normal follows
    // from the corner order, with edges along x and y giving 0 0 1.
    EXPECT_EQ(tq::test::read_file(dir.file("t.stl")), "solid stl\n"
                                                      "  facet normal 0 0 1\n"
                                                      "    outer loop\n"
                                                      "      vertex 123.4567 0.1 -2\n"
                                                      "      vertex 124.4567 0.1 -2\n"
                                                      "      vertex 123.4567 1.1 -2\n"
                                                      "    endloop\n"
                                                      "  endfacet\n"
                                                      "endsolid\n");
}

// With a "translation" the corners are written where they lie in double, so a reader in double reads the
// survey coordinates and not their float (3813009.75 for 3813009.64).
TEST(StlWriter, WritesTranslatedCornersInDouble) {
    TempDir dir;
    SurfaceMesh mesh;
    // At this northing neighbouring floats are 0.25 apart, so a sum formed in float would lose the
    // centimetres of the small stored offsets.
    const Vec3d translation(481349.53, 3813010.75, 0.07);
    const Vec3f stored[3] = {Vec3f(0, 0, 0), Vec3f(-0.81f, 0.2f, 0.04f), Vec3f(-0.83f, -1.11f, -0.03f)};
    const SurfaceMesh::Vertex a = mesh.add_vertex(stored[0]);
    const SurfaceMesh::Vertex b = mesh.add_vertex(stored[1]);
    const SurfaceMesh::Vertex c = mesh.add_vertex(stored[2]);
    mesh.add_triangle(a, b, c);
    ASSERT_TRUE(tq::set_translation(mesh, translation));
    ASSERT_TRUE(tq::io::save_stl(dir.file("t.stl"), &mesh));

    const std::string text = tq::test::read_file(dir.file("t.stl"));
    std::size_t at = 0;
    for (const Vec3f &p : stored) {
        // The search resumes behind the last number read, so each round finds the next corner, and
        // the corners must come in the order of stored.
        at = text.find("vertex ", at);
        ASSERT_NE(at, std::string::npos);
        at += 7;
        char *end = nullptr;
        for (std::size_t k = 0; k < 3; ++k) {
            const double value = std::strtod(text.c_str() + at, &end);
            // The expected value widens the stored float before adding, so the rounding of -0.81f
            // is part of it and does not count as an error. Doubles of this size are about 5e-10
            // apart, which leaves the text hardly any room to round.
            EXPECT_NEAR(value, static_cast<double>(p[k]) + translation[k], 1e-9) << text;
            at = static_cast<std::size_t>(end - text.c_str());
        }
    }
}

TEST(StlWriter, RefusesPolygonMeshes) {
    TempDir dir;
    auto quads = tq::test::make_grid(false);
    LogCapture log;
    EXPECT_FALSE(tq::io::save_stl(dir.file("q.stl"), quads.get()));
    EXPECT_TRUE(log.contains(el::Level::Error, "write_stl: not a triangle mesh!"));
    EXPECT_FALSE(tq::io::save_stl(dir.file("q.stl"), nullptr));
    // Neither refusal may leave a file behind, not even an empty one.
    EXPECT_TRUE(dir.files().empty());
}

struct TrilistCase {
    const char *name;
    const char *text;
    unsigned int faces;
};

TEST(TrilistReader, ReadsGroupsOfNineNumbers) {
    // Line breaks carry no meaning; the numbers are taken nine at a time. Of 13 numbers the last
    // four make no triangle and are dropped without failing the load.
    const TrilistCase cases[] = {
        {"one line", "0 0 0 1 0 0 0 1 0\n", 1},
        {"nine lines", "0\n0\n0\n1\n0\n0\n0\n1\n0\n", 1},
        {"no final line break", "0 0 0 1 0 0 0 1 0", 1},
        {"shared corners are not welded", "0 0 0 1 0 0 0 1 0\n0 0 0 0 1 0 -1 0 0\n", 2},
        {"13 numbers", "0 0 0 1 0 0 0 1 0 5 5 5 5", 1},
        {"a word ends the list, triangles before it stay", "0 0 0 1 0 0 0 1 0 end 0 0 0 1 0 0 0 1 0", 1},
        {"empty", "", 0},
        {"fewer than nine", "1 2 3", 0},
        {"word first", "solid 1 2 3 4 5 6 7 8 9", 0},
    };
    TempDir dir;
    for (const TrilistCase &c : cases) {
        tq::test::write_file(dir.file("t.trilist"), c.text);
        SurfaceMesh mesh;
        EXPECT_EQ(tq::io::load_trilist(dir.file("t.trilist"), &mesh), c.faces > 0) << c.name;
        EXPECT_EQ(mesh.n_faces(), c.faces) << c.name;
        // Three vertices per face hold even where two triangles share corners: the fourth case has
        // two corners in common and still yields six vertices.
        EXPECT_EQ(mesh.n_vertices(), 3 * c.faces) << c.name;
    }
}

TEST(TrilistReader, KeepsTheFilesCornerOrder) {
    TempDir dir;
    tq::test::write_file(dir.file("t.trilist"), "1 0 0 2 0 0 3 0 0\n");
    SurfaceMesh mesh;
    ASSERT_TRUE(tq::io::load_trilist(dir.file("t.trilist"), &mesh));
    // Vertices are numbered from the last corner of the triple to the first, so vertex 0 lies at
    // (3, 0, 0) and vertex 2 at (1, 0, 0).
    EXPECT_EQ(mesh.position(SurfaceMesh::Vertex(0)), Vec3f(3, 0, 0));
    EXPECT_EQ(mesh.position(SurfaceMesh::Vertex(2)), Vec3f(1, 0, 0));
    std::vector<float> walk;
    const SurfaceMesh::Halfedge start = mesh.face_halfedge(SurfaceMesh::Face(0));
    SurfaceMesh::Halfedge h = start;
    // The face may start at any of its halfedges, so the walk first turns to the one that ends at
    // the file's first corner. Following next from there must give the corners in file order,
    // despite the reversed numbering.
    while (mesh.target(h) != SurfaceMesh::Vertex(2))
        h = mesh.next(h);
    for (int k = 0; k < 3; ++k, h = mesh.next(h))
        walk.push_back(mesh.position(mesh.target(h))[0]);
    EXPECT_EQ(walk, (std::vector<float>{1, 2, 3}));
    LogCapture log;
    EXPECT_FALSE(tq::io::load_trilist(dir.file("none.trilist"), &mesh));
    EXPECT_TRUE(log.contains(el::Level::Error, "Could not open file: " + dir.file("none.trilist")));
}

} // namespace
