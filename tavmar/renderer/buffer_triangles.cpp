/*
 * Builds the triangle arrays of a drawable from a surface or polyhedral mesh. An entry first lets
 * resolve turn the drawable's state into a Colouring, which can also change the state, then wraps
 * the found array in an Attribute and passes it on with a pointer to the member of Arrays that
 * receives it. Surface meshes of triangles send the model's own arrays where they can; other
 * surface meshes and polyhedral ones go through a PolygonTriangulator, whose vertices are read
 * back as floats. Borrowed arrays tie the output to the mesh, whose points, normals and property
 * values must stay in place until the hand-over.
 */
#include <algorithm>
#include <utility>

#include <tavmar/core/poly_mesh.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/renderer/buffer_assembly.h>
#include <tavmar/renderer/buffer_polygons.h>
#include <tavmar/renderer/buffer_support.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace buffer {

namespace internal {

namespace {

// ---------------------------------------------------------------- what a corner carries

enum class Where { NONE, VERTEX, FACE, HALFEDGE };

// The attribute of each corner after its position and normal: nothing, or the value of its vertex, face
// or halfedge, from a property array of the model or from values computed for this upload (`computed`).
// T: Vec3f (colours) or Vec2f (texture and colour-map coordinates).
template <class T> struct Attribute {
    // values is set for a borrowed array, computed for an owned one. array() takes computed
    // whenever values is null, so a default Attribute has an empty array.
    Where where = Where::NONE;
    const std::vector<T> *values = nullptr;
    std::vector<T> computed;

    // Keeps a pointer, so the array must outlive the attribute and any upload that borrows it. An
    // rvalue picks the overload below instead, which takes the contents over.
    static Attribute of(Where where, const std::vector<T> &values) {
        Attribute a;
        a.where = where;
        a.values = &values;
        return a;
    }
    static Attribute of(Where where, std::vector<T> &&values) {
        Attribute a;
        a.where = where;
        a.computed = std::move(values);
        return a;
    }
    const std::vector<T> &array() const { return values != nullptr ? *values : computed; }
    unsigned int size() const { return where == Where::NONE ? 0u : static_cast<unsigned int>(T::size()); }

    // The whole per-vertex array for an indexed upload: the model's borrowed, or this upload's moved.
    void send_whole(Array<T> &target) {
        // After the move computed no longer holds the values, so nothing may read the attribute
        // once this has run.
        if (values != nullptr)
            target.borrow(*values);
        else
            target.own(std::move(computed));
    }
};

// Position, normal and attribute of a corner as the tessellator's values.
template <class T> void corner_values(double *out, const Vec3f &p, const Vec3f &n, const T *attribute, unsigned size) {
    // out needs room for 6 + size values, and attribute may be null when size is 0. Going from
    // float to double is exact, so corners with equal floats compare equal in the triangulator and
    // come back unchanged.
    for (int i = 0; i < 3; ++i) {
        out[i] = p[static_cast<std::size_t>(i)];
        out[3 + i] = n[static_cast<std::size_t>(i)];
    }
    for (unsigned i = 0; i < size; ++i)
        out[6 + i] = (*attribute)[i];
}

// Positions, normals and attributes of triangulated vertices, back as floats.
template <class T>
void read_back(const double *v, unsigned size, std::vector<Vec3f> &positions, std::vector<Vec3f> &normals,
               std::vector<T> *attributes) {
    positions.emplace_back(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
    normals.emplace_back(static_cast<float>(v[3]), static_cast<float>(v[4]), static_cast<float>(v[5]));
    if (attributes != nullptr) {
        T a;
        for (unsigned i = 0; i < size; ++i)
            a[i] = static_cast<float>(v[6 + i]);
        attributes->push_back(a);
    }
}

// ---------------------------------------------------------------- normals and ranges

// The vertex normals, recomputed. A "v:normal" or "f:normal" of another value type (a file can bring one)
// cannot take them: the normals are then sent as zero, which the surface shader replaces by face normals.
template <class M> const std::vector<Vec3f> *vertex_normals(M &mesh, std::vector<Vec3f> &zeros) {
    // True when the name is listed but the typed lookup failed, that is, when the property exists
    // with another value type. A property that is simply missing is not foreign.
    const auto foreign = [](const std::vector<std::string> &names, const char *name, bool typed) {
        return !typed && std::find(names.begin(), names.end(), name) != names.end();
    };
    if (foreign(mesh.vertex_properties(), prop::normal.name, bool(get_property(mesh, prop::normal))) ||
        foreign(mesh.face_properties(), prop::face_normal.name, bool(get_property(mesh, prop::face_normal)))) {
        LOG_FIRST_N(3, WARNING, "Normals of another value type on the mesh: triangles sent without normals. ");
        // One zero for each entry of points, so that vertex indices work as they do for real
        // normals. The array is the caller's, since the returned pointer has to outlive this
        // function.
        zeros.assign(mesh.points().size(), Vec3f(0, 0, 0));
        return &zeros;
    }
    mesh.update_vertex_normals();
    return &get_property(mesh, prop::normal).vector();
}

using TriangleRanges = SurfaceMesh::FaceProperty<std::pair<int, int>>;

// "f:triangle_range", made when missing; one of another value type is left alone and no range is stored.
TriangleRanges triangle_ranges(SurfaceMesh &mesh) {
    TriangleRanges ranges = mesh.face_property<std::pair<int, int>>("f:triangle_range", std::make_pair(0, 0));
    if (!ranges)
        LOG_FIRST_N(3, WARNING,
                    "Face property 'f:triangle_range' holds another value type: triangle ranges not stored. ");
    return ranges;
}

// Both ends are triangle numbers and the last is included: first 4 and count 3 give (4, 6). A face
// without triangles gets a last below its first, as in (4, 3).
void set_range(TriangleRanges &ranges, SurfaceMesh::Face f, std::size_t first, std::size_t count) {
    if (ranges)
        ranges[f] = std::make_pair(static_cast<int>(first), static_cast<int>(first + count) - 1);
}

// ---------------------------------------------------------------- surface meshes

struct SurfaceUpload {
    // The odd rule leaves a region empty that the outline winds around twice, the non-zero rule
    // fills it; for a simple outline the two agree.
    Tessellator::WindingRule rule = Tessellator::WINDING_ODD;
    // Each face tessellated alone and sent as three corners per triangle (scalar fields on faces).
    bool face_by_face = false;
    const char *info = "num of vertices in model/sent to GPU: ";
};

template <class T>
const T &attribute_of(const Attribute<T> &attribute, SurfaceMesh::Face f, SurfaceMesh::Halfedge h,
                      SurfaceMesh::Vertex v) {
    const std::vector<T> &values = attribute.array();
    // Where::NONE would fall through to the vertex index and read an empty array, so callers ask
    // only when there is an attribute.
    const int idx = attribute.where == Where::FACE ? f.idx() : attribute.where == Where::HALFEDGE ? h.idx() : v.idx();
    return values[static_cast<std::size_t>(idx)];
}

// Live faces all triangles: the model's arrays with three indices per face when the attribute lives on
// vertices (or there is none), else three corners per face.
template <class T>
void surface_triangle_path(SurfaceMesh &mesh, const std::vector<Vec3f> &normals, Attribute<T> &attribute,
                           Array<T> &target, Arrays &out) {
    const std::vector<Vec3f> &points = mesh.points();
    const std::size_t faces = mesh.n_faces();
    if (attribute.where == Where::NONE || attribute.where == Where::VERTEX) {
        out.positions.borrow(points);
        out.normals.borrow(normals);
        if (attribute.where == Where::VERTEX)
            attribute.send_whole(target);
        std::vector<unsigned int> &indices = out.indices.own();
        indices.reserve(3 * faces);
        for (const SurfaceMesh::Face f : mesh.faces())
            for (const SurfaceMesh::Vertex v : mesh.vertices(f))
                indices.push_back(static_cast<unsigned int>(v.idx()));
    } else {
        std::vector<Vec3f> &positions = out.positions.own();
        std::vector<Vec3f> &corner_normals = out.normals.own();
        std::vector<T> &values = target.own();
        positions.reserve(3 * faces);
        corner_normals.reserve(3 * faces);
        values.reserve(3 * faces);
        // The corners are written three in a row with no index array: two triangles sharing an
        // edge send 6 vertices where the indexed branch uses 4. The walk goes over halfedges so
        // that a halfedge's value can be taken; it belongs to the vertex the halfedge points to.
        for (const SurfaceMesh::Face f : mesh.faces()) {
            for (const SurfaceMesh::Halfedge h : mesh.halfedges(f)) {
                const SurfaceMesh::Vertex v = mesh.target(h);
                positions.push_back(points[static_cast<std::size_t>(v.idx())]);
                corner_normals.push_back(normals[static_cast<std::size_t>(v.idx())]);
                values.push_back(attribute_of(attribute, f, h, v));
            }
        }
    }
    TriangleRanges ranges = triangle_ranges(mesh);
    // k counts the faces as visited, in the same order as the loops above, so the face met at k =
    // 5 gets (5, 5) whatever its own index.
    std::size_t k = 0;
    for (const SurfaceMesh::Face f : mesh.faces())
        set_range(ranges, f, k++, 1);
}

// Some live face is not a triangle: every face through the triangulator.
template <class T>
void surface_polygon_path(SurfaceMesh &mesh, const std::vector<Vec3f> &normals, const Attribute<T> &attribute,
                          Array<T> &target, const SurfaceUpload &how, Arrays &out) {
    const std::vector<Vec3f> &points = mesh.points();
    const unsigned int size = attribute.size();
    // The attribute is part of the compared values, so neighbouring faces share a vertex only
    // where position, normal and attribute all agree. Two quads along one edge need 6 vertices
    // when coloured alike and 8 when their face colours differ.
    PolygonTriangulator triangulator(6 + size, how.rule);
    std::vector<double> corner(6 + size);
    TriangleRanges ranges = triangle_ranges(mesh);
    std::vector<Vec3f> &positions = out.positions.own();
    std::vector<Vec3f> &corner_normals = out.normals.own();
    std::vector<T> *values = size > 0 ? &target.own() : nullptr;
    std::size_t first = 0;
    for (const SurfaceMesh::Face f : mesh.faces()) {
        // Without this, triangles() would still hold the earlier faces and the loop below would
        // send them again.
        if (how.face_by_face)
            triangulator.clear();
        triangulator.begin_face();
        for (const SurfaceMesh::Halfedge h : mesh.halfedges(f)) {
            const SurfaceMesh::Vertex v = mesh.target(h);
            const std::size_t i = static_cast<std::size_t>(v.idx());
            corner_values(corner.data(), points[i], normals[i], size > 0 ? &attribute_of(attribute, f, h, v) : nullptr,
                          size);
            triangulator.add_corner(corner.data(), v.idx());
        }
        const std::size_t count = triangulator.end_face(mesh.compute_face_normal(f));
        set_range(ranges, f, first, count);
        // Counted here and not read from the triangulator, whose triangle list starts again for
        // each face when face_by_face is on.
        first += count;
        if (how.face_by_face) {
            for (const unsigned int id : triangulator.triangles())
                read_back(triangulator.vertex(id), size, positions, corner_normals, values);
        }
    }
    if (how.face_by_face) {
        out.indices.release();
    } else {
        // Vertices are written in id order, so the triangulator's ids serve as indices without
        // change. In this mode a face adds to the shared list, so it is read once, after the last
        // face.
        const std::size_t n = triangulator.vertex_count();
        positions.reserve(n);
        corner_normals.reserve(n);
        if (values != nullptr)
            values->reserve(n);
        for (std::size_t id = 0; id < n; ++id)
            read_back(triangulator.vertex(id), size, positions, corner_normals, values);
        out.indices.own() = triangulator.triangles();
    }
    LOG(INFO) << how.info << mesh.n_vertices() << "/" << positions.size();
}

template <class T>
void surface_triangles(SurfaceMesh &mesh, Attribute<T> &attribute, Array<T> Arrays::*target, const SurfaceUpload &how,
                       Arrays &out) {
    out = Arrays();
    std::vector<Vec3f> zeros;
    const std::vector<Vec3f> &normals = *vertex_normals(mesh, zeros);
    if (mesh.is_triangle_mesh())
        surface_triangle_path(mesh, normals, attribute, out.*target, out);
    else
        surface_polygon_path(mesh, normals, attribute, out.*target, how, out);
    // Only the triangle path borrows the normals. If they are the local zeros, the borrowed array
    // would be gone on return, so its storage is moved into out; the mesh's own normals stay
    // borrowed.
    if (!zeros.empty() && out.normals.is_borrowed())
        out.normals.own(std::move(zeros)); // not the local array itself
}

// ---------------------------------------------------------------- polyhedral meshes

// The faces on the border (or inside) through the triangulator with its first winding rule.
template <class T>
void poly_triangles(PolyMesh &mesh, const Attribute<T> &attribute, Array<T> Arrays::*target, bool border, Arrays &out) {
    out = Arrays();
    std::vector<Vec3f> zeros;
    const std::vector<Vec3f> &normals = *vertex_normals(mesh, zeros);
    const std::vector<Vec3f> &points = mesh.points();
    const unsigned int size = attribute.size();
    PolygonTriangulator triangulator(6 + size, Tessellator::WINDING_ODD);
    std::vector<double> corner(6 + size);
    const std::vector<T> &values = attribute.array();
    for (unsigned int i = 0; i < mesh.n_faces(); ++i) {
        const PolyMesh::Face f(static_cast<int>(i));
        // With border set only border faces pass, without it only inner ones. When none match, the
        // arrays are left empty and the entry still returns true.
        if (mesh.is_border(f) != border)
            continue;
        triangulator.begin_face();
        // Half-face 0 gives the order of the corners; if that runs against the face normal, the
        // triangulator turns the triangles round.
        for (const PolyMesh::Vertex v : mesh.vertices(mesh.half_face(f, 0))) {
            const std::size_t j = static_cast<std::size_t>(v.idx());
            // i is the face and j the vertex. A null pointer goes only with size 0, as resolve
            // grants halfedge attributes to surface meshes alone.
            const T *a = attribute.where == Where::FACE     ? &values[i]
                         : attribute.where == Where::VERTEX ? &values[j]
                                                            : nullptr;
            corner_values(corner.data(), points[j], normals[j], a, size);
            triangulator.add_corner(corner.data(), v.idx());
        }
        triangulator.end_face(mesh.compute_face_normal(f));
    }
    const std::size_t n = triangulator.vertex_count();
    std::vector<Vec3f> &positions = out.positions.own();
    std::vector<Vec3f> &corner_normals = out.normals.own();
    std::vector<T> *attributes = size > 0 ? &(out.*target).own() : nullptr;
    positions.reserve(n);
    corner_normals.reserve(n);
    if (attributes != nullptr)
        attributes->reserve(n);
    for (std::size_t id = 0; id < n; ++id)
        read_back(triangulator.vertex(id), size, positions, corner_normals, attributes);
    out.indices.own() = triangulator.triangles();
    LOG(INFO) << "num of vertices in model/sent to GPU: " << mesh.n_vertices() << "/" << n;
}

// ---------------------------------------------------------------- the entries

// The colouring an entry found for a triangles drawable.
struct Colouring {
    // kind tells which member below is filled. colors and texcoords point to arrays held
    // elsewhere, coordinates is owned; UNIFORM and NOTHING use none of them.
    enum Kind { NOTHING, UNIFORM, COLORS, TEXCOORDS, SCALAR } kind = NOTHING;
    Where where = Where::NONE;
    const std::vector<Vec3f> *colors = nullptr;
    const std::vector<Vec2f> *texcoords = nullptr;
    std::vector<Vec2f> coordinates; // of a scalar field, per vertex or per face
};

// Reads the drawable's colouring and finds its property; a missing one is reported and turns the state to
// uniform colouring. NOTHING when the location cannot serve the method.
template <class M> Colouring resolve(M &mesh, State &state) {
    constexpr bool surface = std::is_same<M, SurfaceMesh>::value;
    Colouring c;
    const std::string name = state.property_name();
    const State::Location location = state.property_location();
    const State::Method method = state.coloring_method();
    // Location and name are kept in the state, only the method changes. The next upload therefore
    // takes the uniform branch without a warning, and a property added later is used only once the
    // colouring is set again. c.where may already be set here; the entries ignore it for UNIFORM.
    const auto fall_back = [&](const std::string &warning) {
        LOG(WARNING) << warning;
        state.set_coloring(State::UNIFORM_COLOR, location, name);
        c.kind = Colouring::UNIFORM;
        return std::move(c);
    };
    if (method != State::COLOR_PROPERTY && method != State::SCALAR_FIELD && method != State::TEXTURE) {
        if (method != State::UNIFORM_COLOR)
            state.set_coloring(State::UNIFORM_COLOR, location, name);
        c.kind = Colouring::UNIFORM;
        return c;
    }
    // The two refusals differ: a location outside these four returns NOTHING silently, while one
    // of them that does not suit the method, such as an edge or a texture on faces, is logged
    // below.
    if (location != State::VERTEX && location != State::FACE && location != State::EDGE && location != State::HALFEDGE)
        return c;
    const bool on_vertices = location == State::VERTEX;
    const bool on_faces = location == State::FACE;
    const bool on_halfedges = method == State::TEXTURE && location == State::HALFEDGE && surface;
    if (!(on_vertices || (on_faces && method != State::TEXTURE) || on_halfedges)) {
        LOG(WARNING) << "Should not happen" << name;
        return c;
    }
    c.where = on_vertices ? Where::VERTEX : on_faces ? Where::FACE : Where::HALFEDGE;
    const char *where_text = on_vertices ? "' not found on vertices"
                             : on_faces  ? "' not found on faces"
                                         : "' not found on halfedges";

    if (method == State::COLOR_PROPERTY) {
        // The pointer stored in c outlives this local handle, so it relies on the mesh keeping the
        // array.
        const Property<Vec3f> colors = on_faces ? Property<Vec3f>(mesh.template get_face_property<Vec3f>(name))
                                                : Property<Vec3f>(mesh.template get_vertex_property<Vec3f>(name));
        if (!colors)
            return fall_back((on_faces && !surface ? "color property '" : "Color property '") + name + where_text +
                             " (use uniform coloring)");
        c.kind = Colouring::COLORS;
        c.colors = &colors.vector();
        return c;
    }
    if (method == State::SCALAR_FIELD) {
        // c.coordinates is a plain vector, so the overload that computes the values at once is
        // chosen and c owns them. Passing false leaves unsigned short fields out of the search:
        // such a field counts as not found.
        const bool found = on_faces ? scalar_coordinates(state, face_lookup(mesh, name), false, c.coordinates)
                                    : scalar_coordinates(state, vertex_lookup(mesh, name), false, c.coordinates);
        if (!found)
            return fall_back("Scalar field '" + name + where_text + " (use uniform coloring)");
        c.kind = Colouring::SCALAR;
        return c;
    }
    Property<Vec2f> texcoords;
    // Keeps the halfedge lookup out of the PolyMesh instantiation, where on_halfedges is always
    // false.
    if constexpr (surface) {
        if (on_halfedges)
            texcoords = mesh.template get_halfedge_property<Vec2f>(name);
    }
    if (on_vertices)
        texcoords = mesh.template get_vertex_property<Vec2f>(name);
    if (!texcoords)
        return fall_back("Texcoord property '" + name + where_text + " (use uniform coloring)");
    c.kind = Colouring::TEXCOORDS;
    c.texcoords = &texcoords.vector();
    return c;
}

} // namespace

// A false return comes before out is touched, so the caller's arrays are then as they were;
// resolve may still have been run on the state.
bool triangle_arrays(SurfaceMesh &mesh, State &state, Arrays &out) {
    if (mesh.points().empty()) {
        LOG(WARNING) << "Model has no valid geometry";
        return false;
    }
    Colouring c = resolve(mesh, state);
    SurfaceUpload how;
    switch (c.kind) {
    case Colouring::NOTHING:
        return false;
    case Colouring::UNIFORM: {
        how.rule = Tessellator::WINDING_NONZERO;
        Attribute<Vec3f> none;
        surface_triangles(mesh, none, &Arrays::colors, how, out);
        return true;
    }
    case Colouring::COLORS: {
        auto attribute = Attribute<Vec3f>::of(c.where, *c.colors);
        surface_triangles(mesh, attribute, &Arrays::colors, how, out);
        return true;
    }
    case Colouring::TEXCOORDS: {
        if (c.where == Where::HALFEDGE)
            how.info = "Num of vertices in model/sent to GPU: ";
        auto attribute = Attribute<Vec2f>::of(c.where, *c.texcoords);
        surface_triangles(mesh, attribute, &Arrays::texcoords, how, out);
        return true;
    }
    case Colouring::SCALAR: {
        how.rule = Tessellator::WINDING_NONZERO;
        // This matters only to the polygon path; the triangle path already writes separate corners
        // for values on faces.
        how.face_by_face = c.where == Where::FACE;
        // The move selects the owning overload. For a vertex field on a triangle mesh the
        // coordinates then go on into out without being copied.
        auto attribute = Attribute<Vec2f>::of(c.where, std::move(c.coordinates));
        surface_triangles(mesh, attribute, &Arrays::texcoords, how, out);
        return true;
    }
    }
    return false;
}

// Unlike the surface entry, this one uses the odd rule for every kind and stores no triangle
// ranges. A scalar field on faces is sent indexed, with vertices shared where all values agree.
bool triangle_arrays(PolyMesh &mesh, State &state, bool border, Arrays &out) {
    if (mesh.points().empty()) {
        LOG(WARNING) << "Model has no valid geometry";
        return false;
    }
    Colouring c = resolve(mesh, state);
    switch (c.kind) {
    case Colouring::NOTHING:
        return false;
    case Colouring::UNIFORM:
        poly_triangles(mesh, Attribute<Vec3f>(), &Arrays::colors, border, out);
        return true;
    case Colouring::COLORS:
        poly_triangles(mesh, Attribute<Vec3f>::of(c.where, *c.colors), &Arrays::colors, border, out);
        return true;
    case Colouring::TEXCOORDS:
        // Texture coordinates are per vertex here, since resolve refuses the other locations for a
        // polyhedral mesh.
        poly_triangles(mesh, Attribute<Vec2f>::of(c.where, *c.texcoords), &Arrays::texcoords, border, out);
        return true;
    case Colouring::SCALAR:
        poly_triangles(mesh, Attribute<Vec2f>::of(c.where, std::move(c.coordinates)), &Arrays::texcoords, border, out);
        return true;
    }
    return false;
}

} // namespace internal

} // namespace buffer

} // namespace tq
