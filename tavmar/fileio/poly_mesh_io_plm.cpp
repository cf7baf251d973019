/*
 * Reads and writes polyhedral meshes as plain text. Loading goes through internal::load_with,
 * which builds a PlmReader, checks that the file opened and calls read() once. read() takes the
 * header, then the vertices, then the cells, because face indices are checked against the vertices
 * already in the mesh. A failure is logged where it is found and passed up as false, so the first
 * bad word ends the read. Saving writes the same sequence of words back, with the stored
 * translation added to each position.
 */
#include <tavmar/fileio/poly_mesh_io_plm.h>

#include <algorithm>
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

// Holds the state of one load: the token reader, the target mesh, which it does not own, and
// word_, the buffer that next_token fills and read_int parses. It serves a single read, since the
// file position only moves forward.
class PlmReader {
public:
    PlmReader(const std::string &file_name, PolyMesh *mesh) : file_name_(file_name), in_(file_name), mesh_(mesh) {}

    bool is_open() const { return in_.is_open(); }

    bool read() {
        int vertex_count = 0, cell_count = 0;
        // Each count follows a header word, whatever that word is.
        const bool header = in_.next_token(word_) && in_.next_token(word_) && read_int(vertex_count) &&
                            in_.next_token(word_) && in_.next_token(word_) && read_int(cell_count);
        if (!header)
            return fail("cannot read the header");
        // Negative counts have to go first, since in the size test below one could offset the
        // other count. That test works in 64 bits because 6 times the vertex count can exceed int.
        // For 4 vertices and 1 cell it computes 6*4 + 2*1 = 26 and passes from 25 remaining bytes
        // upward.
        if (vertex_count < 0 || cell_count < 0)
            return fail("negative count in the header");
        // Each coordinate and each face count takes at least one character and a separator.
        if (6 * static_cast<std::int64_t>(vertex_count) + 2 * static_cast<std::int64_t>(cell_count) >
            in_.remaining() + 1)
            return fail(std::to_string(vertex_count) + " vertices and " + std::to_string(cell_count) +
                        " cells declared, the file holds " + std::to_string(in_.remaining()) + " more bytes");

        ProgressLogger progress(static_cast<std::size_t>(vertex_count) + static_cast<std::size_t>(cell_count), true);
        if (!read_vertices(vertex_count, progress))
            return false;
        for (int c = 0; c < cell_count; ++c) {
            if (!read_cell(c))
                return false;
            progress.next();
        }
        return true;
    }

private:
    bool fail(const std::string &why) {
        LOG(ERROR) << "load_plm: " << file_name_ << ": " << why;
        return false;
    }

    // Parses the word that the last next_token call left in word_, so a token must have been read
    // first.
    bool read_int(int &value) { return internal::parse_int(word_, value); }

    bool read_vertices(int count, ProgressLogger &progress) {
        internal::PointTranslation translation;
        for (int i = 0; i < count; ++i) {
            Vec3d p;
            for (std::size_t k = 0; k < 3; ++k) {
                bool ok = in_.next_token(word_);
                // With an active translation the coordinate is parsed as double, so that its low
                // digits survive until the offset is taken off. Otherwise it is parsed as float,
                // the type it is stored in, and widening it into p[k] loses nothing.
                if (translation.active()) {
                    ok = ok && internal::parse_double(word_, p[k]);
                } else {
                    float value = 0;
                    ok = ok && internal::parse_float(word_, value);
                    p[k] = value;
                }
                if (!ok)
                    return fail("vertex " + std::to_string(i) + " cannot be read");
            }
            if (translation.take(p) == internal::Reference::unusable) {
                internal::log_unusable_reference("load_plm", file_name_, p);
                return false;
            }
            const Vec3f stored = translation.store(p);
            // A coordinate that is finite as double can overflow when narrowed to float, so the
            // stored point is tested and not p: 1e39 fits a double but lies beyond the float
            // maximum of about 3.4e38.
            if (!internal::is_finite(stored)) {
                internal::log_unstorable_vertex("load_plm", file_name_, static_cast<std::size_t>(i), p);
                return false;
            }
            mesh_->add_vertex(stored);
            progress.next();
        }
        translation.record(mesh_);
        return true;
    }

    bool read_cell(int cell) {
        const std::string where = "cell " + std::to_string(cell);
        int face_count = 0;
        if (!in_.next_token(word_) || !read_int(face_count))
            return fail(where + " cannot be read");
        if (face_count < 1)
            return fail(where + " has " + std::to_string(face_count) + " faces");
        // File indices are used as mesh indices without a shift, which relies on the mesh being
        // empty when the load starts.
        const int vertex_count = static_cast<int>(mesh_->n_vertices());
        std::vector<PolyMesh::HalfFace> half_faces;
        std::vector<PolyMesh::Vertex> loop;
        for (int f = 0; f < face_count; ++f) {
            int loop_size = 0;
            if (!in_.next_token(word_) || !read_int(loop_size))
                return fail(where + " cannot be read");
            if (loop_size < 3)
                return fail(where + " has a face of " + std::to_string(loop_size) + " vertices");
            loop.clear();
            for (int k = 0; k < loop_size; ++k) {
                int index = 0;
                if (!in_.next_token(word_) || !read_int(index))
                    return fail(where + " cannot be read");
                if (index < 0 || index >= vertex_count)
                    return fail(where + " uses vertex " + std::to_string(index) + ", outside 0.." +
                                std::to_string(vertex_count - 1));
                loop.emplace_back(index);
            }
            // Sorting puts equal indices side by side, where adjacent_find sees them: the loop 4 7
            // 4 becomes 4 4 7 and is refused. A copy is sorted because add_face needs the loop in
            // its file order.
            std::vector<PolyMesh::Vertex> sorted = loop;
            std::sort(sorted.begin(), sorted.end());
            if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
                return fail(where + " has a face that repeats a vertex");
            half_faces.push_back(mesh_->add_face(loop));
        }
        mesh_->add_cell(half_faces);
        return true;
    }

    const std::string file_name_;
    internal::TextFileReader in_;
    PolyMesh *mesh_;
    std::string word_;
};

} // namespace

bool load_plm(const std::string &file_name, PolyMesh *mesh) {
    return internal::load_with<PlmReader>("load_plm", file_name, mesh);
}

bool save_plm(const std::string &file_name, const PolyMesh *mesh) {
    if (!internal::check_savable(mesh))
        return false;
    ReplacingFile file(file_name, false);
    if (!file.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    std::ostream &out = file.stream();
    // 17 significant digits: absolute survey coordinates keep their decimals.
    out.precision(17);
    // The label on each of these two lines is the header word that PlmReader skips. It must stay a
    // single word, or the reader would try to parse its second part as the count.
    out << "#vertices " << mesh->n_vertices() << "\n";
    out << "#cells    " << mesh->n_cells() << "\n";

    const Vec3d offset = internal::stored_translation(*mesh);
    ProgressLogger progress(static_cast<std::size_t>(mesh->n_vertices()) + mesh->n_cells(), true);
    for (const Vec3f &p : mesh->points()) {
        out << p.x + offset.x << " " << p.y + offset.y << " " << p.z + offset.z << " \n";
        progress.next();
    }
    for (unsigned int c = 0; c < mesh->n_cells(); ++c) {
        const std::vector<PolyMesh::HalfFace> &half_faces = mesh->half_faces(PolyMesh::Cell(static_cast<int>(c)));
        out << half_faces.size() << "\n";
        for (const PolyMesh::HalfFace &h : half_faces) {
            // A face between two cells is written once for each of them, with the loop of the
            // half-face that the cell holds.
            const std::vector<PolyMesh::Vertex> &loop = mesh->vertices(h);
            out << loop.size() << " ";
            for (const PolyMesh::Vertex &v : loop)
                out << v.idx() << " ";
            out << "\n";
        }
        progress.next();
    }
    if (!file.commit()) {
        LOG(ERROR) << "save_plm: " << file_name << ": writing failed";
        return false;
    }
    return true;
}

} // namespace io
} // namespace tq
