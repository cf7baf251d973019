/*
 * Checks the SM mesh format down to its bytes: save_sm writes a file, the tests read it back as a
 * raw string, patch fields at known offsets and hand the result to load_sm. The layout they rely
 * on is three 32-bit counts, one halfedge per vertex, four fields per halfedge, one halfedge per
 * face, the positions, a colour flag byte and, when that is non-zero, the colours. Layout turns
 * element numbers into offsets, and get32 and set32 work on the fields found there. A LogCapture
 * has to exist before the call whose messages it is asked about.
 */
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/surface_mesh_io_sm.h>

#include "surface_mesh_io_test_support.h"

namespace {

using tq::SurfaceMesh;
using tq::Vec3f;
using tq::test::LogCapture;
using tq::test::TempDir;

// Goes through memcpy because a field may start at an address that is not aligned for an int32.
// The value comes out in the machine's byte order, and offset + 4 must not pass the end of the
// string.
std::int32_t get32(const std::string &bytes, std::size_t offset) {
    std::int32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Overwrites four bytes in place and never grows the string, so a patched file keeps its length
// and the loader sees only the changed value.
void set32(std::string &bytes, std::size_t offset, std::int32_t value) {
    std::memcpy(&bytes[offset], &value, 4);
}

// Offsets into a file of nv vertices and ne edges.
struct Layout {
    // For a single triangle nv = 3, ne = 3 and nf = 1, so flag() is 12 + 48 + 96 + 4 = 160. The 16
    // bytes per vertex there are its halfedge (4) and its position (12).
    std::size_t nv, ne, nf;
    // Each edge has two halfedges of 16 bytes. The cases below use field 0 for the face, 1 for the
    // vertex, 2 for next and 3 for prev.
    std::size_t halfedge(std::size_t h, std::size_t field) const { return 12 + 4 * nv + 16 * h + 4 * field; }
    std::size_t face(std::size_t f) const { return 12 + 4 * nv + 32 * ne + 4 * f; }
    std::size_t flag() const { return 12 + 16 * nv + 32 * ne + 4 * nf; }
};

TEST(SmFormat, FileSizeFollowsTheCountsAndTheColourFlag) {
    TempDir dir;
    SurfaceMesh triangle;
    const SurfaceMesh::Vertex a = triangle.add_vertex(Vec3f(0, 0, 0));
    const SurfaceMesh::Vertex b = triangle.add_vertex(Vec3f(1, 0, 0));
    const SurfaceMesh::Vertex c = triangle.add_vertex(Vec3f(0, 1, 0));
    triangle.add_triangle(a, b, c);
    ASSERT_TRUE(tq::io::save_sm(dir.file("t.sm"), &triangle));
    std::string bytes = tq::test::read_file(dir.file("t.sm"));
    ASSERT_EQ(bytes.size(), 161u);
    EXPECT_EQ(bytes[160], 0);

    triangle.add_vertex_property<Vec3f>("v:color", Vec3f(0.25f, 0.5f, 1));
    ASSERT_TRUE(tq::io::save_sm(dir.file("c.sm"), &triangle));
    bytes = tq::test::read_file(dir.file("c.sm"));
    // Three colours of three floats follow the flag, which adds 36 bytes.
    ASSERT_EQ(bytes.size(), 161u + 36);
    EXPECT_EQ(bytes[160], 1);

    bytes[160] = 2; // any non-zero flag means colours follow
    tq::test::write_file(dir.file("flag2.sm"), bytes);
    SurfaceMesh loaded;
    ASSERT_TRUE(tq::io::load_sm(dir.file("flag2.sm"), &loaded));
    EXPECT_EQ(loaded.get_vertex_property<Vec3f>("v:color")[2], Vec3f(0.25f, 0.5f, 1));

    SurfaceMesh other;
    other.add_triangle(other.add_vertex(Vec3f(0, 0, 0)), other.add_vertex(Vec3f(0, 0, 0)),
                       other.add_vertex(Vec3f(0, 0, 0)));
    // A "v:color" that does not hold Vec3f is not written as colours, so the size stays at 161.
    // The three corners share one position but remain three vertices, as that size also shows.
    other.add_vertex_property<int>("v:color", 3);
    ASSERT_TRUE(tq::io::save_sm(dir.file("int.sm"), &other));
    EXPECT_EQ(tq::test::read_file(dir.file("int.sm")).size(), 161u);
}

TEST(SmFormat, RoundTripKeepsConnectivityArraysExactly) {
    TempDir dir;
    auto mesh = tq::test::make_grid(true);
    ASSERT_TRUE(tq::io::save_sm(dir.file("g.sm"), mesh.get()));
    SurfaceMesh loaded;
    ASSERT_TRUE(tq::io::load_sm(dir.file("g.sm"), &loaded));
    // Handles of the original are used directly on the loaded mesh, which works only if the format
    // keeps the numbering of vertices, halfedges and faces.
    for (const SurfaceMesh::Halfedge h : mesh->halfedges()) {
        EXPECT_EQ(loaded.target(h), mesh->target(h));
        EXPECT_EQ(loaded.next(h), mesh->next(h));
        EXPECT_EQ(loaded.face(h), mesh->face(h));
    }
    EXPECT_EQ(loaded.points(), mesh->points());
}

struct Malformed {
    const char *name;
    std::function<void(std::string &, const Layout &)> change;
};

// Every case changes one field of a good file; each must be refused without touching the mesh.
TEST(SmFormat, RefusesMalformedFiles) {
    TempDir dir;
    auto mesh = tq::test::make_grid(true);
    ASSERT_TRUE(tq::io::save_sm(dir.file("good.sm"), mesh.get()));
    const std::string good = tq::test::read_file(dir.file("good.sm"));
    const Layout layout{mesh->n_vertices(), mesh->n_edges(), mesh->n_faces()};
    // Without colours the flag is the last byte. If this did not hold, the offsets used below
    // would hit the wrong fields.
    ASSERT_EQ(good.size(), layout.flag() + 1);

    // The first cases make the length disagree with the counts or the flag; the later ones keep
    // the length and break one link or value. For the position case, flag() - 12 * nv is where the
    // positions start, and 12 * 5 + 4 leads to y of vertex 5, which gets the bits of a NaN.
    const Malformed cases[] = {
        {"empty", [](std::string &b, const Layout &) { b.clear(); }},
        {"short header", [](std::string &b, const Layout &) { b.resize(11); }},
        {"truncated", [](std::string &b, const Layout &) { b.resize(b.size() - 20); }},
        {"no colour flag", [](std::string &b, const Layout &) { b.pop_back(); }},
        {"trailing byte", [](std::string &b, const Layout &) { b.push_back('\0'); }},
        {"colour flag without colours", [](std::string &b, const Layout &l) { b[l.flag()] = 1; }},
        {"negative vertex count", [](std::string &b, const Layout &) { set32(b, 0, -12); }},
        {"huge vertex count", [](std::string &b, const Layout &) { set32(b, 0, 0x7fffffff); }},
        {"huge edge count", [](std::string &b, const Layout &) { set32(b, 4, 0x7fffffff); }},
        {"negative face count", [](std::string &b, const Layout &) { set32(b, 8, -1); }},
        {"one face more", [](std::string &b, const Layout &) { set32(b, 8, get32(b, 8) + 1); }},
        {"vertex halfedge out of range", [](std::string &b, const Layout &) { set32(b, 12, 1000); }},
        {"vertex halfedge of another vertex", [](std::string &b, const Layout &) { set32(b, 12 + 4 * 5, 0); }},
        {"halfedge face out of range", [](std::string &b, const Layout &l) { set32(b, l.halfedge(0, 0), 99); }},
        {"halfedge vertex out of range", [](std::string &b, const Layout &l) { set32(b, l.halfedge(3, 1), 12); }},
        {"halfedge vertex negative", [](std::string &b, const Layout &l) { set32(b, l.halfedge(3, 1), -1); }},
        {"next out of range", [](std::string &b, const Layout &l) { set32(b, l.halfedge(2, 2), 1 << 20); }},
        {"next not inverse of prev",
         [](std::string &b, const Layout &l) { set32(b, l.halfedge(2, 2), get32(b, l.halfedge(4, 2))); }},
        {"prev out of range", [](std::string &b, const Layout &l) { set32(b, l.halfedge(1, 3), -7); }},
        {"next loops onto itself", [](std::string &b, const Layout &l) { set32(b, l.halfedge(0, 2), 0); }},
        {"face halfedge out of range", [](std::string &b, const Layout &l) { set32(b, l.face(0), -1); }},
        {"position not a number",
         [](std::string &b, const Layout &l) { set32(b, l.flag() - 12 * l.nv + 12 * 5 + 4, 0x7fc00000); }},
        {"face halfedge of another face",
         [](std::string &b, const Layout &l) { set32(b, l.face(0), get32(b, l.face(1))); }},
    };
    for (const Malformed &c : cases) {
        std::string bytes = good;
        c.change(bytes, layout);
        tq::test::write_file(dir.file("bad.sm"), bytes);
        SurfaceMesh loaded;
        // Every case uses the same path, so a capture shared between them would let the message of
        // an earlier case satisfy this one.
        LogCapture log;
        EXPECT_FALSE(tq::io::load_sm(dir.file("bad.sm"), &loaded)) << c.name;
        EXPECT_EQ(loaded.vertices_size(), 0u) << c.name;
        EXPECT_EQ(loaded.faces_size(), 0u) << c.name;
        EXPECT_TRUE(log.contains(el::Level::Error, "load_sm: " + dir.file("bad.sm"))) << c.name;
    }
}

TEST(SmFormat, ReportsMissingFilesAndNullMeshes) {
    TempDir dir;
    SurfaceMesh mesh;
    LogCapture log;
    EXPECT_FALSE(tq::io::load_sm(dir.file("none.sm"), &mesh));
    EXPECT_TRUE(log.contains(el::Level::Error, "Could not open file: " + dir.file("none.sm")));
    EXPECT_FALSE(tq::io::load_sm(dir.file("none.sm"), nullptr));
    EXPECT_FALSE(tq::io::save_sm(dir.file("none.sm"), nullptr));
    EXPECT_TRUE(log.contains(el::Level::Error, "Null mesh pointer"));
}

} // namespace
