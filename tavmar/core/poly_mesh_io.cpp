// Binary form of the PolyMesh connectivity records and of the whole mesh.

#include <tavmar/core/poly_mesh.h>

#include <cstdint>
#include <fstream>
#include <new>
#include <sstream>

#include <tavmar/core/mesh_binary_file.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/replacing_file.h>

namespace tq {

namespace {

// Grows the list only with handles actually read, so a hostile count cannot allocate more than the
// stream holds; a stream that ends early leaves the list short and the stream failed.
template <class T> void read_list(std::istream &input, std::vector<T> &handles) {
    // Clears first, so a record object that is read twice holds only the later list.
    handles.clear();
    // The result of read_indices can be dropped here: it is false only after a short read, which
    // has already put the stream in the failed state that read_records tests.
    internal::read_indices(input, [&handles](std::int32_t idx) { handles.emplace_back(idx); });
}

// A lone handle has no count in front, so an invalid one (-1) still takes its 4 bytes and the
// fields after it keep their place.
template <class T> void write_handle(std::ostream &output, const T &handle) {
    const std::int32_t idx = handle.idx();
    output.write(reinterpret_cast<const char *>(&idx), sizeof(idx));
}

// Keeps the field when the stream fails.
template <class T> void read_handle(std::istream &input, T &handle) {
    // Reads into a local, so a failed read cannot put a partial value in the handle; in a fresh
    // record it stays at the default -1.
    std::int32_t idx = 0;
    if (input.read(reinterpret_cast<char *>(&idx), sizeof(idx)))
        handle = T(idx);
}

// True when each index lies in 0 to count - 1: with count 4, index 3 passes while 4 and -1 fail.
// An empty container passes, even with count 0.
template <class T> bool all_in(const T &handles, std::uint64_t count) {
    for (const auto &h : handles) {
        if (h.idx() < 0 || static_cast<std::uint64_t>(h.idx()) >= count)
            return false;
    }
    return true;
}

// 64-bit so that sums and doublings of the file's 32-bit counts cannot wrap. The third field
// counts half-faces, twice the number of faces stored in the header.
struct Counts {
    std::uint64_t vertices, edges, half_faces, cells;
};

// Empty when every stored handle lies inside the counts (a half-face's cell may be -1).
std::string check_ranges(const std::vector<PolyMesh::VertexConnectivity> &vertices,
                         const std::vector<PolyMesh::EdgeConnectivity> &edges,
                         const std::vector<PolyMesh::HalfFaceConnectivity> &half_faces,
                         const std::vector<PolyMesh::CellConnectivity> &cells, const Counts &n) {
    std::ostringstream why;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const PolyMesh::VertexConnectivity &r = vertices[i];
        if (!all_in(r.vertices, n.vertices) || !all_in(r.edges, n.edges) || !all_in(r.half_faces, n.half_faces) ||
            !all_in(r.cells, n.cells)) {
            why << "vertex record " << i << " is malformed (an index out of range)";
            return why.str();
        }
    }
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const PolyMesh::EdgeConnectivity &r = edges[i];
        // An edge needs exactly two ends, so a list of another length is refused with the same
        // message as a bad index.
        if (r.vertices.size() != 2 || !all_in(r.vertices, n.vertices) || !all_in(r.half_faces, n.half_faces) ||
            !all_in(r.cells, n.cells)) {
            why << "edge record " << i << " is malformed (an index out of range)";
            return why.str();
        }
    }
    for (std::size_t i = 0; i < half_faces.size(); ++i) {
        const PolyMesh::HalfFaceConnectivity &r = half_faces[i];
        // Only -1 stands for "no cell", the mark of a border half-face; other negative values are
        // refused. The opposite has no such exception, since half-faces come in pairs.
        const bool cell_ok =
            r.cell.idx() == -1 || (r.cell.idx() >= 0 && static_cast<std::uint64_t>(r.cell.idx()) < n.cells);
        const bool opposite_ok = r.opposite.idx() >= 0 && static_cast<std::uint64_t>(r.opposite.idx()) < n.half_faces;
        if (!all_in(r.vertices, n.vertices) || !all_in(r.edges, n.edges) || !cell_ok || !opposite_ok) {
            why << "half-face record " << i << " is malformed (an index out of range)";
            return why.str();
        }
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const PolyMesh::CellConnectivity &r = cells[i];
        if (!all_in(r.vertices, n.vertices) || !all_in(r.edges, n.edges) || !all_in(r.half_faces, n.half_faces)) {
            why << "cell record " << i << " is malformed (an index out of range)";
            return why.str();
        }
    }
    return std::string();
}

// Expects the vector to be sized to the header's count already. The stream is tested after each
// record because read() returns nothing, and the loop stops at the first failure instead of
// walking through the remaining records.
template <class Record> bool read_records(std::istream &input, std::vector<Record> &records) {
    for (Record &record : records) {
        record.read(input);
        if (!input)
            return false;
    }
    return true;
}

// Writes records 0 to count - 1 without storing their indices: a record's position in the file is
// its handle, so the order must not change.
template <class Record, class Handle>
bool write_records(std::ostream &output, const PolyMesh::TypedProperty<Record, Handle> &records, unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) {
        records[Handle(static_cast<int>(i))].write(output);
        if (!output)
            return false;
    }
    return true;
}

} // namespace

// The four sets follow each other without tags, so read() must take them in this same order. With
// 3 vertices, 3 edges, 6 half-faces and 1 cell, a record takes 4 counts and 13 handles, 68 bytes.
void PolyMesh::VertexConnectivity::write(std::ostream &output) const {
    internal::write(output, vertices);
    internal::write(output, edges);
    internal::write(output, half_faces);
    internal::write(output, cells);
}

void PolyMesh::VertexConnectivity::read(std::istream &input) {
    internal::read(input, vertices);
    internal::read(input, edges);
    internal::read(input, half_faces);
    internal::read(input, cells);
}

void PolyMesh::EdgeConnectivity::write(std::ostream &output) const {
    internal::write_handles(output, vertices);
    internal::write(output, half_faces);
    internal::write(output, cells);
}

// The ends go through read_list, not a set, because their order matters: ends 7, 3 must not come
// back as 3, 7. A repeated end is also kept, so the length test in check_ranges sees the stored
// count.
void PolyMesh::EdgeConnectivity::read(std::istream &input) {
    read_list(input, vertices);
    internal::read(input, half_faces);
    internal::read(input, cells);
}

// The loop keeps its order, which gives the side its direction, while the edges go out ascending.
// For a triangle this is 16 bytes of vertices, 16 of edges and 8 for cell and opposite, 40 in all.
void PolyMesh::HalfFaceConnectivity::write(std::ostream &output) const {
    internal::write_handles(output, vertices);
    internal::write(output, edges);
    write_handle(output, cell);
    write_handle(output, opposite);
}

void PolyMesh::HalfFaceConnectivity::read(std::istream &input) {
    read_list(input, vertices);
    internal::read(input, edges);
    read_handle(input, cell);
    read_handle(input, opposite);
}

void PolyMesh::CellConnectivity::write(std::ostream &output) const {
    internal::write(output, vertices);
    internal::write(output, edges);
    internal::write_handles(output, half_faces);
}

// The half-faces are read as a list to preserve the order given to add_cell; the two sets before
// them are sorted anyway.
void PolyMesh::CellConnectivity::read(std::istream &input) {
    internal::read(input, vertices);
    internal::read(input, edges);
    read_list(input, half_faces);
}

bool PolyMesh::write(const std::string &file_name) const {
    // Tested before the file is opened, so an empty mesh leaves an existing target untouched.
    if (n_vertices() == 0 || n_faces() == 0 || n_cells() == 0) {
        LOG(ERROR) << "empty polyhedral mesh";
        return false;
    }
    ReplacingFile file(file_name, true);
    if (!file.is_open()) {
        LOG(ERROR) << "could not open file: " << file_name;
        return false;
    }
    std::ostream &output = file.stream();
    // The third count is faces, not half-faces; the reader doubles it to learn how many half-face
    // records follow.
    const std::uint32_t counts[4] = {n_vertices(), n_edges(), n_faces(), n_cells()};
    output.write(reinterpret_cast<const char *>(counts), sizeof(counts));
    // The && chain fixes the section order and skips the later sections once one has failed.
    bool ok = static_cast<bool>(output) && write_records(output, vconn_, n_vertices()) &&
              write_records(output, econn_, n_edges()) && write_records(output, hconn_, n_half_faces()) &&
              write_records(output, cconn_, n_cells());
    if (ok) {
        output.write(reinterpret_cast<const char *>(vpoint_.vector().data()),
                     static_cast<std::streamsize>(vpoint_.vector().size() * sizeof(Vec<3, float>)));
        ok = static_cast<bool>(output);
    }
    // commit() is reached only when everything before it succeeded, so a partly written file never
    // takes the target's place.
    if (!ok || !file.commit()) {
        LOG(ERROR) << "PolyMesh::write: " << file_name
                   << ": writing failed (disk full, or the target cannot be replaced)";
        return false;
    }
    return true;
}

bool PolyMesh::read(const std::string &file_name) {
    // Comes before opening, so even a missing file leaves the mesh empty rather than with its
    // former content.
    clear();
    std::ifstream input(file_name, std::ios::binary);
    if (!input.is_open()) {
        LOG(ERROR) << "could not open file: " << file_name;
        return false;
    }
    const auto refuse = [&file_name](const std::string &why) {
        LOG(ERROR) << "PolyMesh::read: " << file_name << ": " << why;
        return false;
    };

    const std::int64_t file_size = internal::remaining_bytes(input);
    std::uint32_t header[4] = {0, 0, 0, 0};
    // The signed size is compared before it is cast to unsigned further down; a negative size ends
    // here instead of turning into a huge one.
    if (file_size < 16 || !input.read(reinterpret_cast<char *>(header), sizeof(header)))
        return refuse("file too short for the 16-byte header");
    // Doubled in 64 bits: 0x80000000 faces would wrap to 0 half-faces in 32 bits and slip past the
    // limit below.
    const Counts n{header[0], header[1], 2 * static_cast<std::uint64_t>(header[2]), header[3]};
    // The smallest records: 4 counts per vertex, 3 per edge, 2 counts and 2 handles per half-face,
    // 3 counts per cell, then 12 bytes of position per vertex.
    const std::uint64_t least =
        16 + 16 * n.vertices + 12 * n.edges + 16 * n.half_faces + 12 * n.cells + 12 * n.vertices;
    // For 4 vertices, 6 edges, 4 faces and 1 cell the minimum is 16 + 64 + 72 + 128 + 12 + 48 =
    // 340 bytes. The upper limits exist because handles store their index as an int.
    if (least > static_cast<std::uint64_t>(file_size) || n.half_faces > 0x7fffffffu || n.vertices > 0x7fffffffu ||
        n.edges > 0x7fffffffu || n.cells > 0x7fffffffu) {
        std::ostringstream why;
        why << "header declares " << header[0] << " vertices, " << header[1] << " edges, " << header[2] << " faces and "
            << header[3] << " cells, file holds " << file_size << " bytes";
        return refuse(why.str());
    }

    std::vector<VertexConnectivity> vertices;
    std::vector<EdgeConnectivity> edges;
    std::vector<HalfFaceConnectivity> half_faces;
    std::vector<CellConnectivity> cells;
    std::vector<Vec<3, float>> positions;
    // Everything is read into local vectors, and the mesh is touched only after all checks have
    // passed. Records can take more room in memory than their smallest form in the file, so
    // allocation can fail even for counts that passed the size test.
    try {
        vertices.resize(n.vertices);
        edges.resize(n.edges);
        half_faces.resize(n.half_faces);
        cells.resize(n.cells);
        positions.resize(n.vertices);
    } catch (const std::bad_alloc &) {
        return refuse("not enough memory for the declared element counts");
    }
    if (!read_records(input, vertices) || !read_records(input, edges) || !read_records(input, half_faces) ||
        !read_records(input, cells))
        return refuse("file ends before its records do");
    input.read(reinterpret_cast<char *>(positions.data()),
               static_cast<std::streamsize>(positions.size() * sizeof(Vec<3, float>)));
    if (!input)
        return refuse("file ends before its positions do");
    // The stream is still good here, so peek() gives end of file only when the positions were the
    // last bytes.
    if (input.peek() != std::char_traits<char>::eof())
        return refuse("file holds bytes after its positions");
    const std::string why = check_ranges(vertices, edges, half_faces, cells, n);
    if (!why.empty())
        return refuse(why);

    // The containers are resized first so that their sizes, which the n_ functions report, match
    // the vectors swapped in next.
    vprops_.resize(n.vertices);
    eprops_.resize(n.edges);
    hprops_.resize(n.half_faces);
    fprops_.resize(header[2]);
    cprops_.resize(n.cells);
    vconn_.vector().swap(vertices);
    econn_.vector().swap(edges);
    hconn_.vector().swap(half_faces);
    cconn_.vector().swap(cells);
    vpoint_.vector().swap(positions);
    // A file without vertices, faces or cells that passed the checks is loaded, yet gives false
    // without an error line.
    return n.vertices > 0 && header[2] > 0 && n.cells > 0;
}

} // namespace tq
