/*
 * Stores a surface mesh as a raw dump of its connectivity, position and colour arrays, and loads
 * it back. Loading goes through a SurfaceMeshBinary: read_surface_mesh_binary() fills and checks
 * it, then install_surface_mesh_binary() swaps its arrays into the mesh, so the read must have
 * returned ok before the install. Writing takes the property arrays straight from the mesh, or
 * from a compacted copy when there is garbage. The internal functions report through a
 * BinaryStatus and an error text, which SurfaceMesh::read() and SurfaceMesh::write() turn into log
 * messages and a bool.
 */
#include <tavmar/core/surface_mesh_binary.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>

#include <tavmar/core/standard_properties.h>
#include <tavmar/util/input_file.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/replacing_file.h>

namespace tq {
namespace internal {

namespace {

using Vertex = SurfaceMesh::Vertex;
using Halfedge = SurfaceMesh::Halfedge;
using Face = SurfaceMesh::Face;

// The arrays go to and from the file as raw bytes, so these sizes are part of the format: a wider
// index or added padding would shift the later blocks and break the byte counts in
// read_surface_mesh_binary().
static_assert(sizeof(SurfaceMesh::VertexConnectivity) == 4, "out halfedge is one int32");
static_assert(sizeof(SurfaceMesh::HalfedgeConnectivity) == 16, "halfedge record is four int32");
static_assert(sizeof(SurfaceMesh::FaceConnectivity) == 4, "face halfedge is one int32");
static_assert(sizeof(Vec<3, float>) == 12, "position is three float32");

// The vector must already have its final length, because its size alone decides how many bytes are
// taken from the file.
template <class T> bool read_block(InputFile &in, std::vector<T> &values) {
    return in.read_block(values.data(), values.size() * sizeof(T));
}

// Precondition: count is at most values.size(). The stream state is sticky, so a failure of an
// earlier write to the same stream shows up here too.
template <class T> bool write_block(std::ostream &out, const std::vector<T> &values, std::size_t count) {
    out.write(reinterpret_cast<const char *>(values.data()), static_cast<std::streamsize>(count * sizeof(T)));
    return static_cast<bool>(out);
}

// The first `count` positions, each plus `offset` in double and rounded to float, in blocks.
bool write_shifted_points(std::ostream &out, const std::vector<Vec<3, float>> &points, std::size_t count,
                          const Vec3d &offset) {
    // A block is 16384 positions, or 196608 bytes, so the extra memory stays bounded however large
    // the mesh is. With count = 40000 the loop writes 16384, 16384 and 7232 positions.
    constexpr std::size_t block = 1 << 14;
    std::vector<Vec<3, float>> shifted;
    shifted.reserve(std::min(count, block));
    for (std::size_t first = 0; first < count; first += block) {
        shifted.clear();
        for (std::size_t i = first; i < std::min(count, first + block); ++i)
            shifted.emplace_back(static_cast<float>(static_cast<double>(points[i].x) + offset.x),
                                 static_cast<float>(static_cast<double>(points[i].y) + offset.y),
                                 static_cast<float>(static_cast<double>(points[i].z) + offset.z));
        if (!write_block(out, shifted, shifted.size()))
            return false;
    }
    return true;
}

// Rejects -1 like any other negative index; a caller that accepts -1 as "none" has to test for it
// separately.
bool in_range(int idx, std::size_t count) {
    return idx >= 0 && static_cast<std::size_t>(idx) < count;
}

// Empty when the connectivity is usable: indices in range, next and prev inverse to each other
// (so every loop and every ring closes), one face per loop, and source(h) well defined.
std::string check_connectivity(const SurfaceMeshBinary &data) {
    const std::size_t nv = data.vertices.size();
    const std::size_t nh = data.halfedges.size();
    const std::size_t nf = data.faces.size();
    std::ostringstream why;
    // The ranges are checked in a pass of their own, because the next pass follows next and prev
    // to other records and indexes the array with them unchecked.
    for (std::size_t i = 0; i < nh; ++i) {
        const SurfaceMesh::HalfedgeConnectivity &r = data.halfedges[i];
        // A face of -1 is accepted, since a border halfedge has no face; vertex, next and prev
        // must be real elements.
        if (!in_range(r.vertex.idx(), nv) || !in_range(r.next.idx(), nh) || !in_range(r.prev.idx(), nh) ||
            (r.face.idx() != -1 && !in_range(r.face.idx(), nf))) {
            why << "halfedge " << i << " holds an index out of range";
            return why.str();
        }
    }
    for (std::size_t i = 0; i < nh; ++i) {
        const SurfaceMesh::HalfedgeConnectivity &r = data.halfedges[i];
        const SurfaceMesh::HalfedgeConnectivity &prev = data.halfedges[static_cast<std::size_t>(r.prev.idx())];
        const SurfaceMesh::HalfedgeConnectivity &next = data.halfedges[static_cast<std::size_t>(r.next.idx())];
        // Opposite halfedges are neighbours in the array, so flipping the lowest bit finds the
        // partner: 6 ^ 1 is 7 and 7 ^ 1 is 6. There are two halfedges per edge, so the array
        // length is even and the partner is in range.
        const SurfaceMesh::HalfedgeConnectivity &opposite = data.halfedges[i ^ 1];
        // When prev.next leads back to i for every i, no two halfedges share a prev, so prev is a
        // permutation and next is its inverse. The last test demands that the previous halfedge
        // ends where this one starts, which is the target of its opposite.
        if (prev.next.idx() != static_cast<int>(i) || next.face != r.face || prev.vertex != opposite.vertex) {
            why << "halfedge " << i << " is not linked consistently";
            return why.str();
        }
    }
    for (std::size_t i = 0; i < nv; ++i) {
        const Halfedge h = data.vertices[i].halfedge;
        if (h.idx() == -1)
            continue;
        // The stored halfedge must leave vertex i, which holds when its opposite points to i. The
        // range test comes first because it guards the array access.
        if (!in_range(h.idx(), nh) ||
            data.halfedges[static_cast<std::size_t>(h.idx()) ^ 1].vertex.idx() != static_cast<int>(i)) {
            why << "vertex " << i << " has a bad out halfedge";
            return why.str();
        }
    }
    for (std::size_t i = 0; i < nf; ++i) {
        const Halfedge h = data.faces[i].halfedge;
        // Unlike a vertex, a face may not hold -1, because its loop is walked from this halfedge.
        if (!in_range(h.idx(), nh) ||
            data.halfedges[static_cast<std::size_t>(h.idx())].face.idx() != static_cast<int>(i)) {
            why << "face " << i << " has a bad halfedge";
            return why.str();
        }
    }
    return std::string();
}

} // namespace

// When the file cannot be opened, error is left untouched. After malformed, data may be partly
// filled, so use it only when the result is ok.
BinaryStatus read_surface_mesh_binary(const std::string &file_name, SurfaceMeshBinary &data, std::string &error) {
    InputFile in(file_name);
    if (!in.is_open())
        return BinaryStatus::cannot_open;

    const std::int64_t file_size = static_cast<std::int64_t>(in.size());
    std::int32_t counts[3] = {0, 0, 0};
    if (file_size < 12 || !in.read_block(counts, sizeof(counts))) {
        error = "file too short for the 12-byte header";
        return BinaryStatus::malformed;
    }
    // Widened to 64 bits so that the size formula below cannot overflow for any 32-bit counts.
    const std::int64_t nv = counts[0], ne = counts[1], nf = counts[2];
    std::ostringstream why;
    // Halfedge indices are int32 and each edge has two halfedges, so ne may be at most 1073741823.
    if (nv < 0 || ne < 0 || nf < 0 || ne > std::numeric_limits<std::int32_t>::max() / 2) {
        why << "header declares invalid counts (" << nv << " vertices, " << ne << " edges, " << nf << " faces)";
        error = why.str();
        return BinaryStatus::malformed;
    }
    // 13 is the 12-byte header plus the flag byte; a vertex takes 4 + 12 bytes, an edge two
    // records of 16, a face 4. A single triangle (3 vertices, 3 edges, 1 face) gives 13 + 48 + 96
    // + 4 = 161 bytes, or 197 with colours.
    const std::int64_t without_colors = 13 + 16 * nv + 32 * ne + 4 * nf;
    // This has to precede the assign calls, or a tiny file declaring huge counts would cause a
    // huge allocation.
    if (without_colors > file_size) {
        why << "header declares " << nv << " vertices, " << ne << " edges and " << nf << " faces (" << without_colors
            << " bytes), file holds " << file_size;
        error = why.str();
        return BinaryStatus::malformed;
    }

    try {
        data.vertices.assign(static_cast<std::size_t>(nv), SurfaceMesh::VertexConnectivity());
        data.halfedges.assign(static_cast<std::size_t>(2 * ne), SurfaceMesh::HalfedgeConnectivity());
        data.faces.assign(static_cast<std::size_t>(nf), SurfaceMesh::FaceConnectivity());
        data.points.assign(static_cast<std::size_t>(nv), Vec<3, float>());
        data.colors.clear();
    } catch (const std::bad_alloc &) {
        error = "not enough memory for the declared element counts";
        return BinaryStatus::malformed;
    }

    char flag = 0;
    if (!read_block(in, data.vertices) || !read_block(in, data.halfedges) || !read_block(in, data.faces) ||
        !read_block(in, data.points) || !in.read_block(&flag, 1)) {
        error = "file ends early";
        return BinaryStatus::malformed;
    }
    data.has_colors = flag != 0;
    // Only the flag byte tells whether colours follow, so the exact length can be tested no
    // earlier than here. Trailing bytes are rejected as well as missing ones.
    const std::int64_t expected = without_colors + (data.has_colors ? 12 * nv : 0);
    if (expected != file_size) {
        why << "file holds " << file_size << " bytes, its counts call for " << expected;
        error = why.str();
        return BinaryStatus::malformed;
    }
    if (data.has_colors) {
        data.colors.assign(static_cast<std::size_t>(nv), Vec<3, float>());
        if (!read_block(in, data.colors)) {
            error = "file ends early";
            return BinaryStatus::malformed;
        }
    }

    error = check_connectivity(data);
    return error.empty() ? BinaryStatus::ok : BinaryStatus::malformed;
}

// The arrays are swapped, not copied, so data holds the mesh's former arrays afterwards. All
// handles are obtained before the resize: on a type clash the element counts are unchanged, though
// missing properties may already have been added.
bool install_surface_mesh_binary(SurfaceMeshBinary &data, SurfaceMesh &mesh) {
    auto vconn = mesh.vertex_property<SurfaceMesh::VertexConnectivity>("v:connectivity");
    auto hconn = mesh.halfedge_property<SurfaceMesh::HalfedgeConnectivity>("h:connectivity");
    auto fconn = mesh.face_property<SurfaceMesh::FaceConnectivity>("f:connectivity");
    auto points = tq::property(mesh, prop::point, Vec<3, float>(0.0f, 0.0f, 0.0f));
    SurfaceMesh::VertexProperty<Vec<3, float>> colors;
    if (data.has_colors)
        colors = property(mesh, prop::color, Vec<3, float>(0.0f, 0.0f, 0.0f));
    if (!vconn || !hconn || !fconn || !points || (data.has_colors && !colors))
        return false;

    // Resizing comes before the swaps so that the mesh's counts and its other property arrays
    // agree with the lengths of the arrays swapped in.
    mesh.resize(static_cast<unsigned int>(data.vertices.size()), static_cast<unsigned int>(data.halfedges.size() / 2),
                static_cast<unsigned int>(data.faces.size()));
    vconn.vector().swap(data.vertices);
    hconn.vector().swap(data.halfedges);
    fconn.vector().swap(data.faces);
    points.vector().swap(data.points);
    if (data.has_colors)
        colors.vector().swap(data.colors);
    return true;
}

BinaryStatus write_surface_mesh_binary(const std::string &file_name, const SurfaceMesh &mesh, std::string &error,
                                       const Vec3d *offset) {
    // Removed elements would leave gaps in the dumped arrays, and the const mesh cannot be
    // compacted in place. The recursion is one level deep, since the copy has no garbage left.
    if (mesh.has_garbage()) {
        SurfaceMesh compact;
        compact = mesh;
        compact.collect_garbage();
        return write_surface_mesh_binary(file_name, compact, error, offset);
    }

    const auto vconn = mesh.get_vertex_property<SurfaceMesh::VertexConnectivity>("v:connectivity");
    const auto hconn = mesh.get_halfedge_property<SurfaceMesh::HalfedgeConnectivity>("h:connectivity");
    const auto fconn = mesh.get_face_property<SurfaceMesh::FaceConnectivity>("f:connectivity");
    const auto points = get_property(mesh, prop::point);
    const auto colors = get_property(mesh, prop::color);
    if (!vconn || !hconn || !fconn || !points) {
        error = "mesh lacks a standard property";
        return BinaryStatus::write_failed;
    }

    ReplacingFile file(file_name, true);
    if (!file.is_open())
        return BinaryStatus::cannot_open;
    std::ostream &out = file.stream();
    const std::int32_t counts[3] = {static_cast<std::int32_t>(mesh.n_vertices()),
                                    static_cast<std::int32_t>(mesh.n_edges()),
                                    static_cast<std::int32_t>(mesh.n_faces())};
    const std::size_t nv = mesh.n_vertices();
    const char flag = colors ? 1 : 0;
    out.write(reinterpret_cast<const char *>(counts), sizeof(counts));
    // The order of these terms is the file layout, and the chain stops at the first failed write.
    bool ok =
        static_cast<bool>(out) && write_block(out, vconn.vector(), nv) &&
        write_block(out, hconn.vector(), mesh.n_halfedges()) && write_block(out, fconn.vector(), mesh.n_faces()) &&
        (offset ? write_shifted_points(out, points.vector(), nv, *offset) : write_block(out, points.vector(), nv)) &&
        static_cast<bool>(out.put(flag));
    if (ok && colors)
        ok = write_block(out, colors.vector(), nv);
    // commit() is reached only when every write succeeded, so a failed write does not replace the
    // target.
    if (!ok || !file.commit()) {
        error = "writing failed (disk full, or the target cannot be replaced)";
        return BinaryStatus::write_failed;
    }
    return BinaryStatus::ok;
}

} // namespace internal

// A mesh without faces is refused before the file is touched; write_surface_mesh_binary() itself
// has no such rule.
bool SurfaceMesh::write(const std::string &file_name) const {
    if (n_faces() == 0) {
        LOG(ERROR) << "Empty mesh";
        return false;
    }
    std::string error;
    const internal::BinaryStatus status = internal::write_surface_mesh_binary(file_name, *this, error);
    // The writer sets no error text for this status, so it needs a message of its own.
    if (status == internal::BinaryStatus::cannot_open) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    if (status != internal::BinaryStatus::ok) {
        LOG(ERROR) << "SurfaceMesh::write: " << file_name << ": " << error;
        return false;
    }
    return true;
}

// The old content is dropped first, so a failed read leaves an empty mesh. A well-formed file
// without faces is installed, yet the result is false.
bool SurfaceMesh::read(const std::string &file_name) {
    clear();
    internal::SurfaceMeshBinary data;
    std::string error;
    const internal::BinaryStatus status = internal::read_surface_mesh_binary(file_name, data, error);
    if (status == internal::BinaryStatus::cannot_open) {
        LOG(ERROR) << "could not open file: " << file_name;
        return false;
    }
    if (status != internal::BinaryStatus::ok) {
        LOG(ERROR) << "SurfaceMesh::read: " << file_name << ": " << error;
        return false;
    }
    if (!internal::install_surface_mesh_binary(data, *this)) {
        LOG(ERROR) << "SurfaceMesh::read: " << file_name << ": a standard property has another value type";
        clear();
        return false;
    }
    return n_faces() > 0;
}

} // namespace tq
