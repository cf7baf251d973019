/*
 * Moves a SurfaceMesh to and from PLY by way of a list of Element objects, each a named group of
 * property columns. Loading parses the file into elements, takes the points and corner lists from
 * them, shifts the points, and then clears and rebuilds the mesh through the builder. Saving
 * gathers the live elements into columns, while the corner lists stay flat beside them and reach
 * the writer as leading lists. Columns are matched to vertices, faces and edges by position, so a
 * column goes in when its length equals the mesh's count, after those elements have been built.
 */
#include <tavmar/fileio/surface_mesh_io_ply.h>

#include <algorithm>
#include <climits>
#include <new>
#include <vector>

#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/core/surface_mesh_builder.h>
#include <tavmar/fileio/ply_properties.h>
#include <tavmar/fileio/ply_reader_writer.h>
#include <tavmar/fileio/surface_mesh_io_common.h>
#include <tavmar/fileio/translation.h>
#include <tavmar/util/huge_pages.h>
#include <tavmar/util/logging.h>

namespace tq {
namespace io {

namespace internal {

namespace {

// A name that already holds the prefix is returned unchanged, so a column saved under its mesh
// name does not get a second one: with "v:", "quality" becomes "v:quality" and "v:quality" stays
// as it is.
std::string mesh_name(const std::string &ply_name, const std::string &prefix) {
    return ply_name.find(prefix) == std::string::npos ? prefix + ply_name : ply_name;
}

// Replaces the whole value array of a mesh property in one assignment. The handle tests false when
// the name is taken by a property of another value type, and then the column is dropped with an
// error while the load goes on.
template <typename T, typename PropertyT>
void store(PropertyT property, const GenericProperty<T> &values, const std::string &name) {
    if (!property) {
        LOG(ERROR) << "Property '" << name << "' exists with another value type; not stored";
        return;
    }
    // Assigning a column of another length would resize the array, and element indices would no
    // longer fit it.
    if (property.vector().size() != values.size())
        return;
    property.vector() = values;
}

// Undoes mesh_name for saving: "f:quality" becomes "quality". The comparison and the cut both take
// two characters, so the prefix must be exactly two long; names without it pass through.
std::string plain_name(const std::string &name, const char *prefix) {
    return name.compare(0, 2, prefix) == 0 ? name.substr(2) : name;
}

} // namespace

// Row i of a column belongs to vertex i, which holds because build_mesh adds the points in file
// order. A column of the wrong length is skipped by itself and the rest of the group still goes
// in.
template <typename T> void add_vertex_properties(SurfaceMesh *mesh, const std::vector<GenericProperty<T>> &group) {
    for (const GenericProperty<T> &p : group) {
        if (p.size() != mesh->n_vertices()) {
            LOG(ERROR) << "Vertex property size (" << p.size() << ") does not match number of vertices ("
                       << mesh->n_vertices() << ")";
            continue;
        }
        const std::string name = mesh_name(p.name, "v:");
        store(mesh->vertex_property<T>(name, T()), p, name);
    }
}

// The count compared is that of the faces the mesh really has. If the builder turns down one face
// of 100, a column of 100 rows no longer matches the 99 faces and is refused, because its rows
// could not be assigned by position.
template <typename T> void add_face_properties(SurfaceMesh *mesh, const std::vector<GenericProperty<T>> &group) {
    for (const GenericProperty<T> &p : group) {
        if (p.size() != mesh->n_faces()) {
            LOG(ERROR) << "Face property size (" << p.size() << ") does not match number of faces (" << mesh->n_faces()
                       << ")";
            continue;
        }
        const std::string name = mesh_name(p.name, "f:");
        store(mesh->face_property<T>(name, T()), p, name);
    }
}

// Row i goes to the mesh's edge i, in the order in which the edges arose while faces were added;
// end vertices listed in the file play no part in the match.
template <typename T> void add_edge_properties(SurfaceMesh *mesh, const std::vector<GenericProperty<T>> &group) {
    for (const GenericProperty<T> &p : group) {
        if (p.size() != mesh->n_edges()) {
            LOG(ERROR) << "Edge property size (" << p.size() << ") does not match number of edges (" << mesh->n_edges()
                       << ")";
            continue;
        }
        const std::string name = mesh_name(p.name, "e:");
        store(mesh->edge_property<T>(name, T()), p, name);
    }
}

// Called once per value type. A property of another type gives a handle that tests false and is
// left for the call with its own type. The array is copied whole, so the mesh must have no deleted
// faces, or the column would be longer than the face count.
template <typename T> void collect_face_properties(const SurfaceMesh *mesh, std::vector<GenericProperty<T>> &out) {
    for (const std::string &name : mesh->face_properties()) {
        const auto property = mesh->get_face_property<T>(name);
        if (property)
            out.emplace_back(plain_name(name, "f:"), property.vector());
    }
}

// Works like collect_face_properties and needs a mesh without deleted edges for the same reason.
template <typename T> void collect_edge_properties(const SurfaceMesh *mesh, std::vector<GenericProperty<T>> &out) {
    for (const std::string &name : mesh->edge_properties()) {
        const auto property = mesh->get_edge_property<T>(name);
        if (property)
            out.emplace_back(plain_name(name, "e:"), property.vector());
    }
}

} // namespace internal

namespace {

using Vertex = SurfaceMesh::Vertex;
using Face = SurfaceMesh::Face;
using Halfedge = SurfaceMesh::Halfedge;
using IntLists = GenericProperty<std::vector<int>>;
using FloatLists = GenericProperty<std::vector<float>>;

// Needs the vertices to be in the mesh already, since each column is checked against their number.
void add_vertex_groups(SurfaceMesh *mesh, const Element &e) {
    internal::add_vertex_properties(mesh, e.vec3_properties);
    internal::add_vertex_properties(mesh, e.vec2_properties);
    internal::add_vertex_properties(mesh, e.float_properties);
    internal::add_vertex_properties(mesh, e.int_properties);
    internal::add_vertex_properties(mesh, e.int_list_properties);
    internal::add_vertex_properties(mesh, e.float_list_properties);
}

void add_face_groups(SurfaceMesh *mesh, const Element &e) {
    internal::add_face_properties(mesh, e.vec3_properties);
    internal::add_face_properties(mesh, e.vec2_properties);
    internal::add_face_properties(mesh, e.float_properties);
    internal::add_face_properties(mesh, e.int_properties);
    internal::add_face_properties(mesh, e.int_list_properties);
    internal::add_face_properties(mesh, e.float_list_properties);
}

// Edges come into being as faces are added, so this has to run after add_faces; before it the edge
// count is zero and filled columns would be refused.
void add_edge_groups(SurfaceMesh *mesh, const Element &e) {
    internal::add_edge_properties(mesh, e.vec3_properties);
    internal::add_edge_properties(mesh, e.vec2_properties);
    internal::add_edge_properties(mesh, e.float_properties);
    internal::add_edge_properties(mesh, e.int_properties);
    internal::add_edge_properties(mesh, e.int_list_properties);
    internal::add_edge_properties(mesh, e.float_list_properties);
}

// Kept whole as the model property "element-" + name: a default entry first, the file's element at entry 1.
void keep_element(SurfaceMesh *mesh, const Element &element) {
    const std::string name = "element-" + element.name;
    auto property = mesh->add_model_property<Element>(name, Element());
    // With two unknown elements of the same name in one file, the first is kept and the second is
    // reported here.
    if (!property) {
        LOG(ERROR) << "Element '" << element.name << "' not kept: model property '" << name << "' exists already";
        return;
    }
    property.vector().push_back(element);
    LOG(WARNING) << "Unknown element '" << element.name
                 << "' with the following properties has been stored as a model property '" << name << "'"
                 << element.property_statistics();
}

// The corner lists of the file's faces, flat.
using FaceLists = internal::FaceCorners;

// Each list appends its values and then its end position, which relies on a fresh FlatLists
// starting with offset 0. The lists {0, 1, 2} and {2, 1, 3, 4} give seven values and the offsets
// 0, 3, 7, so list i spans offsets[i] to offsets[i + 1].
template <typename T> void flatten(const GenericProperty<std::vector<T>> &lists, internal::FlatLists<T> &flat) {
    flat = internal::FlatLists<T>();
    flat.name = lists.name;
    for (const std::vector<T> &list : lists) {
        flat.values.insert(flat.values.end(), list.begin(), list.end());
        flat.offsets.push_back(flat.values.size());
    }
}

// Hands the faces to the builder in file order and then puts each corner's texture coordinate on
// the halfedge that points to that corner. A face the builder rejects is passed over, and the
// remaining faces are still added.
void add_faces(SurfaceMesh *mesh, SurfaceMeshBuilder &builder, const FaceLists &lists, int vertex_count) {
    auto texcoord = get_property(*mesh, prop::halfedge_texcoord);
    std::vector<Vertex> vertices;
    for (std::size_t i = 0; i < lists.indices.size(); ++i) {
        const std::size_t first = lists.indices.offsets[i];
        const std::size_t count = lists.indices.offsets[i + 1] - first;
        vertices.clear();
        for (std::size_t k = 0; k < count; ++k) {
            const int index = lists.indices.values[first + k];
            // An index outside the vertex range becomes -1, the invalid vertex, so it cannot
            // address memory past the vertex arrays. With 8 vertices, index 7 is kept and index 8
            // turns into -1.
            vertices.push_back(Vertex(index >= 0 && index < vertex_count ? index : -1));
        }
        const Face f = builder.add_face(vertices);
        // The property is tested before the offsets are read, since without texture coordinates
        // there may be no offsets for this face. A face needs two values per corner, so a quad
        // with other than 8 values keeps the default (0, 0).
        if (!f.is_valid() || !texcoord || lists.texcoords.offsets[i + 1] - lists.texcoords.offsets[i] != 2 * count)
            continue;
        // The walk has to start at the halfedge pointing to the file's first corner. Starting at
        // another halfedge of the face would rotate the texture coordinates around it.
        const Halfedge start = internal::first_corner_halfedge(mesh, f, vertices);
        if (!start.is_valid()) {
            LOG_FIRST_N(3, ERROR, "Could not find a halfedge pointing to " << vertices[0] << " in face " << f << ". ");
            continue;
        }
        const float *values = lists.texcoords.values.data() + lists.texcoords.offsets[i];
        Halfedge h = start;
        for (std::size_t k = 0; k < count; ++k, h = mesh->next(h))
            texcoord[h] = Vec<2, float>(values[2 * k], values[2 * k + 1]);
    }
}

// Room for the vertices and faces of the file and the edges they need (half the corners, and a
// sixteenth more for the border), so the mesh arrays do not grow while the builder adds faces.
void reserve_for(SurfaceMesh *mesh, std::size_t vertex_count, const internal::FlatLists<int> &faces) {
    const std::size_t corners = faces.values.size();
    // A closed mesh has two corners per edge. Twelve triangles of a cube have 36 corners, which
    // gives (36 + 2) / 2 + 16 = 35 places for its 18 edges.
    const std::size_t edges = (corners + corners / 16) / 2 + 16;
    // The limit keeps the casts below from wrapping, and twice the edge limit, the number of
    // halfedges, still fits an int. A clamped value merely reserves less room.
    const std::size_t limit = static_cast<std::size_t>(INT_MAX) / 2;
    mesh->reserve(static_cast<unsigned int>(std::min(vertex_count, limit)),
                  static_cast<unsigned int>(std::min(edges, limit)),
                  static_cast<unsigned int>(std::min(faces.size(), limit)));
}

// Builds the mesh from the checked elements; the mesh is cleared first.
void build_mesh(SurfaceMesh *mesh, std::vector<Element> &elements, const Element *vertex,
                const GenericProperty<Vec<3, float>> &points, const FaceLists &faces) {
    mesh->clear();
    reserve_for(mesh, points.size(), faces.indices);
    SurfaceMeshBuilder builder(mesh);
    builder.begin_surface();
    for (const Vec<3, float> &p : points)
        builder.add_vertex(p);
    if (vertex)
        add_vertex_groups(mesh, *vertex);
    else
        LOG(ERROR) << "Element 'vertex' not found";
    // Without a texture list for each face the property is not created, and add_faces then leaves
    // texture coordinates alone.
    if (faces.texcoords.size() == faces.indices.size())
        add_property(*mesh, prop::halfedge_texcoord, Vec<2, float>(0, 0));
    add_faces(mesh, builder, faces, static_cast<int>(points.size()));

    // Face and edge columns wait for this second pass because their counts exist only after
    // add_faces. This also makes the order of elements in the file unimportant: an "edge" element
    // placed ahead of "face" still finds its edges.
    for (const Element &element : elements) {
        if (element.name == "vertex")
            continue;
        if (element.name == "face")
            add_face_groups(mesh, element);
        else if (element.name == "edge")
            add_edge_groups(mesh, element);
        else
            keep_element(mesh, element);
    }
    builder.end_surface(true);
}

} // namespace

// All checks on the file's content come before build_mesh, so a refused file leaves the mesh
// untouched. Once build_mesh has started the old content is gone, and running out of memory there
// leaves an empty mesh.
bool load_ply(const std::string &file_name, SurfaceMesh *mesh) {
    if (!mesh) {
        LOG(ERROR) << "Null mesh pointer";
        return false;
    }
    std::vector<Element> elements;
    FaceLists faces;
    std::vector<std::vector<Vec3d>> exact;
    if (!PlyReader().read(file_name, elements, &faces, exact))
        return false;
    // The reader may have put the corner lists into `faces` itself. If not, they arrive as
    // ordinary list properties of the face element and are flattened below.
    const bool corners_read_flat = faces.has_indices;

    const Element *vertex = nullptr;
    GenericProperty<Vec<3, float>> points;
    const std::vector<Vec3d> *exact_points = nullptr;
    for (Element &element : elements) {
        if (element.name == "vertex") {
            vertex = &element;
            // `exact` runs parallel to `elements`, so the element's position picks its double
            // coordinates: a vertex element in second place uses exact[1].
            exact_points = &exact[static_cast<std::size_t>(&element - elements.data())];
            if (!internal::extract_named_property(element.vec3_properties, points, "point")) {
                LOG(ERROR) << "Vertex coordinates (x, y, z properties) do not exist";
                return false;
            }
        } else if (element.name == "face") {
            if (corners_read_flat)
                continue;
            IntLists indices;
            // The second spelling is tried when the first is absent; the file is refused when
            // neither is there, as no face could be built.
            if (!internal::extract_named_property(element.int_list_properties, indices, "vertex_indices") &&
                !internal::extract_named_property(element.int_list_properties, indices, "vertex_index")) {
                LOG(ERROR) << "Edge properties might not be parsed correctly because both 'vertex_indices' and "
                              "'vertex_index' not defined on faces";
                return false;
            }
            flatten(indices, faces.indices);
            FloatLists texcoords;
            if (internal::extract_named_property(element.float_list_properties, texcoords, "texcoord"))
                flatten(texcoords, faces.texcoords);
        } else if (element.name == "edge") {
            // Missing index lists on edges are reported without ending the load, because edge rows
            // are matched by position and the end vertices are not used.
            IntLists unused;
            if (!internal::extract_named_property(element.int_list_properties, unused, "vertex_indices") &&
                !internal::extract_named_property(element.int_list_properties, unused, "vertex_index"))
                LOG(ERROR) << "Edge properties might not be parsed correctly because both 'vertex_indices' and "
                              "'vertex_index' not defined on edges";
        }
    }
    // Vertex indices are int, and build_mesh casts this count to int.
    if (points.size() > static_cast<std::size_t>(INT_MAX)) {
        LOG(ERROR) << "load_ply: " << file_name << ": " << points.size() << " vertices are more than a mesh holds";
        return false;
    }

    internal::Reference taken = internal::Reference::none;
    Vec3d reference;
    // Without a vertex element the double coordinates are passed as an empty vector and `points`
    // is empty too.
    if (!internal::translate_vertices("load_ply", file_name, points,
                                      exact_points ? *exact_points : std::vector<Vec3d>(), taken, reference))
        return false;

    try {
        build_mesh(mesh, elements, vertex, points, faces);
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "load_ply: " << file_name << ": not enough memory";
        mesh->clear();
        return false;
    }
    // Recorded when this load took a reference and there are vertices it applies to. Stored
    // position plus reference gives the absolute position, which is what save_ply writes.
    if (taken == internal::Reference::taken && mesh->vertices_size() > 0)
        internal::record_translation(mesh, reference);
    return mesh->n_faces() > 0;
}

namespace {

template <typename GroupsT> bool any_property(const GroupsT &group) {
    return !group.empty();
}

// Expects a mesh without deleted elements, which save_ply provides through LiveMesh, because the
// row count is n_vertices() and each column must have that many rows.
Element make_vertex_element(const SurfaceMesh &mesh) {
    Element vertex("vertex", mesh.n_vertices());
    internal::collect_properties(&mesh, vertex.vec3_properties);
    internal::collect_properties(&mesh, vertex.vec2_properties);
    internal::collect_properties(&mesh, vertex.float_properties);
    internal::collect_properties(&mesh, vertex.int_properties);
    internal::collect_properties(&mesh, vertex.int_list_properties);
    internal::collect_properties(&mesh, vertex.float_list_properties);
    return vertex;
}

// The face element's own groups; its corner lists ("vertex_indices", and "texcoord" when the mesh has
// "h:texcoord") are kept flat beside it and written ahead of its other lists.
struct FaceElement {
    Element element;
    internal::FlatLists<int> indices;
    internal::FlatLists<float> texcoords;
    // Tells a mesh without texture coordinates from one whose lists are merely empty; save_ply
    // passes a null list when it is false.
    bool has_texcoords = false;
};

void make_face_element(const SurfaceMesh &mesh, FaceElement &face) {
    face.element = Element("face", mesh.n_faces());
    face.indices.name = "vertex_indices";
    face.indices.offsets.reserve(static_cast<std::size_t>(mesh.n_faces()) + 1);
    // Each halfedge lies in at most one face and border halfedges lie in none, so the halfedge
    // count is an upper bound for the corners.
    reserve_on_huge_pages(face.indices.values, mesh.n_halfedges());
    const auto texcoord = get_property(mesh, prop::halfedge_texcoord);
    face.has_texcoords = static_cast<bool>(texcoord);
    face.texcoords.name = "texcoord";
    if (texcoord) {
        face.texcoords.offsets.reserve(static_cast<std::size_t>(mesh.n_faces()) + 1);
        face.texcoords.values.reserve(2 * static_cast<std::size_t>(mesh.n_halfedges()));
    }
    for (const Face f : mesh.faces()) {
        for (const Halfedge h : mesh.halfedges(f)) {
            // A corner is the target of its halfedge, the same pairing that add_faces uses, so
            // texture coordinates return to the same corners. The index equals the row in the
            // vertex element as long as no deleted vertices lie between.
            face.indices.values.push_back(mesh.target(h).idx());
            if (texcoord) {
                face.texcoords.values.push_back(texcoord[h][0]);
                face.texcoords.values.push_back(texcoord[h][1]);
            }
        }
        face.indices.offsets.push_back(face.indices.values.size());
        if (texcoord)
            face.texcoords.offsets.push_back(face.texcoords.values.size());
    }
    internal::collect_face_properties(&mesh, face.element.vec3_properties);
    internal::collect_face_properties(&mesh, face.element.vec2_properties);
    internal::collect_face_properties(&mesh, face.element.float_properties);
    internal::collect_face_properties(&mesh, face.element.int_properties);
    internal::collect_face_properties(&mesh, face.element.int_list_properties);
    internal::collect_face_properties(&mesh, face.element.float_list_properties);
}

// False when the mesh has no edge property of the six types (no edge element is written then).
bool make_edge_element(const SurfaceMesh &mesh, Element &edge) {
    edge = Element("edge", mesh.n_edges());
    internal::collect_edge_properties(&mesh, edge.vec3_properties);
    internal::collect_edge_properties(&mesh, edge.vec2_properties);
    internal::collect_edge_properties(&mesh, edge.float_properties);
    internal::collect_edge_properties(&mesh, edge.int_properties);
    internal::collect_edge_properties(&mesh, edge.int_list_properties);
    internal::collect_edge_properties(&mesh, edge.float_list_properties);
    // This test must come before the end vertices are added, since that list would itself make a
    // group non-empty and an edge element would be written for each mesh.
    if (!any_property(edge.vec3_properties) && !any_property(edge.vec2_properties) &&
        !any_property(edge.float_properties) && !any_property(edge.int_properties) &&
        !any_property(edge.int_list_properties) && !any_property(edge.float_list_properties))
        return false;
    IntLists ends("vertex_indices");
    ends.reserve(mesh.n_edges());
    // The two halfedges of an edge run in opposite directions, so their targets are its two ends.
    for (const SurfaceMesh::Edge e : mesh.edges())
        ends.push_back({mesh.target(mesh.edge_halfedge(e, 0)).idx(), mesh.target(mesh.edge_halfedge(e, 1)).idx()});
    edge.int_list_properties.push_back(std::move(ends));
    return true;
}

} // namespace

bool save_ply(const std::string &file_name, const SurfaceMesh *mesh, bool binary) {
    if (!mesh || mesh->n_vertices() == 0 || mesh->n_faces() == 0) {
        LOG(ERROR) << "Empty mesh data";
        return false;
    }
    std::vector<Element> elements;
    FaceElement face;
    try {
        // The live view ends with this block. What is used afterwards has been copied into
        // `elements` and `face`.
        const internal::LiveMesh live(mesh);
        // The vertex element must be entry 0 and the face element entry 1, because `leading`
        // addresses them by these positions below.
        elements.push_back(make_vertex_element(*live));
        make_face_element(*live, face);
        elements.push_back(std::move(face.element));
        Element edge;
        if (make_edge_element(*live, edge))
            elements.push_back(std::move(edge));
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "save_ply: " << file_name << ": not enough memory";
        return false;
    }

    // The search covers the whole path as given, so "ascii" in a directory name also selects text
    // output.
    const bool write_binary = binary && file_name.find("ascii") == std::string::npos;
    if (!write_binary)
        LOG(WARNING) << "You're writing an ASCII ply file. Use binary format for better performance";
    std::vector<internal::LeadingLists> leading(elements.size());
    // With a translation the positions go out absolute, in double.
    Vec3d offset;
    // The writer gets a pointer to the local offset, which therefore has to live until write_ply
    // returns.
    if (translation_of(*mesh, offset))
        leading[0].point_offset = &offset;
    // Moving face.element out above left the flat lists in `face` intact, so these pointers are
    // valid for the write.
    leading[1].ints = &face.indices;
    leading[1].floats = face.has_texcoords ? &face.texcoords : nullptr;
    return internal::write_ply(file_name, elements, leading, "", write_binary);
}

} // namespace io
} // namespace tq
