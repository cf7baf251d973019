/*
 * Moves surface meshes between OBJ text and SurfaceMesh, with fast_obj doing the parsing on the
 * way in. Loading turns the parsed record into float positions first and touches the mesh only
 * once all of them can be stored; then it adds the vertices in file order, so OBJ position p
 * becomes vertex p - 1, and the faces after them, since they refer to vertices by that index.
 * Texture coordinates and material colours are attached face by face, as soon as the builder has
 * accepted the face. Saving walks a mesh without deleted elements, because the indices written are
 * the mesh's own plus one, and the target is replaced only by the final commit.
 */
#include <tavmar/fileio/surface_mesh_io_obj.h>

#include <algorithm>
#include <charconv>
#include <sstream>
#include <vector>

#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/core/surface_mesh_builder.h>
#include <tavmar/fileio/obj_parser.h>
#include <tavmar/fileio/ply_reader_writer.h>
#include <tavmar/fileio/surface_mesh_io_common.h>
#include <tavmar/fileio/translation.h>
#include <tavmar/fileio/translator.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/replacing_file.h>

namespace tq {
namespace io {

namespace {

using Vertex = SurfaceMesh::Vertex;
using Halfedge = SurfaceMesh::Halfedge;
using Face = SurfaceMesh::Face;

// Releases the parse record when it goes.
struct RecordGuard {
    // Null when parsing failed; the destructor then has nothing to release.
    fast_obj_mesh *record;
    ~RecordGuard() {
        if (record)
            fast_obj_destroy(record);
    }
};

// "[v0, v1, v2]", at most 100 handles followed by "...".
std::string vertex_list(const std::vector<Vertex> &vertices) {
    std::ostringstream out;
    out << "[";
    for (std::size_t i = 0; i < vertices.size() && i < 100; ++i)
        out << (i > 0 ? ", " : "") << vertices[i];
    if (vertices.size() > 100)
        out << "...";
    out << "]";
    return out.str();
}

Vec<3, float> to_float(double x, double y, double z) {
    return Vec<3, float>(internal::narrow<float>(x), internal::narrow<float>(y), internal::narrow<float>(z));
}

// The offset the translator's mode asks for (the file's first position in FIRST_VERTEX mode), or none.
internal::Reference take_offset(const fast_obj_mesh *record, Vec3d &offset) {
    // The count includes the placeholder, so 1 means a file without vertices and there is no first
    // position to take.
    if (record->position_count <= 1)
        return internal::Reference::none;
    return internal::take_reference_point(Vec3d(record->positions[3], record->positions[4], record->positions[5]),
                                          offset);
}

// The stored positions; false, with the vertex named, when one cannot be stored.
bool store_positions(const fast_obj_mesh *record, const Vec3d &offset, std::vector<Vec3f> &points,
                     const std::string &file_name) {
    // One less for the placeholder; the test keeps an unsigned count of 0 from wrapping around.
    points.reserve(record->position_count > 0 ? record->position_count - 1 : 0);
    for (unsigned int i = 1; i < record->position_count; ++i) {
        // Three doubles per entry: i = 2 reads elements 6, 7 and 8. The index is widened before
        // the multiplication so that it cannot wrap in 32 bits.
        const Vec3d p(record->positions[3 * static_cast<std::size_t>(i)],
                      record->positions[3 * static_cast<std::size_t>(i) + 1],
                      record->positions[3 * static_cast<std::size_t>(i) + 2]);
        points.push_back(internal::store_point(p, offset));
        // Tested after the offset is subtracted and the result narrowed, so a value that overflows
        // float is caught as well as one that was not finite in the file.
        if (!internal::is_finite(points.back())) {
            internal::log_unstorable_vertex("load_obj", file_name, i - 1, p);
            return false;
        }
    }
    return true;
}

// Corner lists of one face: its vertices (position given) and its texture indices (given).
// False when a position or texture index is outside the record's arrays.
bool collect_corners(const fast_obj_mesh *record, const fast_obj_index *corners, unsigned int count,
                     std::vector<Vertex> &vertices, std::vector<unsigned int> &texcoords) {
    // The caller reuses both lists from face to face, so they start empty here.
    vertices.clear();
    texcoords.clear();
    for (unsigned int k = 0; k < count; ++k) {
        const fast_obj_index &c = corners[k];
        // Texture indices are only collected in this loop; set_texcoords checks their range before
        // using them.
        if (c.p >= record->position_count) {
            LOG_FIRST_N(3, ERROR,
                        "Face refers to position " << c.p << " of " << record->position_count - 1
                                                   << " (face ignored). ");
            return false;
        }
        // Index 0 means the corner names no position, and it adds no vertex. Otherwise the
        // placeholder is taken off: position 1 is vertex 0.
        if (c.p != 0)
            vertices.push_back(Vertex(static_cast<int>(c.p - 1)));
        if (c.t != 0)
            texcoords.push_back(c.t);
    }
    return true;
}

// Drops later repeats of a vertex; false when fewer than three vertices remain.
bool remove_repeats(std::vector<Vertex> &vertices) {
    // Keeps the first occurrence of each vertex in order: 4, 7, 4, 9 becomes 4, 7, 9, while 4, 7,
    // 4 leaves two vertices and the face is refused.
    std::vector<Vertex> unique;
    unique.reserve(vertices.size());
    for (const Vertex v : vertices)
        if (std::find(unique.begin(), unique.end(), v) == unique.end())
            unique.push_back(v);
    if (unique.size() == vertices.size())
        return true;
    if (unique.size() < 3) {
        LOG_FIRST_N(3, ERROR, "Face has duplicated vertices " << vertex_list(vertices) << " (face ignored). ");
        return false;
    }
    LOG_FIRST_N(3, ERROR, "Face has duplicated vertices " << vertex_list(vertices) << " (duplication removed). ");
    // The list is now shorter than the face's texture index list, so a fully textured face that
    // had repeats gets no texture coordinates in set_texcoords.
    vertices.swap(unique);
    return true;
}

// Gives each corner of `f` its texture coordinate, stored on the halfedge pointing to that corner.
// It is all or nothing: both lists must have the same length and every index must be in range
// before the first value is written.
void set_texcoords(const fast_obj_mesh *record, SurfaceMesh *mesh, Face f, const std::vector<Vertex> &vertices,
                   const std::vector<unsigned int> &texcoords, SurfaceMesh::HalfedgeProperty<Vec<2, float>> &property) {
    if (texcoords.size() != vertices.size())
        return;
    for (const unsigned int t : texcoords)
        if (t >= record->texcoord_count)
            return;
    // The builder may have replaced some corners by copies, so the starting halfedge is looked up
    // in the finished face. From there `next` visits the corners in the order of the input list.
    Halfedge h = internal::first_corner_halfedge(mesh, f, vertices);
    if (!h.is_valid()) {
        LOG_FIRST_N(3, ERROR, "Could not find a halfedge pointing to " << vertices[0] << " in face " << f << ". ");
        return;
    }
    for (std::size_t k = 0; k < texcoords.size(); ++k, h = mesh->next(h)) {
        const double *uv = record->texcoords + 2 * static_cast<std::size_t>(texcoords[k]);
        property[h] = Vec<2, float>(internal::narrow<float>(uv[0]), internal::narrow<float>(uv[1]));
    }
}

void add_faces(const fast_obj_mesh *record, SurfaceMesh *mesh, SurfaceMeshBuilder &builder) {
    // Texture coordinates have a placeholder entry too, hence "more than 1"; materials are counted
    // from 0. A property the file has no data for stays an empty handle, which the tests below
    // skip.
    auto texcoord = record->texcoord_count > 1 ? property(*mesh, prop::halfedge_texcoord)
                                               : SurfaceMesh::HalfedgeProperty<Vec<2, float>>();
    auto color =
        record->material_count > 0 ? property(*mesh, prop::face_color) : SurfaceMesh::FaceProperty<Vec<3, float>>();
    std::vector<Vertex> vertices;
    std::vector<unsigned int> texcoords;
    for (unsigned int g = 0; g < record->group_count; ++g) {
        const fast_obj_group &group = record->groups[g];
        std::size_t corner = group.index_offset;
        for (unsigned int j = 0; j < group.face_count; ++j) {
            // Index of the face in the whole record, shared by `face_vertices` and
            // `face_materials`.
            const unsigned int face_index = group.face_offset + j;
            const unsigned int count = record->face_vertices[face_index];
            const fast_obj_index *corners = record->indices + corner;
            // Advanced before any `continue`, so a skipped face does not shift the corners of
            // those after it. With an index offset of 12 and faces of 4 and 3 corners, the faces
            // start at 12 and 16.
            corner += count;
            if (!collect_corners(record, corners, count, vertices, texcoords))
                continue;
            if (vertices.size() < 3) {
                LOG_FIRST_N(3, ERROR, "Face has less than 3 vertices " << vertex_list(vertices) << " (face ignored). ");
                continue;
            }
            if (!remove_repeats(vertices))
                continue;
            const Face f = builder.add_face(vertices);
            // The builder can still refuse the face; there is then nothing to attach properties
            // to.
            if (!f.is_valid())
                continue;
            if (texcoord)
                set_texcoords(record, mesh, f, vertices, texcoords, texcoord);
            const unsigned int material = record->face_materials[face_index];
            if (color && material < record->material_count) {
                const double *kd = record->materials[material].Kd;
                color[f] = to_float(kd[0], kd[1], kd[2]);
            }
        }
    }
}

// The shortest text that reads back as the same float.
std::string shortest(float value) {
    // Without a precision, to_chars gives the shortest round-trip form, whatever the locale: 0.1f
    // becomes "0.1". A float needs about 15 characters at most, so the buffer suffices.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

void warn_ignored_textures(const fast_obj_mesh *record) {
    for (unsigned int i = 0; i < record->material_count; ++i) {
        const fast_obj_material &m = record->materials[i];
        const struct {
            const fast_obj_texture_map &map;
            const char *text;
        } maps[] = {{m.map_Ka, "ambient texture ignored: "},
                    {m.map_Kd, "diffuse texture ignored: "},
                    {m.map_Ks, "specular texture ignored: "},
                    {m.map_Ke, "emission texture ignored: "},
                    {m.map_Kt, "transmittance texture ignored: "},
                    {m.map_Ns, "shininess texture ignored: "},
                    {m.map_Ni, "index of refraction texture ignored: "},
                    {m.map_d, "dissolve (alpha) texture ignored: "},
                    {m.map_bump, "bump texture ignored: "}};
        // A null or empty name means the material has no such texture.
        for (const auto &entry : maps)
            if (entry.map.name && entry.map.name[0] != '\0')
                LOG(WARNING) << entry.text << entry.map.name;
    }
}

} // namespace

bool load_obj(const std::string &file_name, SurfaceMesh *mesh) {
    if (!mesh) {
        LOG(ERROR) << "Null mesh pointer";
        return false;
    }
    if (!file_system::is_file(file_name)) {
        LOG(ERROR) << "File does not exist: " << file_name;
        return false;
    }
    // The guard frees the record on every return below.
    const RecordGuard guard{fast_obj_read(file_name.c_str())};
    const fast_obj_mesh *record = guard.record;
    if (!record) {
        LOG(ERROR) << "Failed reading file: " << file_name;
        return false;
    }
    // A parser message is only logged; loading goes on with what was parsed.
    if (record->message)
        LOG(ERROR) << record->message;
    // 0 can stand for "none" because entry 0 is the placeholder; minus one gives the zero-based
    // vertex.
    if (record->unreadable_position != 0) {
        LOG(ERROR) << "load_obj: " << file_name << ": vertex " << record->unreadable_position - 1
                   << " has a coordinate that is not a number";
        return false;
    }
    // Entry 0 of the positions is the library's placeholder; the file's first vertex is entry 1.
    Vec3d offset(0, 0, 0);
    const internal::Reference taken = take_offset(record, offset);
    if (taken == internal::Reference::unusable) {
        internal::log_unusable_reference("load_obj", file_name,
                                         Vec3d(record->positions[3], record->positions[4], record->positions[5]));
        return false;
    }
    std::vector<Vec3f> points;
    if (!store_positions(record, taken == internal::Reference::taken ? offset : Vec3d(0, 0, 0), points, file_name))
        return false;

    // First change to the mesh: the failures above leave its old content in place.
    mesh->clear();
    SurfaceMeshBuilder builder(mesh);
    builder.begin_surface();
    for (const Vec3f &p : points)
        builder.add_vertex(p);
    // Kept with the mesh so that save_obj can add the offset back.
    if (taken == internal::Reference::taken)
        internal::record_translation(mesh, offset);
    add_faces(record, mesh, builder);
    builder.end_surface(true);
    warn_ignored_textures(record);
    return mesh->n_faces() > 0;
}

bool save_obj(const std::string &file_name, const SurfaceMesh *mesh) {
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
    out << "# OBJ exported.\n";

    // Positions are written exactly enough to be read back: the shortest text of each float, or
    // 16 significant digits for absolute coordinates of survey data.
    Vec3d offset;
    // The offset is added in double, since the sum may need more digits than a float holds.
    const bool translated = translation_of(*live, offset);
    out.precision(16);
    for (const Vertex v : live->vertices()) {
        const Vec<3, float> &p = live->position(v);
        if (translated)
            out << "v " << static_cast<double>(p[0]) + offset[0] << " " << static_cast<double>(p[1]) + offset[1] << " "
                << static_cast<double>(p[2]) + offset[2] << "\n";
        else
            out << "v " << shortest(p[0]) << " " << shortest(p[1]) << " " << shortest(p[2]) << "\n";
    }
    // Back to the stream's default precision for normals and texture coordinates.
    out.precision(6);

    const auto normals = get_property(*live, prop::normal);
    if (normals)
        for (const Vertex v : live->vertices())
            out << "vn " << normals[v][0] << " " << normals[v][1] << " " << normals[v][2] << "\n";
    // Lines follow halfedge order, so halfedge h is vt number h + 1, which the faces below rely
    // on.
    const auto texcoords = get_property(*live, prop::halfedge_texcoord);
    if (texcoords)
        for (const Halfedge h : live->halfedges())
            out << "vt " << texcoords[h][0] << " " << texcoords[h][1] << "\n";

    // For vertex 4 and halfedge 9 a corner reads "5/10/5" with both properties, "5/10" with
    // texture coordinates only, "5//5" with normals only and "5" with neither.
    for (const Face f : live->faces()) {
        out << "f ";
        for (const Halfedge h : live->halfedges(f)) {
            const int v = live->target(h).idx() + 1;
            out << v;
            if (texcoords)
                out << "/" << h.idx() + 1;
            if (normals)
                out << (texcoords ? "/" : "//") << v;
            out << " ";
        }
        out << "\n";
    }
    if (!file.commit()) {
        LOG(ERROR) << "save_obj: " << file_name << ": writing failed (disk full?)";
        return false;
    }
    return true;
}

} // namespace io
} // namespace tq
