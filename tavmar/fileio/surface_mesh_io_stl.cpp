/*
 * Reads binary and ASCII STL into a mesh with shared vertices and writes triangle meshes as ASCII
 * STL. STL repeats the coordinates of a corner in each facet that uses it, so both readers pass
 * their facets through one FacetWelder, which maps equal positions to one vertex and hands the
 * triangle to the builder. load_stl chooses the reader from the first bytes and the file size, and
 * clears the mesh before reading. Saving streams the facets into a replacing file that has to be
 * committed at the end.
 */
#include <tavmar/fileio/surface_mesh_io_stl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <string_view>
#include <vector>

#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/core/surface_mesh_builder.h>
#include <tavmar/fileio/binary_io.h>
#include <tavmar/fileio/ply_reader_writer.h>
#include <tavmar/fileio/surface_mesh_io_common.h>
#include <tavmar/fileio/translation.h>
#include <tavmar/util/input_file.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/replacing_file.h>

namespace tq {
namespace io {

// The smallest positive normal float, about 1.2e-38, makes the comparison exact for ordinary
// coordinates: 1.0 and the next float differ by about 1.2e-7 and stay separate vertices.
CompareVec::CompareVec() : tolerance_(std::numeric_limits<float>::min()) {}

// Orders by x, then y, then z, moving on when a coordinate ties: (1, 2, 3) comes before (1, 2, 4)
// by z alone. A NaN would tie with everything and break the ordering the map needs, which is why
// FacetWelder::add drops such facets first.
bool CompareVec::operator()(const Vec<3, float> &a, const Vec<3, float> &b) const {
    if (std::fabs(a[0] - b[0]) > tolerance_)
        return a[0] < b[0] - tolerance_;
    if (std::fabs(a[1] - b[1]) > tolerance_)
        return a[1] < b[1] - tolerance_;
    return a[2] < b[2] - tolerance_;
}

template <> void read<unsigned int>(FILE *in, unsigned int &value) {
    static_assert(sizeof(unsigned int) == 4, "a 4-byte count");
    [[maybe_unused]] const std::size_t got = std::fread(&value, sizeof(value), 1, in);
}

template <> void read<Vec<3, float>>(FILE *in, Vec<3, float> &value) {
    static_assert(sizeof(Vec<3, float>) == 12, "three packed floats");
    [[maybe_unused]] const std::size_t got = std::fread(value.data(), sizeof(float), 3, in);
}

namespace {

using Vertex = SurfaceMesh::Vertex;

// The 80-byte header and the 4-byte facet count.
constexpr std::uint64_t kHeaderBytes = 84;
// A normal of 12 bytes, three corners of 12 bytes each and 2 attribute bytes.
constexpr std::uint64_t kFacetBytes = 50;

// Welds facet corners into shared vertices and hands the facets to the builder.
class FacetWelder {
public:
    FacetWelder(SurfaceMeshBuilder &builder, const std::string &file_name)
        : builder_(builder), file_name_(file_name), corners_(3) {}

    void add(const Vec<3, float> (&points)[3]) {
        // All three corners are checked before the first is added, so a dropped facet leaves no
        // stray vertices behind.
        for (const Vec<3, float> &p : points) {
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
                LOG_FIRST_N(3, WARNING, "load_stl: " << file_name_ << ": facet with a non-finite corner dropped. ");
                return;
            }
        }
        for (int k = 0; k < 3; ++k) {
            // lower_bound finds the first key not less than the point. If the point is not less
            // than that key either, the two are equal and the vertex is reused; otherwise the same
            // iterator is the right insertion hint and saves a second search.
            const auto found = vertices_.lower_bound(points[k]);
            if (found != vertices_.end() && !vertices_.key_comp()(points[k], found->first)) {
                corners_[static_cast<std::size_t>(k)] = found->second;
            } else {
                const Vertex v = builder_.add_vertex(points[k]);
                vertices_.emplace_hint(found, points[k], v);
                corners_[static_cast<std::size_t>(k)] = v;
            }
        }
        // A facet with two corners welded together has no area and gives no face. Corners A, A, B
        // still leave the vertices A and B in the mesh.
        if (corners_[0] != corners_[1] && corners_[1] != corners_[2] && corners_[0] != corners_[2])
            builder_.add_face(corners_);
    }

private:
    SurfaceMeshBuilder &builder_;
    // A reference, so the caller's string must outlive the welder.
    const std::string &file_name_;
    std::map<Vec<3, float>, Vertex, CompareVec> vertices_;
    // Reused for each facet to avoid an allocation per triangle.
    std::vector<Vertex> corners_;
};

// Reads facets up to the count the header declares or the end of the data, whichever comes first.
bool read_binary(InputFile &in, const std::string &file_name, FacetWelder &welder) {
    const std::uint64_t file_size = in.size();
    if (file_size < kHeaderBytes) {
        LOG(ERROR) << "load_stl: " << file_name << ": " << file_size
                   << " bytes are too few for the 84-byte binary header and facet count";
        return false;
    }
    std::uint32_t declared = 0;
    in.read_at(80, &declared, 4);
    internal::words_to_host(&declared, 1);
    in.seek(kHeaderBytes);
    // The division drops an incomplete facet at the end: 120 bytes after the header hold 2 facets,
    // and the last 20 bytes are not read.
    const std::uint64_t available = (file_size - kHeaderBytes) / kFacetBytes;
    if (declared > available)
        LOG(WARNING) << "load_stl: " << file_name << ": header declares " << declared << " facets, file holds "
                     << available << "; reading those";
    const std::uint64_t count = std::min<std::uint64_t>(declared, available);

    constexpr std::uint64_t block_facets = 4096;
    std::vector<char> block(block_facets * kFacetBytes);
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t n = std::min(block_facets, count - done);
        // Facets from earlier blocks have already gone to the builder and stay in the mesh when
        // this fails.
        if (!in.read_block(block.data(), static_cast<std::size_t>(n * kFacetBytes))) {
            LOG(ERROR) << "load_stl: " << file_name << ": read error after " << done << " facets";
            return false;
        }
        for (std::uint64_t i = 0; i < n; ++i) {
            float values[9];
            // The 12 skipped bytes are the facet normal, which is not used. Records of 50 bytes
            // put the second facet's corners at byte 62, which is not a multiple of 4, so the
            // floats are copied out instead of being read in place.
            std::memcpy(values, block.data() + i * kFacetBytes + 12, sizeof(values));
            internal::words_to_host(values, 9);
            const Vec<3, float> corners[3] = {Vec<3, float>(values[0], values[1], values[2]),
                                              Vec<3, float>(values[3], values[4], values[5]),
                                              Vec<3, float>(values[6], values[7], values[8])};
            welder.add(corners);
        }
        done += n;
    }
    return true;
}

std::size_t skip_blanks(std::string_view line, std::size_t pos) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r' || line[pos] == '\n' ||
                                 line[pos] == '\v' || line[pos] == '\f'))
        ++pos;
    return pos;
}

// "%f %f %f" from six characters after the first non-blank: values that do not parse keep what
// they held (the previous corner's).
void parse_corner(std::string_view line, Vec<3, float> &p) {
    // Six is the length of the word "vertex", which is skipped without being compared. After
    // "vertex 1 2" x and y are new and z is still the previous corner's.
    std::size_t pos = skip_blanks(line, 0) + 6;
    for (int k = 0; k < 3 && pos < line.size(); ++k) {
        pos = skip_blanks(line, pos);
        double value = 0;
        const char *next = parse_number_prefix(line.data() + pos, line.data() + line.size(), value);
        if (!next)
            return;
        p[k] = internal::narrow<float>(value);
        pos = static_cast<std::size_t>(next - line.data());
    }
}

// Three numbers in the stream's default notation (six significant digits) and a line end.
void write_vec(std::ostream &out, const Vec<3, float> &v) {
    internal::write_number(out, v[0], 6);
    out << ' ';
    internal::write_number(out, v[1], 6);
    out << ' ';
    internal::write_number(out, v[2], 6);
    out << '\n';
}

// A stored position plus the offset, in double, with 16 significant digits (survey coordinates keep their
// millimetres), and a line end.
void write_absolute(std::ostream &out, const Vec<3, float> &p, const Vec3d &offset) {
    for (int k = 0; k < 3; ++k) {
        // Adding in double keeps what a float would lose: with offset 500000 a stored 0.123 goes
        // out as about 500000.123, while the nearest float is 500000.125.
        internal::write_number(out, static_cast<double>(p[k]) + offset[k], 16);
        out << (k < 2 ? ' ' : '\n');
    }
}

// Three numbers, each the shortest text that reads back as the same float, and a line end.
void write_exact(std::ostream &out, const Vec<3, float> &v) {
    char text[32];
    for (int k = 0; k < 3; ++k) {
        const auto result = std::to_chars(text, text + sizeof(text), v[k]);
        // to_chars writes no terminating zero, so the length comes from the returned end pointer.
        out.write(text, result.ptr - text);
        out << (k < 2 ? ' ' : '\n');
    }
}

bool opens_facet(std::string_view line) {
    const std::size_t pos = skip_blanks(line, 0);
    // skip_blanks returns at most the line's length, so compare does not throw on a blank line.
    return line.compare(pos, 5, "outer") == 0 || line.compare(pos, 5, "OUTER") == 0;
}

// Waits for the line that opens a loop and takes the next three lines as corners. Other lines,
// facet normals among them, are passed over.
void read_ascii(InputFile &in, FacetWelder &welder) {
    std::string_view line;
    Vec<3, float> corners[3] = {Vec<3, float>(0, 0, 0), Vec<3, float>(0, 0, 0), Vec<3, float>(0, 0, 0)};
    Vec<3, float> last(0, 0, 0);
    while (in.read_line(line)) {
        if (!opens_facet(line))
            continue;
        int read = 0;
        for (; read < 3 && in.read_line(line); ++read) {
            parse_corner(line, last);
            corners[read] = last;
        }
        if (read < 3)
            return; // the file ends inside the facet
        welder.add(corners);
    }
}

} // namespace

bool load_stl(const std::string &file_name, SurfaceMesh *mesh) {
    if (!mesh) {
        LOG(ERROR) << "Null mesh pointer";
        return false;
    }
    InputFile in(file_name);
    if (!in.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    const std::uint64_t file_size = in.size();
    char head[5] = {0, 0, 0, 0, 0};
    const bool solid =
        in.read_block_at(0, head, 5) && (std::memcmp(head, "solid", 5) == 0 || std::memcmp(head, "SOLID", 5) == 0);
    bool binary = !solid;
    if (solid && file_size >= kHeaderBytes) {
        std::uint32_t declared = 0;
        in.read_at(80, &declared, 4);
        internal::words_to_host(&declared, 1);
        // A binary header may also begin with "solid", so the size decides: a file declaring 12
        // facets is binary when it has exactly 84 + 50 * 12 = 684 bytes. The product is formed in
        // 64 bits and cannot overflow.
        binary = file_size == kHeaderBytes + kFacetBytes * declared;
    }

    // The mesh is cleared once the file is open, so a file that cannot be opened leaves it as it
    // was, while a later failure does not bring the old content back.
    mesh->clear();
    SurfaceMeshBuilder builder(mesh);
    builder.begin_surface();
    bool ok = true;
    try {
        FacetWelder welder(builder, file_name);
        if (binary)
            ok = read_binary(in, file_name, welder);
        else
            read_ascii(in, welder);
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "load_stl: " << file_name << ": not enough memory";
        ok = false;
    }
    // Runs after a failed read as well, so that begin_surface is matched in either case.
    builder.end_surface(true);
    return ok && mesh->n_faces() > 0;
}

bool save_stl(const std::string &file_name, const SurfaceMesh *mesh) {
    if (!mesh) {
        LOG(ERROR) << "Null mesh pointer";
        return false;
    }
    if (!mesh->is_triangle_mesh()) {
        LOG(ERROR) << "write_stl: not a triangle mesh!";
        return false;
    }
    auto normals = get_property(*mesh, prop::face_normal);
    // Normals already on the mesh are written as they stand, without recomputing them from the
    // current positions.
    if (!normals) {
        // Kept on the mesh for later users of the face normals.
        normals = add_property(*const_cast<SurfaceMesh *>(mesh), prop::face_normal, Vec<3, float>(0, 0, 0));
        if (normals) {
            for (const SurfaceMesh::Face f : mesh->faces())
                normals[f] = mesh->compute_face_normal(f);
        }
    }

    ReplacingFile file(file_name, false);
    if (!file.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    // STL holds no offset: with a "translation" the corners go out where they lie, in double. Without one they
    // are written as exact floats: six digits would move survey coordinates by metres.
    Vec3d offset;
    const bool translated = translation_of(*mesh, offset);
    std::ostream &out = file.stream();
    out << "solid stl\n";
    for (const SurfaceMesh::Face f : mesh->faces()) {
        // If the property could not be created, each normal is computed on the spot.
        const Vec<3, float> n = normals ? normals[f] : mesh->compute_face_normal(f);
        out << "  facet normal ";
        write_vec(out, n);
        out << "    outer loop\n";
        for (const Vertex v : mesh->vertices(f)) {
            out << "      vertex ";
            if (translated)
                write_absolute(out, mesh->position(v), offset);
            else
                write_exact(out, mesh->position(v));
        }
        out << "    endloop\n";
        out << "  endfacet\n";
    }
    out << "endsolid\n";
    // Leaving before this point means the new content is not committed to the target.
    if (!file.commit()) {
        LOG(ERROR) << "save_stl: " << file_name << ": writing failed (disk full?)";
        return false;
    }
    return true;
}

} // namespace io
} // namespace tq
