/*
 * Builds and queries a mesh of vertices, edges, faces and cells whose links are stored as
 * connectivity records in property arrays, addressed by index handles. Each new face gets two
 * half-faces with opposite vertex order, so that two cells can share it, one on each side. Data
 * flows upwards: vertices first, then add_face(), which creates missing edges, then add_cell(),
 * which links half-faces to a cell and enters the cell in the records below. The normal updates
 * read these links, and vertex normals are derived from face normals.
 */
#include <tavmar/core/poly_mesh.h>

#include <cfloat>
#include <cmath>

#include <tavmar/core/standard_properties.h>
#include <tavmar/util/logging.h>

namespace tq {

PolyMesh::PolyMesh() : Model("unknown") {
    bind_standard_properties();
    mprops_.push_back();
}

PolyMesh::~PolyMesh() = default;

// Binds the five standard handles, adding missing ones with their defaults in the constructor's order.
void PolyMesh::bind_standard_properties() {
    vconn_ = vertex_property<VertexConnectivity>("v:connectivity");
    econn_ = edge_property<EdgeConnectivity>("e:connectivity");
    hconn_ = half_face_property<HalfFaceConnectivity>("h:connectivity");
    cconn_ = cell_property<CellConnectivity>("c:connectivity");
    // No other vertex property may be added before this one and "v:connectivity", because clear()
    // keeps the first two arrays by position.
    vpoint_ = tq::property(*this, prop::point, Vec<3, float>(0.0f, 0.0f, 0.0f));
}

PolyMesh &PolyMesh::operator=(const PolyMesh &other) {
    if (this == &other)
        return *this;
    vprops_ = other.vprops_;
    eprops_ = other.eprops_;
    hprops_ = other.hprops_;
    fprops_ = other.fprops_;
    cprops_ = other.cprops_;
    mprops_ = other.mprops_;
    // The copied containers hold the other mesh's arrays, so the handles must be bound again
    // before the connectivity is used.
    bind_standard_properties();
    return *this;
}

PolyMesh &PolyMesh::assign(const PolyMesh &other) {
    if (this == &other)
        return *this;
    for (PropertyContainer *container : {&vprops_, &eprops_, &hprops_, &fprops_, &cprops_, &mprops_})
        container->clear();
    bind_standard_properties();
    vconn_.array() = other.vconn_.array();
    econn_.array() = other.econn_.array();
    hconn_.array() = other.hconn_.array();
    cconn_.array() = other.cconn_.array();
    vpoint_.array() = other.vpoint_.array();
    // The lengths are set after the arrays are copied, which also brings containers without a
    // standard property, such as the faces, to the right size.
    vprops_.resize(other.n_vertices());
    eprops_.resize(other.n_edges());
    hprops_.resize(other.n_half_faces());
    fprops_.resize(other.n_faces());
    cprops_.resize(other.n_cells());
    mprops_.resize(1);
    return *this;
}

void PolyMesh::clear() {
    for (PropertyContainer *container : {&vprops_, &eprops_, &hprops_, &fprops_, &cprops_, &mprops_}) {
        container->resize(0);
        container->shrink_to_fit();
    }
    // The standard properties come first: "v:connectivity" and "v:point" in the vertex container.
    vprops_.resize_property_array(2);
    eprops_.resize_property_array(1);
    hprops_.resize_property_array(1);
    fprops_.resize_property_array(0);
    cprops_.resize_property_array(1);
    mprops_.clear();
    mprops_.resize(1);
    bind_standard_properties();
}

bool PolyMesh::is_border(Edge e) const {
    for (const HalfFace h : econn_[e].half_faces) {
        if (is_border(h))
            return true;
    }
    return false;
}

PolyMesh::Vertex PolyMesh::add_vertex(const Vec<3, float> &p) {
    const Vec<3, float> position = p; // p may refer into "v:point", which push_back can move
    vprops_.push_back();
    const Vertex v(static_cast<int>(n_vertices()) - 1);
    vpoint_[v] = position;
    return v;
}

PolyMesh::HalfFace PolyMesh::add_face(const std::vector<Vertex> &loop) {
    const HalfFace existing = find_half_face(loop);
    // A loop already present in either direction adds nothing. After {0, 1, 2}, the loop {1, 2, 0}
    // returns the same half-face and {0, 2, 1} its opposite; an empty loop returns an invalid
    // handle.
    if (existing.is_valid() || loop.empty())
        return existing;

    fprops_.push_back();
    hprops_.push_back();
    hprops_.push_back();
    // The two new half-faces are the last two entries: with 6 half-faces before the call, h0 is 6
    // and h1 is 7.
    const HalfFace h0(static_cast<int>(n_half_faces()) - 2);
    const HalfFace h1(static_cast<int>(n_half_faces()) - 1);
    hconn_[h0].opposite = h1;
    hconn_[h1].opposite = h0;
    hconn_[h0].vertices = loop;
    hconn_[h1].vertices.assign(loop.rbegin(), loop.rend());

    const std::size_t n = loop.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vertex a = loop[i];
        // The modulo closes the ring, so a loop of 3 visits the edges 0-1, 1-2 and 2-0.
        const Vertex b = loop[(i + 1) % n];
        Edge e = find_edge(a, b);
        if (!e.is_valid()) {
            eprops_.push_back();
            e = Edge(static_cast<int>(n_edges()) - 1);
            econn_[e].vertices = {a, b};
            vconn_[a].edges.insert(e);
            vconn_[b].edges.insert(e);
            vconn_[a].vertices.insert(b);
            vconn_[b].vertices.insert(a);
        }
        econn_[e].half_faces.insert(h0);
        econn_[e].half_faces.insert(h1);
        hconn_[h0].edges.insert(e);
        hconn_[h1].edges.insert(e);
        vconn_[a].half_faces.insert(h0);
        vconn_[a].half_faces.insert(h1);
    }
    return h0;
}

PolyMesh::HalfFace PolyMesh::add_triangle(Vertex v0, Vertex v1, Vertex v2) {
    return add_face({v0, v1, v2});
}

PolyMesh::HalfFace PolyMesh::add_quad(Vertex v0, Vertex v1, Vertex v2, Vertex v3) {
    return add_face({v0, v1, v2, v3});
}

PolyMesh::Cell PolyMesh::add_cell(const std::vector<HalfFace> &half_faces) {
    cprops_.push_back();
    const Cell c(static_cast<int>(n_cells()) - 1);
    // This reference stays good through the loop because nothing below adds another cell.
    CellConnectivity &record = cconn_[c];
    record.half_faces = half_faces;
    for (const HalfFace h : half_faces) {
        HalfFaceConnectivity &side = hconn_[h];
        // A half-face holds one cell, so a later cell given the same half-face replaces the entry.
        // Neighbouring cells must therefore use opposite half-faces.
        side.cell = c;
        for (const Vertex v : side.vertices) {
            vconn_[v].cells.insert(c);
            record.vertices.insert(v);
        }
        for (const Edge e : side.edges) {
            record.edges.insert(e);
            econn_[e].cells.insert(c);
        }
    }
    return c;
}

// The four loops run each edge once in each direction, which gives all sides the same orientation.
// A neighbour built with matching orientation lists the shared triangle reversed, and add_face()
// then returns the opposite half-face instead of a new face.
PolyMesh::Cell PolyMesh::add_tetra(Vertex c0, Vertex c1, Vertex c2, Vertex c3) {
    const HalfFace h0 = add_triangle(c1, c2, c3);
    const HalfFace h1 = add_triangle(c0, c3, c2);
    const HalfFace h2 = add_triangle(c3, c0, c1);
    const HalfFace h3 = add_triangle(c2, c1, c0);
    return add_cell({h0, h1, h2, h3});
}

// c0 to c3 go round one quad and c4 to c7 round the facing one, with c4 joined to c0, c5 to c1 and
// so on. As in add_tetra(), each edge is run once each way.
PolyMesh::Cell PolyMesh::add_hexa(Vertex c0, Vertex c1, Vertex c2, Vertex c3, Vertex c4, Vertex c5, Vertex c6,
                                  Vertex c7) {
    const HalfFace h0 = add_quad(c0, c3, c2, c1);
    const HalfFace h1 = add_quad(c0, c4, c7, c3);
    const HalfFace h2 = add_quad(c4, c5, c6, c7);
    const HalfFace h3 = add_quad(c1, c2, c6, c5);
    const HalfFace h4 = add_quad(c2, c3, c7, c6);
    const HalfFace h5 = add_quad(c0, c1, c5, c4);
    return add_cell({h0, h1, h2, h3, h4, h5});
}

PolyMesh::Edge PolyMesh::find_edge(Vertex a, Vertex b) const {
    for (const Edge e : vconn_[a].edges) {
        for (const Vertex v : econn_[e].vertices) {
            if (v == b)
                return e;
        }
    }
    return Edge();
}

PolyMesh::HalfFace PolyMesh::find_half_face(const std::vector<Vertex> &loop) const {
    if (loop.empty())
        return HalfFace();
    const std::size_t n = loop.size();
    for (const HalfFace h : vconn_[loop[0]].half_faces) {
        const std::vector<Vertex> &candidate = hconn_[h].vertices;
        if (candidate.size() != n)
            continue;
        // Tries each position of loop[0] as the start, so the match ignores rotation but not
        // direction.
        for (std::size_t i = 0; i < n; ++i) {
            if (candidate[i] != loop[0])
                continue;
            bool same = true;
            for (std::size_t k = 1; k < n && same; ++k)
                same = candidate[(i + k) % n] == loop[k];
            if (same)
                return h;
        }
    }
    return HalfFace();
}

// Gives one loop per border half-face, in index order; adjacent loops are not merged into
// contours.
void PolyMesh::extract_boundary(std::vector<std::vector<Vertex>> &loops) const {
    loops.clear();
    for (unsigned int i = 0; i < n_half_faces(); ++i) {
        const HalfFace h(static_cast<int>(i));
        if (is_border(h))
            loops.push_back(hconn_[h].vertices);
    }
}

bool PolyMesh::is_degenerate(Face f) const {
    const std::vector<Vertex> &loop = hconn_[half_face(f, 0)].vertices;
    if (loop.size() < 3)
        return true;
    const Vec<3, float> &p0 = vpoint_[loop[0]];
    const Vec<3, float> &p1 = vpoint_[loop[1]];
    const Vec<3, float> &p2 = vpoint_[loop[2]];
    const Vec<3, float> a = p0 - p1;
    const Vec<3, float> b = p2 - p1;
    if (b.length() < FLT_MIN || a.length() < FLT_MIN)
        return true;
    // A straight corner (180 degrees) only makes a triangle degenerate, not a polygon.
    const float dot_ab = dot(a, b);
    // Takes the angle at loop[1]. For the points 0, 1, 2 on a line, the cross product is 0 and the
    // dot product -1: a triangle uses 1 and gets angle 0, while a polygon keeps -1 and gets 180
    // degrees.
    const float angle = std::fabs(std::atan2(cross(a, b).length(), loop.size() == 3 ? std::fabs(dot_ab) : dot_ab));
    return static_cast<double>(angle) * 57.29577951308232 < 1.1754943508222875e-38;
}

Vec<3, float> PolyMesh::compute_face_normal(Face f) const {
    const std::vector<Vertex> &loop = hconn_[half_face(f, 0)].vertices;
    const std::size_t n = loop.size();
    if (n == 3) {
        const Vec<3, float> &p0 = vpoint_[loop[0]];
        const Vec<3, float> &p1 = vpoint_[loop[1]];
        const Vec<3, float> &p2 = vpoint_[loop[2]];
        return normalize(cross(p2 - p1, p0 - p1));
    }
    Vec<3, float> sum(0.0f, 0.0f, 0.0f);
    // Sums the unit normals of all corners, so a reflex corner is outvoted by the convex ones. An
    // L-shape with five convex corners and one reflex corner sums to length 4 before the final
    // normalisation.
    for (std::size_t k = 0; k < n; ++k) {
        const Vec<3, float> &current = vpoint_[loop[k]];
        const Vec<3, float> &next = vpoint_[loop[(k + 1) % n]];
        const Vec<3, float> &prev = vpoint_[loop[(k + n - 1) % n]];
        sum += normalize(cross(next - current, prev - current));
    }
    return normalize(sum);
}

float PolyMesh::edge_length(Edge e) const {
    const std::vector<Vertex> &ends = econn_[e].vertices;
    if (ends.size() < 2)
        return 0.0f;
    return (vpoint_[ends[0]] - vpoint_[ends[1]]).length();
}

// Cell vertices are a set, so 4 means four distinct ones. Both loops pass when there is nothing to
// check, so an empty mesh gives true.
bool PolyMesh::is_tetraheral_mesh() const {
    for (unsigned int i = 0; i < n_faces(); ++i) {
        if (hconn_[half_face(Face(static_cast<int>(i)), 0)].vertices.size() != 3)
            return false;
    }
    for (unsigned int i = 0; i < n_cells(); ++i) {
        if (cconn_[Cell(static_cast<int>(i))].vertices.size() != 4)
            return false;
    }
    return true;
}

void PolyMesh::update_face_normals() {
    auto normals = property(*this, prop::face_normal, Vec<3, float>(0.0f, 0.0f, 0.0f));
    if (!normals) {
        LOG(ERROR) << "Face normals not updated: property \"" << prop::face_normal.name
                   << "\" exists with another value type";
        return;
    }
    unsigned int degenerate_count = 0;
    for (unsigned int i = 0; i < n_faces(); ++i) {
        const Face f(static_cast<int>(i));
        if (is_degenerate(f)) {
            // A degenerate face has no usable direction, so a fixed unit vector stands in for it.
            normals[f] = Vec<3, float>(0.0f, 0.0f, 1.0f);
            ++degenerate_count;
        } else {
            normals[f] = compute_face_normal(f);
        }
    }
    if (degenerate_count > 0)
        LOG(WARNING) << "Model has " << degenerate_count << " degenerate faces";
}

void PolyMesh::update_vertex_normals() {
    auto vertex_normals = property(*this, prop::normal, Vec<3, float>(0.0f, 0.0f, 0.0f));
    if (!vertex_normals) {
        LOG(ERROR) << "Vertex normals not updated: property \"" << prop::normal.name
                   << "\" exists with another value type";
        return;
    }
    // Face normals are recomputed on each call, so moved points are taken into account. If that
    // fails over the value type, the lookup below yields no handle and the vertex normals stay as
    // they were.
    update_face_normals();
    const auto face_normals = get_property(*this, prop::face_normal);
    if (!face_normals)
        return;
    for (unsigned int i = 0; i < n_vertices(); ++i) {
        const Vertex v(static_cast<int>(i));
        const std::set<HalfFace> &sides = vconn_[v].half_faces;
        if (sides.empty())
            continue;
        Vec<3, float> sum(0.0f, 0.0f, 0.0f);
        bool on_border = false;
        // Only border half-faces contribute, unweighted by area: at a cube corner, the normals
        // along x, y and z give about (0.58, 0.58, 0.58). A vertex off the border takes the face
        // normal of its lowest half-face, and one without faces keeps its stored value.
        for (const HalfFace h : sides) {
            if (is_border(h)) {
                sum += face_normals[face(h)];
                on_border = true;
            }
        }
        vertex_normals[v] = on_border ? normalize(sum) : face_normals[face(*sides.begin())];
    }
}

void PolyMesh::property_stats(std::ostream &output) const {
    write_property_names(output, "model properties:", model_properties());
    write_property_names(output, "vertex properties:", vertex_properties());
    write_property_names(output, "edge properties:", edge_properties());
    write_property_names(output, "halfface properties:", half_face_properties());
    write_property_names(output, "face properties:", face_properties());
    write_property_names(output, "cell properties:", cell_properties());
    write_property_names(output, "model properties:", model_properties());
}

} // namespace tq
