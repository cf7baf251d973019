/*
 * Writes meshes to a temporary folder, reads them back and checks both the bytes on disk and the
 * mesh that results. The byte helpers let a test damage a good file in one chosen place, so the
 * offsets in these tests depend on the exact layout that the round-trip test pins down. A refused
 * read has to leave an empty mesh, and a refused write has to leave whatever stood at the target
 * path. Failure cases capture the log as well, because the message must name the file concerned.
 */
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <tavmar/core/surface_mesh.h>

#include "mesh_test_support.h"
#include "surface_mesh_cases.h"
#include "surface_mesh_checker.h"

namespace {

using tq::SurfaceMesh;
using tq::Vec;
using Vertex = SurfaceMesh::Vertex;
using Halfedge = SurfaceMesh::Halfedge;
using Face = SurfaceMesh::Face;
using Vec3 = Vec<3, float>;

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty vector, not
// an error.
std::vector<char> read_bytes(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string &file, const std::vector<char> &bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Overwrites four bytes in the machine's own byte order. The copy works at unaligned offsets, but
// the caller must keep offset + 4 within the vector.
void put_int(std::vector<char> &bytes, std::size_t offset, std::int32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

// Connectivity, positions and colours must match exactly.
void expect_same_mesh(const SurfaceMesh &a, const SurfaceMesh &b) {
    // The loops below use handles of a to index b, so the sizes must agree first. These sizes
    // count slots, deleted ones included. A failed ASSERT leaves only this helper, and the calling
    // test carries on.
    ASSERT_EQ(a.vertices_size(), b.vertices_size());
    ASSERT_EQ(a.halfedges_size(), b.halfedges_size());
    ASSERT_EQ(a.faces_size(), b.faces_size());
    for (Vertex v : a.vertices()) {
        EXPECT_EQ(a.out_halfedge(v), b.out_halfedge(v));
        EXPECT_EQ(a.position(v), b.position(v));
    }
    for (Halfedge h : a.halfedges()) {
        EXPECT_EQ(a.face(h), b.face(h));
        EXPECT_EQ(a.target(h), b.target(h));
        EXPECT_EQ(a.next(h), b.next(h));
        EXPECT_EQ(a.prev(h), b.prev(h));
    }
    for (Face f : a.faces())
        EXPECT_EQ(a.face_halfedge(f), b.face_halfedge(f));
    const auto ca = a.get_vertex_property<Vec3>("v:color");
    const auto cb = b.get_vertex_property<Vec3>("v:color");
    // Both meshes must have colours or both must lack them; the values are compared only when the
    // property exists.
    ASSERT_EQ(static_cast<bool>(ca), static_cast<bool>(cb));
    if (ca) {
        EXPECT_EQ(ca.vector(), cb.vector());
    }
}

class SurfaceMeshFile : public ::testing::TestWithParam<tq::test::MeshCase> {};

TEST_P(SurfaceMeshFile, WriteThenReadRestoresConnectivityPositionsAndColours) {
    tav_test::TempDir dir;
    // The second pass writes to the same path, so it also covers replacing an existing file with a
    // longer one.
    for (const bool with_colors : {false, true}) {
        SurfaceMesh mesh;
        ASSERT_TRUE(tq::test::build(GetParam(), mesh));
        // A property the format has no place for; it must not come back after reading.
        mesh.add_face_property<float>("f:area", 1.0f);
        if (with_colors) {
            auto colors = mesh.add_vertex_property<Vec3>("v:color");
            for (Vertex v : mesh.vertices())
                colors[v] = Vec3(0.1f * static_cast<float>(v.idx()), 0.5f, 1.0f);
        }
        const std::string file = dir.file("mesh.bin");
        ASSERT_TRUE(mesh.write(file));
        const std::uintmax_t nv = mesh.n_vertices(), ne = mesh.n_edges(), nf = mesh.n_faces();
        // Three int32 counts take 12 bytes and the colour flag 1. A vertex takes 4 bytes of
        // connectivity and 12 of position, an edge two halfedges of 16 bytes, a face 4. One
        // triangle gives 13 + 48 + 96 + 4 = 161 bytes, or 197 with colours. The flag follows the
        // positions, and the colours come last.
        const std::uintmax_t size = 13 + 16 * nv + 32 * ne + 4 * nf + (with_colors ? 12 * nv : 0);
        EXPECT_EQ(std::filesystem::file_size(file), size);
        EXPECT_EQ(read_bytes(file)[12 + 16 * nv + 32 * ne + 4 * nf], with_colors ? 1 : 0);

        SurfaceMesh loaded;
        // Properties present before the read must not survive it, or they would describe the
        // previous mesh.
        loaded.add_vertex_property<float>("v:height");
        loaded.add_vertex_property<Vec3>("v:color"); // gone again unless the file holds colours
        ASSERT_TRUE(loaded.read(file));
        expect_same_mesh(mesh, loaded);
        EXPECT_FALSE(loaded.get_face_property<float>("f:area"));
        EXPECT_FALSE(loaded.get_vertex_property<float>("v:height"));
        EXPECT_FALSE(loaded.has_garbage());
        EXPECT_TRUE(tq::test::is_valid_mesh(loaded));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SurfaceMeshFile, ::testing::ValuesIn(tq::test::mesh_cases()),
                         [](const ::testing::TestParamInfo<tq::test::MeshCase> &info) { return info.param.name; });

TEST(SurfaceMeshFileErrors, EmptyMeshAndUnopenableFiles) {
    tav_test::TempDir dir;
    SurfaceMesh empty;
    // One vertex without a face still counts as an empty mesh.
    empty.add_vertex(Vec3(0, 0, 0));
    {
        tq::test::MeshLogCapture log;
        EXPECT_FALSE(empty.write(dir.file("empty.bin")));
        EXPECT_TRUE(log.contains("Empty mesh"));
        // The refusal has to come before the target file is created.
        EXPECT_FALSE(std::filesystem::exists(dir.file("empty.bin")));
    }
    SurfaceMesh mesh;
    ASSERT_TRUE(tq::test::build(tq::test::mesh_cases()[0], mesh));
    {
        tq::test::MeshLogCapture log;
        const std::string file = dir.file("missing/folder/mesh.bin");
        EXPECT_FALSE(mesh.write(file));
        EXPECT_TRUE(log.contains("Could not open file: " + file));
    }
    {
        tq::test::MeshLogCapture log;
        const std::string file = dir.file("nothing.bin");
        EXPECT_FALSE(mesh.read(file));
        EXPECT_TRUE(log.contains("could not open file: " + file));
        // The mesh held a triangle before this call; a failed read empties it instead of keeping
        // the old content.
        EXPECT_EQ(mesh.vertices_size(), 0u);
    }
    // A folder in place of a file, read or replaced.
    ASSERT_TRUE(tq::test::build(tq::test::mesh_cases()[0], mesh));
    EXPECT_FALSE(mesh.write(dir.path()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
    EXPECT_FALSE(mesh.read(dir.path()));
    // Neither the failed write nor the failed read may leave an entry in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 0);
}

TEST(SurfaceMeshFileErrors, MeshWithGarbageIsWrittenCompacted) {
    tav_test::TempDir dir;
    SurfaceMesh mesh;
    ASSERT_TRUE(tq::test::build(tq::test::grid_case("grid", 3, 2, {}), mesh));
    mesh.delete_face(Face(0));
    mesh.delete_vertex(Vertex(7));
    ASSERT_TRUE(mesh.has_garbage());
    ASSERT_TRUE(mesh.write(dir.file("mesh.bin")));
    EXPECT_TRUE(mesh.has_garbage()) << "the mesh itself is left as it was";

    SurfaceMesh compact;
    // Compaction renumbers elements, so the expected result is made on a copy. The file must hold
    // the same numbering that collect_garbage produces.
    compact = mesh;
    compact.collect_garbage();
    SurfaceMesh loaded;
    ASSERT_TRUE(loaded.read(dir.file("mesh.bin")));
    expect_same_mesh(compact, loaded);
    EXPECT_TRUE(tq::test::is_valid_mesh(loaded));
}

TEST(SurfaceMeshFileErrors, TruncatedFilesAreRefused) {
    tav_test::TempDir dir;
    SurfaceMesh mesh;
    ASSERT_TRUE(tq::test::build(tq::test::mesh_cases()[2], mesh));
    mesh.add_vertex_property<Vec3>("v:color", Vec3(1, 0, 0));
    const std::string good = dir.file("good.bin");
    ASSERT_TRUE(mesh.write(good));
    const std::vector<char> bytes = read_bytes(good);
    const std::string cut = dir.file("cut.bin");
    // Tries each proper prefix, from no bytes to one byte short. The prefix ending right after the
    // flag has the length of a colourless file, but its flag announces colours, so it must be
    // refused too.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        write_bytes(cut, std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
        SurfaceMesh loaded;
        EXPECT_FALSE(loaded.read(cut)) << "length " << length;
        EXPECT_EQ(loaded.vertices_size(), 0u) << "length " << length;
        EXPECT_EQ(loaded.faces_size(), 0u) << "length " << length;
    }
}

struct Corruption {
    const char *name;
    std::size_t offset; // byte offset of the int32 to replace; SIZE_MAX appends a byte instead
    std::int32_t value;
};

TEST(SurfaceMeshFileErrors, CorruptedFilesAreRefused) {
    tav_test::TempDir dir;
    SurfaceMesh mesh;
    ASSERT_TRUE(tq::test::build(tq::test::mesh_cases()[0], mesh)); // nv 3, ne 3, nf 1
    const std::string good = dir.file("good.bin");
    ASSERT_TRUE(mesh.write(good));
    const std::vector<char> bytes = read_bytes(good);
    // Guards the offsets below, which hold only for this layout and these counts.
    ASSERT_EQ(bytes.size(), 161u);
    // Vertex connectivity starts after the 12 header bytes, halfedges 3 * 4 bytes later, faces 6 *
    // 16 bytes after that. Within a halfedge the order is face, target, next, prev, at 0, 4, 8 and
    // 12.
    const std::size_t vconn = 12, hconn = 24, fconn = 24 + 96;
    // Valid indices are 0 to 5 for halfedges, 0 to 2 for vertices and 0 for the face, so 6, 3 and
    // 1 are the first values past the end. A count of 0x40000000 faces at 4 bytes each is 2^32,
    // which wraps to zero in 32-bit arithmetic.
    const std::vector<Corruption> cases = {
        {"negative vertex count", 0, -1},
        {"huge vertex count", 0, 0x7fffffff},
        {"huge edge count", 4, 0x7fffffff},
        {"huge face count", 8, 0x40000000},
        {"more faces than the file holds", 8, 2},
        {"out halfedge out of range", vconn, 6},
        {"out halfedge not leaving its vertex", vconn, 1},
        {"halfedge face out of range", hconn, 1},
        {"halfedge target out of range", hconn + 4, 3},
        {"halfedge target negative", hconn + 4, -1},
        {"next out of range", hconn + 8, 6},
        {"next not matching prev", hconn + 8, 0},
        {"prev out of range", hconn + 12, -7},
        {"face halfedge out of range", fconn, 6},
        {"face halfedge on the border", fconn, 1},
        {"trailing byte", SIZE_MAX, 0},
    };
    const std::string bad = dir.file("bad.bin");
    for (const Corruption &c : cases) {
        // Starting from the good bytes each time keeps a case down to a single fault.
        std::vector<char> changed = bytes;
        if (c.offset == SIZE_MAX)
            changed.push_back(0);
        else
            put_int(changed, c.offset, c.value);
        write_bytes(bad, changed);
        SurfaceMesh loaded;
        tq::test::MeshLogCapture log;
        EXPECT_FALSE(loaded.read(bad)) << c.name;
        EXPECT_TRUE(log.contains("SurfaceMesh::read: " + bad)) << c.name;
        EXPECT_EQ(loaded.vertices_size(), 0u) << c.name;
    }
}

TEST(SurfaceMeshFileErrors, AnyNonZeroColourFlagReadsColours) {
    tav_test::TempDir dir;
    SurfaceMesh mesh;
    ASSERT_TRUE(tq::test::build(tq::test::mesh_cases()[0], mesh));
    mesh.add_vertex_property<Vec3>("v:color", Vec3(0.25f, 0.5f, 0.75f));
    const std::string file = dir.file("mesh.bin");
    ASSERT_TRUE(mesh.write(file));
    std::vector<char> bytes = read_bytes(file);
    // The flag of a lone triangle sits at 12 + 48 + 96 + 4 = 160. The colour block stays in place,
    // so the file length still fits.
    bytes[160] = 2;
    write_bytes(file, bytes);
    SurfaceMesh loaded;
    ASSERT_TRUE(loaded.read(file));
    ASSERT_TRUE(loaded.get_vertex_property<Vec3>("v:color"));
    EXPECT_EQ(loaded.get_vertex_property<Vec3>("v:color")[Vertex(2)], Vec3(0.25f, 0.5f, 0.75f));
}

// A file-size limit makes every write past it fail, like a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default this signal ends the process. It must be ignored before the limit drops, so
        // that an oversized write returns an error instead.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        // Only the soft limit is lowered, because an ordinary process may raise it again up to the
        // unchanged hard limit.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        // The limit goes back first, so the default signal action is never active while the low
        // limit still applies.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    // A copy would restore the process-wide settings a second time, at the wrong moment.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

TEST(SurfaceMeshFileErrors, FailedWriteKeepsTheOldFile) {
    tav_test::TempDir dir;
    SurfaceMesh small, large;
    ASSERT_TRUE(tq::test::build(tq::test::mesh_cases()[0], small));
    ASSERT_TRUE(tq::test::build(tq::test::grid_case("grid", 40, 40, {}), large));
    const std::string file = dir.file("mesh.bin");
    ASSERT_TRUE(small.write(file));
    const std::vector<char> before = read_bytes(file);
    {
        // The limit covers just this write. Even 1600 vertices at 16 bytes each need 25,600 bytes,
        // so the write breaks off partway, while the 161-byte file was written before.
        FileSizeLimit limit(4096);
        EXPECT_FALSE(large.write(file));
    }
    EXPECT_EQ(read_bytes(file), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
        << "no temporary file left behind";
}

} // namespace
