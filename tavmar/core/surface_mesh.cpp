/*
 * Keeps a halfedge mesh consistent while it is built, copied, emptied and marked for deletion. The
 * connectivity itself sits in property arrays reached through cached handles, so code that
 * replaces or drops arrays has to rebind or reset those handles afterwards. Construction goes from
 * add_vertex to add_face, which looks up existing halfedges, creates the missing ones and rewires
 * the border. The rule shared by these steps is that a border vertex stores a border halfedge as
 * its out halfedge: is_border(Vertex) looks at that one halfedge only, and the adjust functions
 * restore the rule.
 */
#include <tavmar/core/surface_mesh.h>

#include <ostream>
#include <sstream>

#include <tavmar/core/standard_properties.h>
#include <tavmar/util/logging.h>

namespace tq {

// An invalid handle prints with index -1, as in "v-1"; the three operators below do the same with
// their own letter.
std::ostream &operator<<(std::ostream &os, SurfaceMesh::Vertex v) {
    return os << 'v' << v.idx();
}
std::ostream &operator<<(std::ostream &os, SurfaceMesh::Halfedge h) {
    return os << 'h' << h.idx();
}
std::ostream &operator<<(std::ostream &os, SurfaceMesh::Edge e) {
    return os << 'e' << e.idx();
}
std::ostream &operator<<(std::ostream &os, SurfaceMesh::Face f) {
    return os << 'f' << f.idx();
}

SurfaceMesh::SurfaceMesh() : Model("unknown") {
    bind_standard_properties(true);
    // Model properties are read at index 0, so their container needs its single entry from the
    // start.
    mprops_.push_back();
}

SurfaceMesh::~SurfaceMesh() = default;

// Binds the seven standard handles by name (adding missing ones with the constructor's defaults,
// in the constructor's order) and looks up the two normal handles.
void SurfaceMesh::bind_standard_properties(bool add_missing) {
    // The order of the additions matters: clear() keeps the first 3 vertex, 1 halfedge, 1 edge and
    // 2 face arrays by position, so a standard property added or moved here changes those counts.
    if (add_missing) {
        vconn_ = vertex_property<VertexConnectivity>("v:connectivity");
        hconn_ = halfedge_property<HalfedgeConnectivity>("h:connectivity");
        fconn_ = face_property<FaceConnectivity>("f:connectivity");
        vpoint_ = tq::property(*this, prop::point, Vec<3, float>(0.0f, 0.0f, 0.0f));
        vdeleted_ = tq::property(*this, prop::deleted, false);
        edeleted_ = edge_property<bool>("e:deleted", false);
        fdeleted_ = face_property<bool>("f:deleted", false);
    }
    // Normals are optional, so these are looked up but not added; the handles stay null when the
    // mesh has none.
    vnormal_ = get_property(*this, prop::normal);
    fnormal_ = get_property(*this, prop::face_normal);
}

SurfaceMesh &SurfaceMesh::operator=(const SurfaceMesh &other) {
    if (this == &other)
        return *this;
    vprops_ = other.vprops_;
    hprops_ = other.hprops_;
    eprops_ = other.eprops_;
    fprops_ = other.fprops_;
    mprops_ = other.mprops_;
    // The cached handles must be looked up again by name, because the containers they were bound
    // to have just been given other contents.
    bind_standard_properties(true);
    deleted_vertices_ = other.deleted_vertices_;
    deleted_edges_ = other.deleted_edges_;
    deleted_faces_ = other.deleted_faces_;
    garbage_ = other.garbage_;
    return *this;
}

SurfaceMesh &SurfaceMesh::assign(const SurfaceMesh &other) {
    if (this == &other)
        return *this;
    vprops_.clear();
    hprops_.clear();
    eprops_.clear();
    fprops_.clear();
    mprops_.clear();
    // With the containers emptied, this adds fresh standard arrays in the usual order and leaves
    // both normal handles null.
    bind_standard_properties(true);

    vconn_.array() = other.vconn_.array();
    hconn_.array() = other.hconn_.array();
    fconn_.array() = other.fconn_.array();
    vpoint_.array() = other.vpoint_.array();
    vdeleted_.array() = other.vdeleted_.array();
    edeleted_.array() = other.edeleted_.array();
    fdeleted_.array() = other.fdeleted_.array();

    // The assignments above write into the arrays directly, past the containers, so the element
    // counts are brought in line here.
    vprops_.resize(other.vertices_size());
    hprops_.resize(other.halfedges_size());
    eprops_.resize(other.edges_size());
    fprops_.resize(other.faces_size());
    mprops_.resize(1);

    deleted_vertices_ = other.deleted_vertices_;
    deleted_edges_ = other.deleted_edges_;
    deleted_faces_ = other.deleted_faces_;
    garbage_ = other.garbage_;
    return *this;
}

void SurfaceMesh::clear() {
    for (PropertyContainer *container : {&vprops_, &hprops_, &eprops_, &fprops_, &mprops_}) {
        container->resize(0);
        container->shrink_to_fit();
    }
    deleted_vertices_ = deleted_edges_ = deleted_faces_ = 0;
    garbage_ = false;

    // The standard properties come first in each container.
    vprops_.resize_property_array(3);
    hprops_.resize_property_array(1);
    eprops_.resize_property_array(1);
    fprops_.resize_property_array(2);
    mprops_.clear();
    // Clearing dropped the entry at index 0 as well; model properties added later need it.
    mprops_.resize(1);

    // The normal arrays come after the standard ones and are gone now, so the cached handles must
    // not keep referring to them.
    vnormal_ = VertexProperty<Vec<3, float>>();
    fnormal_ = FaceProperty<Vec<3, float>>();
}

void SurfaceMesh::reserve(unsigned int nv, unsigned int ne, unsigned int nf) {
    vprops_.reserve(nv);
    // The doubling is done in std::size_t; in a 32-bit unsigned int, 2^31 edges would wrap to 0.
    hprops_.reserve(2 * static_cast<std::size_t>(ne));
    eprops_.reserve(ne);
    fprops_.reserve(nf);
    mprops_.reserve(1);
}

// Only the stored counts change; linking the new elements is left to the caller.
void SurfaceMesh::resize(unsigned int nv, unsigned int ne, unsigned int nf) {
    vprops_.resize(nv);
    hprops_.resize(2 * static_cast<std::size_t>(ne));
    eprops_.resize(ne);
    fprops_.resize(nf);
}

SurfaceMesh::Vertex SurfaceMesh::add_vertex(const Vec<3, float> &p) {
    const Vec<3, float> position = p; // p may refer into "v:point", which push_back can move
    vprops_.push_back();
    const Vertex v(static_cast<int>(vertices_size()) - 1);
    vpoint_[v] = position;
    return v;
}

// One edge and two halfedges are appended together, which keeps edge e paired with halfedges 2e
// and 2e+1. With 3 edges stored, the new edge 3 gets h6 and h7, and opposite() finds one from the
// other by 6 ^ 1 = 7. The returned halfedge runs from start to end; next, prev and face are left
// for the caller.
SurfaceMesh::Halfedge SurfaceMesh::new_edge(Vertex start, Vertex end) {
    eprops_.push_back();
    hprops_.push_back();
    hprops_.push_back();
    const Halfedge h0(static_cast<int>(halfedges_size()) - 2);
    const Halfedge h1(static_cast<int>(halfedges_size()) - 1);
    set_target(h0, end);
    set_target(h1, start);
    return h0;
}

// The face has no halfedge yet; the caller must set it before the face can be traversed.
SurfaceMesh::Face SurfaceMesh::new_face() {
    fprops_.push_back();
    return Face(static_cast<int>(faces_size()) - 1);
}

SurfaceMesh::Face SurfaceMesh::add_triangle(Vertex v0, Vertex v1, Vertex v2) {
    // add_face uses other scratch vectors than this one, so its argument stays intact while it
    // runs.
    add_face_vertices_.assign({v0, v1, v2});
    return add_face(add_face_vertices_);
}

SurfaceMesh::Face SurfaceMesh::add_quad(Vertex v0, Vertex v1, Vertex v2, Vertex v3) {
    add_face_vertices_.assign({v0, v1, v2, v3});
    return add_face(add_face_vertices_);
}

// Works in stages: check every corner, plan the moving of fans, create edges and the face, collect
// the remaining links, then apply them all. Every refusal comes before the first change to the
// mesh. Links are collected rather than set at once because later corners still read the old next
// and prev.
SurfaceMesh::Face SurfaceMesh::add_face(const std::vector<Vertex> &vertices) {
    const std::size_t n = vertices.size();
    std::vector<Halfedge> &h = add_face_halfedges_;
    std::vector<bool> &is_new = add_face_is_new_;
    std::vector<bool> &needs_adjust = add_face_needs_adjust_;
    std::vector<std::pair<Halfedge, Halfedge>> &links = add_face_links_;
    std::vector<Halfedge> &free_gap = add_face_free_gaps_;
    h.assign(n, Halfedge());
    free_gap.assign(n, Halfedge());
    is_new.assign(n, false);
    needs_adjust.assign(n, false);
    links.clear();
    // A corner adds at most three links: three from moving a fan when both its halfedges exist,
    // otherwise two or three in the later loop.
    links.reserve(3 * n);

    // Refuse before touching anything.
    for (std::size_t i = 0; i < n; ++i) {
        // h[i] runs from vertices[i] to vertices[ii], and the last corner wraps: for n = 3, i = 2
        // gives ii = 0.
        const std::size_t ii = (i + 1) % n;
        // A vertex whose stored halfedge has a face is closed all round and has no gap for another
        // face.
        if (!is_border(vertices[i])) {
            std::ostringstream message;
            message << "SurfaceMesh::add_face: complex vertex (" << vertices[i] << "). ";
            LOG_FIRST_N(3, ERROR, message.str());
            return Face();
        }
        h[i] = find_halfedge(vertices[i], vertices[ii]);
        is_new[i] = !h[i].is_valid();
        // An existing halfedge can be used only while no face lies on its side.
        if (!is_new[i] && !is_border(h[i])) {
            std::ostringstream message;
            message << "SurfaceMesh::add_face: complex edge (" << vertices[i] << " -> " << vertices[ii] << "). ";
            LOG_FIRST_N(3, ERROR, message.str());
            return Face();
        }
    }

    // Move fans between two existing corner halfedges into another gap of the shared vertex.
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t ii = (i + 1) % n;
        if (is_new[i] || is_new[ii])
            continue;
        // Both halfedges are border ones meeting at vertices[ii], but faces hang between them
        // there, and the new face needs them consecutive.
        const Halfedge inner_prev = h[i];
        const Halfedge inner_next = h[ii];
        if (next(inner_prev) == inner_next)
            continue;
        // Starting from a halfedge that enters the shared vertex, each step gives the next
        // entering one, until a border halfedge other than inner_prev marks a gap.
        Halfedge boundary_prev = opposite(inner_next);
        do {
            boundary_prev = opposite(next(boundary_prev));
        } while (!is_border(boundary_prev) || boundary_prev == inner_prev);
        const Halfedge boundary_next = next(boundary_prev);
        // The only gap found is the one right before inner_next, so the fan has nowhere to go.
        // Nothing but scratch data has been written so far.
        if (boundary_next == inner_next) {
            std::ostringstream corners;
            corners << "[";
            for (std::size_t k = 0; k < n && k < 100; ++k)
                corners << (k == 0 ? "" : " ") << vertices[k];
            corners << (n > 100 ? " ...]" : "]");
            const std::string message = "SurfaceMesh::add_face: patch re-linking failed (" + corners.str() + "). ";
            LOG_FIRST_N(3, ERROR, message);
            return Face();
        }
        const Halfedge patch_start = next(inner_prev);
        const Halfedge patch_end = prev(inner_next);
        free_gap[ii] = boundary_next; // stays a border halfedge leaving the vertex
        // The three links put the fan from patch_start to patch_end into the other gap and close
        // the hole it leaves between inner_prev and inner_next.
        links.emplace_back(boundary_prev, patch_start);
        links.emplace_back(patch_end, boundary_next);
        links.emplace_back(inner_prev, inner_next);
    }

    for (std::size_t i = 0; i < n; ++i) {
        // No refusal can follow from here on, so the mesh may grow.
        if (is_new[i])
            h[i] = new_edge(vertices[i], vertices[(i + 1) % n]);
    }

    const Face f = new_face();
    // h[n - 1] ends at vertices[0], so walking the vertices of the face yields them in the order
    // they were passed.
    set_face_halfedge(f, h[n - 1]);

    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t ii = (i + 1) % n;
        const Vertex v = vertices[ii];
        const Halfedge inner_prev = h[i];
        const Halfedge inner_next = h[ii];
        const Halfedge outer_prev = opposite(inner_next);
        const Halfedge outer_next = opposite(inner_prev);
        // The corner at v has h[i] entering and h[ii] leaving. Bit 1 says the entering halfedge is
        // new, bit 2 the leaving one; the outer pair are their opposites, on the far side of the
        // face.
        const int id = (is_new[i] ? 1 : 0) | (is_new[ii] ? 2 : 0);
        switch (id) {
        case 1: // only corner i new
            links.emplace_back(prev(inner_next), outer_next);
            // inner_next is about to receive the face, so the out halfedge moves to the new one,
            // which is still on the border.
            set_out_halfedge(v, outer_next);
            break;
        case 2: // only corner ii new
            links.emplace_back(outer_prev, next(inner_prev));
            set_out_halfedge(v, next(inner_prev));
            break;
        case 3: // both new
            // For a first triangle on three isolated vertices, the inner halfedges are h0, h2, h4.
            // At the second vertex this links h3 to h1, and the three corners together give the
            // outer loop h1, h5, h3.
            if (is_isolated(v)) {
                set_out_halfedge(v, outer_next);
                links.emplace_back(outer_prev, outer_next);
            } else {
                // The vertex already has faces, and its out halfedge is a border one as checked
                // above, so the new corner is inserted into that gap.
                const Halfedge boundary_next = out_halfedge(v);
                const Halfedge boundary_prev = prev(boundary_next);
                links.emplace_back(boundary_prev, outer_next);
                links.emplace_back(outer_prev, boundary_next);
            }
            break;
        default: // neither new
            // inner_next stops being a border halfedge, so a vertex that stored it needs another;
            // the search waits until the links are set.
            needs_adjust[ii] = (out_halfedge(v) == inner_next);
            break;
        }
        if (id != 0)
            links.emplace_back(inner_prev, inner_next);
        set_face(h[i], f);
    }

    for (const auto &link : links)
        set_next(link.first, link.second);

    for (std::size_t i = 0; i < n; ++i) {
        // The walk follows next(), so it must come after the links have been applied.
        if (needs_adjust[i])
            adjust_outgoing_halfedge(vertices[i]);
        // When the face closed the fan that held the out halfedge while the vertex keeps other fans,
        // the walk above cannot reach their border; the gap the patch moved into can.
        if (free_gap[i].is_valid() && !is_border(out_halfedge(vertices[i])))
            set_out_halfedge(vertices[i], free_gap[i]);
    }
    return f;
}

// Turns around start through next(opposite(h)) and returns the first halfedge that ends at end, or
// an invalid one when start is isolated or the ring closes without a match.
SurfaceMesh::Halfedge SurfaceMesh::find_halfedge(Vertex start, Vertex end) const {
    const Halfedge h0 = out_halfedge(start);
    if (!h0.is_valid())
        return Halfedge();
    Halfedge h = h0;
    do {
        if (target(h) == end)
            return h;
        h = next(opposite(h));
    } while (h != h0);
    return Halfedge();
}

// Every halfedge leaving a vertex lies on its ring, so a reaches b exactly when b reaches a; the walk stops
// at whichever ring ends first.
bool SurfaceMesh::is_joined(Vertex a, Vertex b) const {
    const Halfedge a0 = out_halfedge(a);
    const Halfedge b0 = out_halfedge(b);
    if (!a0.is_valid() || !b0.is_valid())
        return false;
    Halfedge ha = a0, hb = b0;
    while (true) {
        if (target(ha) == b || target(hb) == a)
            return true;
        ha = next(opposite(ha));
        hb = next(opposite(hb));
        // Targets are tested before stepping, so when either walk is back at its start, that whole
        // ring has been checked.
        if (ha == a0 || hb == b0)
            return false;
    }
}

bool SurfaceMesh::is_ring_shorter(Vertex a, Vertex b) const {
    const Halfedge a0 = out_halfedge(a);
    const Halfedge b0 = out_halfedge(b);
    // An isolated vertex counts as a ring of length 0, shorter than any other but not than another
    // isolated one.
    if (!a0.is_valid() || !b0.is_valid())
        return !a0.is_valid() && b0.is_valid();
    Halfedge ha = a0, hb = b0;
    while (true) {
        ha = next(opposite(ha));
        hb = next(opposite(hb));
        // Testing b first makes equal rings return false: with 4 and 4 both walks close together,
        // while with 3 and 5 only a closes after three steps.
        if (hb == b0)
            return false;
        if (ha == a0)
            return true;
    }
}

SurfaceMesh::Edge SurfaceMesh::find_edge(Vertex a, Vertex b) const {
    const Halfedge h = find_halfedge(a, b);
    return h.is_valid() ? edge_of(h) : Edge();
}

// RingIterator skips border halfedges only when it advances, so the start must already have a
// face. Without such a halfedge the start stays invalid and the range is empty.
SurfaceMesh::FaceAroundVertexCirculator SurfaceMesh::faces(Vertex v) const {
    Halfedge start;
    for (Halfedge h : halfedges(v)) {
        if (!is_border(h)) {
            start = h;
            break;
        }
    }
    return RingRange<Face>(this, start, false);
}

// Makes the first border halfedge found around v its out halfedge; a vertex with none keeps the
// one it had.
void SurfaceMesh::adjust_outgoing_halfedge(Vertex v) {
    const Halfedge h0 = out_halfedge(v);
    if (!h0.is_valid())
        return;
    Halfedge h = h0;
    do {
        if (is_border(h)) {
            set_out_halfedge(v, h);
            return;
        }
        h = next(opposite(h));
    } while (h != h0);
}

// Setting each face halfedge as its source's link and walking from it to a border halfedge leaves, per
// vertex, what the walk from the last of them leaves: the walks read no link, so one walk per vertex, from
// its last face halfedge, gives the same links. A face passes a vertex once, so the halfedge that leaves
// target(h) in h's face is next(h).
void SurfaceMesh::adjust_outgoing_halfedges() {
    VertexProperty<bool> reachable = add_vertex_property<bool>("v:temp:reachable", false);
    for (Face f : faces()) {
        for (Halfedge h : halfedges(f)) {
            set_out_halfedge(target(h), next(h));
            reachable[target(h)] = true;
        }
    }
    for (Vertex v : vertices()) {
        // A vertex that no face reaches becomes isolated.
        if (reachable[v])
            adjust_outgoing_halfedge(v);
        else
            set_out_halfedge(v, Halfedge());
    }
    // The name must be free again, since adding a property under an existing name gives a null
    // handle on the next call.
    remove_vertex_property(reachable);
}

void SurfaceMesh::mark_deleted(Vertex v) {
    // The count rises only on the first marking, because n_vertices() subtracts it from the stored
    // count; garbage_ is what makes the element iterators look at the flags.
    if (!vdeleted_[v]) {
        vdeleted_[v] = true;
        ++deleted_vertices_;
    }
    garbage_ = true;
}

// Marks both halfedges too, as is_deleted(Halfedge) reads the flag of its edge.
void SurfaceMesh::mark_deleted(Edge e) {
    if (!edeleted_[e]) {
        edeleted_[e] = true;
        ++deleted_edges_;
    }
    garbage_ = true;
}

// Only the flag and the count change; halfedges that name f keep doing so until the caller resets
// them.
void SurfaceMesh::mark_deleted(Face f) {
    if (!fdeleted_[f]) {
        fdeleted_[f] = true;
        ++deleted_faces_;
    }
    garbage_ = true;
}

void SurfaceMesh::property_stats(std::ostream &output) const {
    write_property_names(output, "model properties:", model_properties());
    write_property_names(output, "vertex properties:", vertex_properties());
    write_property_names(output, "halfedge properties:", halfedge_properties());
    write_property_names(output, "edge properties:", edge_properties());
    write_property_names(output, "face properties:", face_properties());
    write_property_names(output, "model properties:", model_properties());
}

} // namespace tq
