#include <tavmar/fileio/surface_mesh_io_off.h>

#include <fstream>
#include <vector>

#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/core/surface_mesh_builder.h>
#include <tavmar/fileio/line_input_stream.h>
#include <tavmar/fileio/surface_mesh_io_common.h>
#include <tavmar/fileio/translation.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/progress.h>
#include <tavmar/util/replacing_file.h>

namespace tq {
namespace io {

namespace {

using Vertex = SurfaceMesh::Vertex;

// Non-empty, printable first character (a space counts, a tab does not), not a comment.
bool is_content_line(const std::string &line) {
    if (line.empty())
        return false;
    const char c = line[0];
    return c >= 0x20 && c <= 0x7E && c != '#';
}

// The next content line, or the last line read when the file ends first.
void get_content_line(LineInputStream &in) {
    in.get_line();
    while (!in.eof() && !is_content_line(in.line()))
        in.get_line();
}

// The file has ended without another content line.
bool at_end(const LineInputStream &in) {
    return in.eof() && !is_content_line(in.line());
}

// Reads the vertex lines. Returns how many lines were consumed (nv unless the file ends early), or -1
// when the first vertex cannot be the translation or a vertex cannot be stored.
int read_vertices(LineInputStream &in, int nv, SurfaceMeshBuilder &builder, SurfaceMesh *mesh, ProgressLogger &progress,
                  const std::string &file_name) {
    internal::PointTranslation translation;
    int line = 0;
    for (; line < nv; ++line, progress.next()) {
        get_content_line(in);
        if (at_end(in))
            break;
        if (!translation.active()) {
            float x = 0, y = 0, z = 0;
            in >> x >> y >> z;
            if (in.fail()) {
                LOG_FIRST_N(3, ERROR, "Failed reading the " << line << "_th vertex from file. ");
                continue;
            }
            builder.add_vertex(Vec<3, float>(x, y, z));
            continue;
        }
        double x = 0, y = 0, z = 0;
        in >> x >> y >> z;
        if (in.fail()) {
            LOG_FIRST_N(3, ERROR, "Failed reading the " << line << "_th vertex from file. ");
            continue;
        }
        // only vertex 0 can be the first vertex: when it fails, the offset stays zero
        if (line == 0 && translation.take(Vec3d(x, y, z)) == internal::Reference::unusable) {
            internal::log_unusable_reference("load_off", file_name, Vec3d(x, y, z));
            return -1;
        }
        const Vec<3, float> stored = translation.store(Vec3d(x, y, z));
        if (!internal::is_finite(stored)) {
            internal::log_unstorable_vertex("load_off", file_name, static_cast<std::size_t>(line), Vec3d(x, y, z));
            return -1;
        }
        builder.add_vertex(stored);
    }
    translation.record(mesh);
    return line;
}

// Reads the face lines. Returns how many lines were consumed (nf unless the file ends early). A face
// line that runs out of indices before its valence adds no face; when it is the last line of the file,
// the file was cut inside it and counts as ending early.
int read_faces(LineInputStream &in, int nf, int vertex_count, SurfaceMeshBuilder &builder, ProgressLogger &progress) {
    std::vector<int> indices;
    std::vector<Vertex> vertices;
    bool last_line_cut = false;
    int line = 0;
    for (; line < nf; ++line, progress.next()) {
        get_content_line(in);
        if (at_end(in))
            break;
        last_line_cut = false;
        int valence = 0;
        in >> valence;
        if (in.fail()) {
            LOG_FIRST_N(3, ERROR, "Failed reading the " << line << "_th face from file. ");
            continue;
        }
        indices.clear();
        for (int k = 0; k < valence; ++k) {
            int index = 0;
            in >> index;
            if (in.fail()) {
                LOG_FIRST_N(3, ERROR,
                            "Failed reading the " << k << "_th vertex of the " << line << "_th face from file. ");
                last_line_cut = in.line_ended();
                break; // the rest of the line cannot be read either
            }
            indices.push_back(index);
        }
        if (static_cast<int>(indices.size()) < valence)
            continue;
        internal::to_vertices(indices, vertex_count, vertices);
        builder.add_face(vertices);
    }
    if (line == nf && last_line_cut) {
        get_content_line(in);
        if (at_end(in))
            return nf - 1;
    }
    return line;
}

} // namespace

bool load_off(const std::string &file_name, SurfaceMesh *mesh) {
    if (!mesh) {
        LOG(ERROR) << "Null mesh pointer";
        return false;
    }
    std::ifstream file(file_name);
    if (!file.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    LineInputStream in(file);
    mesh->clear();
    SurfaceMeshBuilder builder(mesh);
    builder.begin_surface();

    get_content_line(in);
    std::string keyword;
    in >> keyword;
    if (keyword != "OFF" && keyword != "NOFF") {
        LOG(ERROR) << "Not an OFF file. Key word is: " << keyword;
        builder.end_surface(false);
        return false;
    }
    if (keyword == "OFF")
        get_content_line(in);
    int nv = 0, nf = 0, ne = 0;
    in >> nv >> nf >> ne;
    if (in.fail() || nv < 0 || nf < 0) {
        LOG(ERROR) << "An error in the file header: " << in.line();
        builder.end_surface(false);
        return false;
    }

    int vertex_lines = 0, face_lines = 0;
    {
        ProgressLogger progress(static_cast<std::size_t>(nv) + static_cast<std::size_t>(nf), true, false);
        vertex_lines = read_vertices(in, nv, builder, mesh, progress, file_name);
        if (vertex_lines < 0) {
            builder.end_surface(false);
            mesh->clear();
            return false;
        }
        const int vertex_count = static_cast<int>(mesh->vertices_size());
        if (vertex_lines == nv)
            face_lines = read_faces(in, nf, vertex_count, builder, progress);
        builder.end_surface(true);
    }
    if (vertex_lines < nv || face_lines < nf) {
        LOG(ERROR) << "load_off: " << file_name << ": file ends early: " << vertex_lines << " of " << nv
                   << " vertex lines and " << face_lines << " of " << nf << " face lines found";
        return false;
    }
    return mesh->n_faces() > 0;
}

bool save_off(const std::string &file_name, const SurfaceMesh *mesh) {
    if (!mesh) {
        LOG(ERROR) << "Null mesh pointer";
        return false;
    }
    ReplacingFile file(file_name, false);
    if (!file.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    const internal::LiveMesh live(mesh);
    std::ostream &out = file.stream();
    out << "OFF\n" << live->n_vertices() << " " << live->n_faces() << " 0\n";

    ProgressLogger progress(static_cast<std::size_t>(live->n_vertices()) + live->n_faces(), true, false);
    // 10 significant digits hold a float; absolute survey coordinates need 16.
    Vec3d offset;
    const int digits = translation_of(*mesh, offset) ? 16 : 10;
    for (const Vertex v : live->vertices()) {
        const Vec<3, float> &p = live->position(v);
        for (int k = 0; k < 3; ++k) {
            internal::write_number(out, static_cast<double>(p[k]) + offset[k], digits);
            out << ' ';
        }
        out << '\n';
        progress.next();
    }
    for (const SurfaceMesh::Face f : live->faces()) {
        out << live->valence(f);
        for (const Vertex v : live->vertices(f))
            out << " " << v.idx();
        out << "\n";
        progress.next();
    }
    if (!file.commit()) {
        LOG(ERROR) << "save_off: " << file_name << ": writing failed (disk full?)";
        return false;
    }
    return true;
}

} // namespace io
} // namespace tq
