/*
 * Reads meshes made of keyword sections and writes tetrahedral ones. MeshReader::read checks the
 * version header and then hands each section to its own method until "End" or the end of the file.
 * read_vertices adds vertices to the mesh and fills map_, which read_cells uses to turn file
 * numbers into mesh vertices, so a "Vertices" section has to precede the cells that use it. Other
 * sections are stepped over and named in one closing warning. save_mesh writes vertices, triangles
 * and tetrahedra with the 1-based numbers and trailing reference number that the reader expects.
 */
#include <tavmar/fileio/poly_mesh_io_mesh.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <sstream>
#include <vector>

#include <tavmar/core/poly_mesh.h>
#include <tavmar/fileio/poly_mesh_io_text.h>
#include <tavmar/fileio/translation.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/progress.h>
#include <tavmar/util/replacing_file.h>

namespace tq {
namespace io {

namespace {

constexpr std::int64_t max_count = 1000000000;
// Progress is reported once per this many entries.
constexpr std::size_t progress_stride = 4096;

// Comments, blank lines and lines that begin with a space are not read.
bool is_skipped(const std::string &line) {
    return line.empty() || line[0] == '#' || line[0] == ' ' || line[0] == '\r' || line[0] == '\n';
}

// The whitespace-separated words of a line, at most `n`.
std::vector<std::string> first_words(const std::string &line, std::size_t n) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (words.size() < n) {
        // The cast matters: std::isspace is undefined for a negative char, which bytes above 127
        // can be.
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i == line.size())
            break;
        const std::size_t begin = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        words.push_back(line.substr(begin, i - begin));
    }
    return words;
}

// A number at the start of the word, as a scanf conversion takes it.
template <typename T> bool parse_leading(const std::string &word, T &value) {
    // Text after the number is ignored, so "12abc" gives 12.
    return parse_number_prefix(word.data(), word.data() + word.size(), value) != nullptr;
}

std::string without_line_end(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

std::string join(const std::set<std::string> &words) {
    // A size above 1 means a word already follows the bracket, so {Edges, Triangles} becomes
    // "[Edges, Triangles]".
    std::string out = "[";
    for (const std::string &word : words)
        out += (out.size() > 1 ? ", " : "") + word;
    return out + "]";
}

class MeshReader {
public:
    MeshReader(const std::string &file_name, PolyMesh *mesh)
        : file_name_(file_name), in_(file_name), mesh_(mesh), progress_(static_cast<std::size_t>(in_.size()), true) {}

    bool is_open() const { return in_.is_open(); }

    bool read() {
        std::string line;
        if (!next_line(line))
            return fail("First word should be MeshVersionFormatted instead of ");
        const std::vector<std::string> words = first_words(line, 1);
        const std::string first = words.empty() ? std::string() : words[0];
        if (first != "MeshVersionFormatted")
            return fail("First word should be MeshVersionFormatted instead of " + first);
        // The version may share the keyword's line or be the next word after it. It is checked but
        // not used further, as versions 1 and 2 are read alike.
        std::int64_t version = 0;
        if (!read_number(line, version))
            return fail("Wrong file format or file corrupted: could not parse version");
        if (version != 1 && version != 2)
            return fail("second word should be 1 or 2 instead of " + std::to_string(version));

        while (next_line(line)) {
            const std::vector<std::string> keyword = first_words(line, 1);
            // A line of tabs gets past is_skipped but holds no word, and keyword[0] would then be
            // out of range.
            if (keyword.empty())
                continue;
            bool ok = true;
            if (keyword[0] == "End")
                break;
            if (keyword[0] == "Dimension")
                ok = read_dimension(line);
            else if (keyword[0] == "Vertices")
                ok = read_vertices(line);
            else if (keyword[0] == "Tetrahedra")
                ok = read_cells(line, 4, "tetrahedra");
            else if (keyword[0] == "Hexahedra")
                ok = read_cells(line, 8, "hexahedra");
            else
                ok = skip_section(line, keyword[0]);
            if (!ok)
                return false;
        }
        // The set lists a keyword once however many sections it had. Files from save_mesh end up
        // here too, because of their "Triangles" section.
        if (!ignored_.empty())
            LOG(WARNING) << "Current implementation handles 'Vertices', 'Tetrahedra', and 'Hexahedra'. "
                         << "The following elements/properties have been ignored: " << join(ignored_);
        return true;
    }

private:
    bool fail(const std::string &message) {
        LOG(ERROR) << message;
        return false;
    }

    // The next line that is not skipped.
    bool next_line(std::string &line) {
        while (in_.next_line(line))
            if (!is_skipped(line))
                return true;
        return false;
    }

    // The number on the keyword's line, else the next word of the file.
    bool read_number(const std::string &line, std::int64_t &value) {
        // "Vertices 8" yields 8 from the line itself; for "Vertices" alone, the count is the next
        // word in the file.
        const std::vector<std::string> words = first_words(line, 2);
        if (words.size() == 2 && parse_leading(words[1], value))
            return true;
        std::string token;
        return in_.next_token(token) && parse_leading(token, value);
    }

    // A count of at most 10^9 whose entries of at least `min_entry_bytes` each fit in the rest of the file.
    bool read_count(const std::string &line, std::int64_t min_entry_bytes, const std::string &what,
                    std::int64_t &count) {
        // The bound also keeps the product below small: 10^9 entries of 18 bytes are far within 64
        // bits.
        if (!read_number(line, count) || count < 0 || count > max_count)
            return fail("Expecting number of " + what + " should be less than 10^9...");
        // The last entry may lack its separator.
        if (count * min_entry_bytes > in_.remaining() + 1) {
            std::ostringstream message;
            message << "load_mesh: " << file_name_ << ": " << count << " " << what << " declared, the file holds "
                    << in_.remaining() << " more bytes";
            return fail(message.str());
        }
        return true;
    }

    // The counter runs across all sections, so many short ones still add up to a progress report.
    void entry_read() {
        if (++entries_ % progress_stride == 0)
            progress_.notify(static_cast<std::size_t>(in_.position()));
    }

    bool read_dimension(const std::string &line) {
        std::int64_t dimension = 0;
        if (!read_number(line, dimension))
            return fail("Wrong file format or file corrupted: Dimension must be 3");
        if (dimension != 3)
            return fail("Only Dimension 3 supported instead of " + std::to_string(dimension));
        return true;
    }

    bool read_vertices(const std::string &line) {
        std::int64_t count = 0;
        if (!read_count(line, 8, "vertices", count)) // "x y z r" and separators
            return false;
        LOG(INFO) << "Reading " << count << " vertices...";
        // map_ is needed because file numbers restart at 1 in each "Vertices" section while the
        // mesh keeps the vertices of earlier ones. The -1 entries are overwritten below, or the
        // load fails.
        map_.assign(static_cast<std::size_t>(count), -1);
        std::string token;
        for (std::int64_t i = 0; i < count; ++i) {
            Vec3d p;
            int ref = 0;
            for (int k = 0; k < 3; ++k)
                if (!in_.next_token(token) || !internal::parse_double(token, p[static_cast<std::size_t>(k)]))
                    return fail("Expecting vertex position...");
            // The reference number has to be present and readable, but its value is dropped.
            if (!in_.next_token(token) || !internal::parse_int(token, ref))
                return fail("Expecting vertex position...");
            // translation_ belongs to the reader and not to this call, so a further "Vertices"
            // section continues with the state left by the first.
            if (translation_.take(p) == internal::Reference::unusable) {
                internal::log_unusable_reference("load_mesh", file_name_, p);
                return false;
            }
            const Vec3f stored = translation_.store(p);
            // Unlike a point in a cloud, a vertex cannot simply be left out: cells name vertices
            // by number and would lose a corner.
            if (!internal::is_finite(stored)) {
                internal::log_unstorable_vertex("load_mesh", file_name_, static_cast<std::size_t>(i), p);
                return false;
            }
            map_[static_cast<std::size_t>(i)] = mesh_->add_vertex(stored).idx();
            entry_read();
        }
        // The flag keeps a second "Vertices" section from recording the translation again.
        if (translation_.active() && !translation_recorded_) {
            translation_.record(mesh_);
            translation_recorded_ = true;
        }
        return true;
    }

    bool read_cells(const std::string &line, std::size_t corners, const std::string &what) {
        std::int64_t count = 0;
        // Each of the corners + 1 numbers takes at least a digit and a separator: 10 bytes for a
        // tetrahedron, 18 for a hexahedron.
        if (!read_count(line, 2 * static_cast<std::int64_t>(corners + 1), what, count))
            return false;
        LOG(INFO) << "Reading " << count << " " << what << "...";
        const std::string unreadable = "Expecting " + what + " indices...";
        std::vector<PolyMesh::Vertex> v(corners);
        std::string token;
        for (std::int64_t i = 0; i < count; ++i) {
            // Runs once more than there are corners to consume the reference number: "1 2 3 4 1"
            // is a tetrahedron on vertices 1 to 4.
            for (std::size_t k = 0; k <= corners; ++k) {
                int index = 0;
                if (!in_.next_token(token) || !internal::parse_int(token, index))
                    return fail(unreadable);
                if (k == corners)
                    break; // the reference number
                // File numbers start at 1, so 0 is refused. Before any "Vertices" section map_ is
                // empty and no number passes.
                if (index < 1 || static_cast<std::size_t>(index) > map_.size()) {
                    std::ostringstream message;
                    message << "load_mesh: " << file_name_ << ": " << what << " " << i << " uses vertex " << index
                            << ", outside 1.." << map_.size();
                    return fail(message.str());
                }
                v[k] = PolyMesh::Vertex(map_[static_cast<std::size_t>(index - 1)]);
            }
            // A copy is sorted because the order in `v` defines the cell. Equal vertices become
            // neighbours: 5 7 5 9 sorts to 5 5 7 9, and the cell is refused.
            std::vector<PolyMesh::Vertex> sorted = v;
            std::sort(sorted.begin(), sorted.end());
            if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
                std::ostringstream message;
                message << "load_mesh: " << file_name_ << ": " << what << " " << i << " repeats a vertex";
                return fail(message.str());
            }
            // read() passes only 4 or 8 corners, so the other branch is a hexahedron and v has the
            // eight entries it uses.
            if (corners == 4)
                mesh_->add_tetra(v[0], v[1], v[2], v[3]);
            else
                mesh_->add_hexa(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
            entry_read();
        }
        return true;
    }

    // Goes by lines, not words, because the number of words per entry is unknown for these
    // sections. Each entry must begin with a number, so a count larger than the section runs into
    // the next keyword and fails there.
    bool skip_section(const std::string &line, const std::string &keyword) {
        ignored_.insert(keyword);
        std::int64_t count = 0;
        if (!read_number(line, count) || count > max_count)
            return fail("Expecting number of entry should be less than 10^9...");
        std::string entry = line;
        for (std::int64_t i = 0; i < count; ++i) {
            double number = 0;
            const bool got = next_line(entry);
            const std::vector<std::string> words = first_words(entry, 1);
            if (!got || words.empty() || !parse_leading(words[0], number))
                return fail("Incorrect file format. Line content: " + without_line_end(entry));
            entry_read();
        }
        return true;
    }

    const std::string file_name_;
    // Members are initialised in the order declared, so in_ must stay above progress_, whose total
    // comes from in_.size().
    internal::TextFileReader in_;
    PolyMesh *mesh_;
    ProgressLogger progress_;
    internal::PointTranslation translation_;
    bool translation_recorded_ = false;
    std::vector<int> map_; // 0-based entry of the latest "Vertices" section -> mesh vertex
    std::set<std::string> ignored_;
    std::size_t entries_ = 0;
};

// The fourth corner of a tetrahedral cell, followed by its first half-face's loop; false when the cell
// has no such corner.
bool tetra_corners(const PolyMesh *mesh, PolyMesh::Cell cell, int corners[4]) {
    const std::vector<PolyMesh::HalfFace> &half_faces = mesh->half_faces(cell);
    if (half_faces.size() < 2)
        return false;
    const std::vector<PolyMesh::Vertex> &loop = mesh->vertices(half_faces[0]);
    if (loop.size() != 3)
        return false;
    // Two faces of a tetrahedron share an edge, so one vertex of the second is missing from the
    // first, and that is the opposite corner. With loops (1, 2, 3) and (2, 1, 0) the result is 0,
    // 1, 2, 3. Keeping the first loop's order carries its orientation into the file.
    for (const PolyMesh::Vertex &v : mesh->vertices(half_faces[1])) {
        if (std::find(loop.begin(), loop.end(), v) == loop.end()) {
            corners[0] = v.idx();
            for (int k = 0; k < 3; ++k)
                corners[k + 1] = loop[static_cast<std::size_t>(k)].idx();
            return true;
        }
    }
    return false;
}

} // namespace

bool load_mesh(const std::string &file_name, PolyMesh *mesh) {
    return internal::load_with<MeshReader>("load_mesh", file_name, mesh);
}

bool save_mesh(const std::string &file_name, const PolyMesh *mesh) {
    if (!internal::check_savable(mesh))
        return false;
    // tetra_corners and the "Tetrahedra" section can express only four-cornered cells, so other
    // meshes are turned away before the output file is opened.
    if (!mesh->is_tetraheral_mesh()) {
        LOG(ERROR) << "Polyhedral mesh is not a tetrahedra (only tetrahedra can be saved in mesh format for "
                      "thethe current implementation)";
        return false;
    }
    ReplacingFile file(file_name, false);
    if (!file.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    std::ostream &out = file.stream();
    out.precision(17); // as "%.17g": absolute coordinates read back exactly
    out << "MeshVersionFormatted 1\n"
        << "Dimension 3\n"
        << "Vertices\n"
        << mesh->n_vertices() << "\n";
    // One step is counted per line of vertex, face or cell data. The cast makes the sum run in
    // size_t, where it does not wrap as unsigned int could.
    ProgressLogger progress(static_cast<std::size_t>(mesh->n_vertices()) + mesh->n_faces() + mesh->n_cells(), true);

    const Vec3d offset = internal::stored_translation(*mesh);
    // The offset restores absolute positions. The closing 1 on each line is the reference number
    // that read_vertices insists on.
    for (const Vec3f &p : mesh->points()) {
        out << p.x + offset.x << " " << p.y + offset.y << " " << p.z + offset.z << " 1\n";
        progress.next();
    }

    out << "Triangles\n" << mesh->n_faces() << "\n";
    for (unsigned int f = 0; f < mesh->n_faces(); ++f) {
        // Half-face 0 stands for the whole face, so a face shared by two cells is written once.
        // Adding 1 turns the mesh's 0-based indices into file numbers.
        for (const PolyMesh::Vertex &v : mesh->vertices(mesh->half_face(PolyMesh::Face(static_cast<int>(f)), 0)))
            out << v.idx() + 1 << " ";
        out << "1\n";
        progress.next();
    }

    out << "Tetrahedra\n" << mesh->n_cells() << "\n";
    for (unsigned int c = 0; c < mesh->n_cells(); ++c) {
        int corners[4];
        // Returning here skips the commit, so the lines already written do not replace the target.
        if (!tetra_corners(mesh, PolyMesh::Cell(static_cast<int>(c)), corners)) {
            LOG(ERROR) << "save_mesh: " << file_name << ": cell " << c << " is not a tetrahedron";
            return false;
        }
        out << corners[0] + 1 << " " << corners[1] + 1 << " " << corners[2] + 1 << " " << corners[3] + 1 << " 1\n";
        progress.next();
    }

    if (!file.commit()) {
        LOG(ERROR) << "save_mesh: " << file_name << ": writing failed";
        return false;
    }
    return true;
}

} // namespace io
} // namespace tq
