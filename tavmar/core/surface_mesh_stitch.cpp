// Joining and stitching of SurfaceMesh pieces: edge joining at a vertex, stitching of two border
// edges and appending another mesh. None of them tests its precondition or logs.

#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>

namespace tq {

// Dissolves a vertex that has just two edges, zips two border edges into one, and appends another
// mesh behind the existing elements. join_edges() runs its own check, whereas stitch() relies on
// the caller having asked is_stitch_ok(), which in turn uses can_merge_vertices() for both pairs
// of ends. Stitching marks the replaced edges and vertices as deleted and leaves their rows in
// place, so indices stay stable until collect_garbage() runs.
bool SurfaceMesh::can_join_edges(Vertex v) const {
    if (is_isolated(v))
        return false;
    unsigned int edge_count = 0;
    for (Halfedge h : halfedges(v)) {
        (void)h;
        ++edge_count;
    }
    if (edge_count != 2)
        return false;
    const Halfedge h = out_halfedge(v);
    // Joining takes one corner from the face on each side, so a quad may become a triangle but a
    // triangle must not lose a corner. A border side has no such limit.
    if (!is_border(h) && valence(face(h)) < 4)
        return false;
    const Halfedge o = opposite(h);
    if (!is_border(o) && valence(face(o)) <= 3)
        return false;
    return true;
}

bool SurfaceMesh::join_edges(Vertex v) {
    if (!can_join_edges(v))
        return false;
    remove_edge(out_halfedge(v));
    return true;
}

// Walks the halfedges into target(x) against those into target(y). Two edges are parallel if they
// would join the same vertices after the merge, with source(x) and source(y) counted as one. Such
// a pair must be open on opposite sides, so that it can close into one edge, and each p may have
// one partner at most.
bool SurfaceMesh::can_merge_vertices(Halfedge x, Halfedge y) const {
    if (target(x) == target(y))
        return true;
    const Vertex sx = source(x);
    const Vertex sy = source(y);
    Halfedge p = x;
    do {
        unsigned int parallel_count = 0;
        Halfedge q = y;
        do {
            const Vertex sp = source(p);
            const Vertex sq = source(q);
            const bool parallel = sp == sq || (sp == sx && sq == sy) || (sp == sy && sq == sx);
            if (parallel) {
                const bool compatible =
                    (is_border(p) && is_border(opposite(q))) || (is_border(opposite(p)) && is_border(q));
                if (!compatible)
                    return false;
                ++parallel_count;
            }
            q = prev(opposite(q));
        } while (q != y);
        if (parallel_count > 1)
            return false;
        p = prev(opposite(p));
    } while (p != x);
    return true;
}

bool SurfaceMesh::is_stitch_ok(Halfedge h0, Halfedge h1) {
    if (!is_border(h0) || !is_border(h1))
        return false;
    const Vertex a = source(h0);
    const Vertex b = target(h0);
    const Vertex c = source(h1);
    const Vertex d = target(h1);

    const Vec<3, double> d0(position(b) - position(a));
    const Vec<3, double> d1(position(d) - position(c));
    // The borders must run against each other, since a meets d and b meets c: directions (1,0,0)
    // and (-1,0,0) give -1 and pass. Very short edges have no dependable direction and skip this
    // test.
    if (d0.length() > 1e-6 && d1.length() > 1e-6 && dot(d0, d1) > 0.0)
        return false;
    if (face(opposite(h0)) == face(opposite(h1)))
        return false;
    // An edge between two vertices about to merge would become a loop.
    if (find_halfedge(b, c).is_valid() || find_halfedge(a, d).is_valid())
        return false;
    return can_merge_vertices(h0, opposite(h1)) && can_merge_vertices(h1, opposite(h0));
}

void SurfaceMesh::stitch(Halfedge h0, Halfedge h1) {
    const Vertex a = source(h0);
    const Vertex b = target(h0);
    const Vertex c = source(h1);
    const Vertex d = target(h1);
    const Halfedge o0 = opposite(h0);
    const Halfedge o1 = opposite(h1);

    const Halfedge g = new_edge(c, a);
    const Halfedge h = opposite(g);

    const Vec<3, float> pa = position(a), pb = position(b), pc = position(c), pd = position(d);
    // The kept vertices a and c move to the midpoints: a at x = 0 and d at x = 2 meet at x = 1. An
    // end that is already shared stays where it is.
    position(a) = (pa + pd) * 0.5f;
    position(c) = (pc + pb) * 0.5f;

    set_target(prev(o0), c);
    set_target(prev(o1), a);

    if (out_halfedge(a) == h0)
        set_out_halfedge(a, h);
    if (out_halfedge(c) == h1)
        set_out_halfedge(c, g);

    // g takes the place of o0 in its face and h that of o1.
    set_face(g, face(o0));
    set_face_halfedge(face(o0), g);
    set_face(h, face(o1));
    set_face_halfedge(face(o1), h);

    VertexProperty<bool> locked = get_property(*this, prop::locked);
    // d and b may be dropped, so a lock on either passes to the vertex that replaces it.
    if (locked) {
        if (locked[d])
            locked[a] = true;
        if (locked[b])
            locked[c] = true;
    }

    // Both turns follow the old links around d and b, so they must finish before the set_next()
    // calls below change them.
    if (a != d) {
        Halfedge p = h1;
        do {
            set_target(p, a);
            p = prev(opposite(p));
        } while (p != h1);
        mark_deleted(d);
        set_out_halfedge(d, Halfedge());
    }
    if (c != b) {
        Halfedge p = h0;
        do {
            set_target(p, c);
            p = prev(opposite(p));
        } while (p != h0);
        mark_deleted(b);
        set_out_halfedge(b, Halfedge());
    }

    set_next(prev(o0), g);
    set_next(g, next(o0));
    set_next(prev(o1), h);
    set_next(h, next(o1));

    // Closes the border around the gap. If h1 runs straight into h0, as in x, h1, h0, y, the first
    // call changes nothing and the second links x to y.
    if (is_border(prev(h0)))
        set_next(prev(h0), next(h1));
    if (is_border(prev(h1)))
        set_next(prev(h1), next(h0));

    mark_deleted(edge_of(h0));
    mark_deleted(edge_of(h1));

    // The kept vertices may lie on the border still; give them a live border out halfedge so that
    // is_border() and add_face() see them right.
    const auto relink_out = [&](Vertex v, Halfedge replacement) {
        const Halfedge out = out_halfedge(v);
        if (out == h0 || out == o0 || out == h1 || out == o1)
            set_out_halfedge(v, replacement);
        adjust_outgoing_halfedge(v);
    };
    relink_out(a, h);
    relink_out(c, g);
}

SurfaceMesh &SurfaceMesh::join(const SurfaceMesh &other) {
    // Growing this mesh would also grow the source, so a self-join reads from a copy.
    if (this == &other) {
        SurfaceMesh copy;
        copy = other;
        return join(copy);
    }
    // The sizes before resize() are the offsets for the appended handles: with nv = 10, vertex 3
    // of other becomes 13.
    const unsigned int nv = vertices_size();
    const unsigned int nh = halfedges_size();
    const unsigned int ne = edges_size();
    const unsigned int nf = faces_size();
    resize(nv + other.vertices_size(), ne + other.edges_size(), nf + other.faces_size());

    vprops_.transfer(other.vprops_);
    hprops_.transfer(other.hprops_);
    fprops_.transfer(other.fprops_);
    eprops_.transfer(other.eprops_);

    const auto shift = [](auto &handle, unsigned int offset) {
        // Invalid handles, such as the face of a border halfedge, must stay invalid.
        if (handle.is_valid())
            handle = std::decay_t<decltype(handle)>(handle.idx() + static_cast<int>(offset));
    };
    for (unsigned int i = nv; i < vertices_size(); ++i)
        shift(vconn_[Vertex(static_cast<int>(i))].halfedge, nh);
    for (unsigned int i = nf; i < faces_size(); ++i)
        shift(fconn_[Face(static_cast<int>(i))].halfedge, nh);
    for (unsigned int i = nh; i < halfedges_size(); ++i) {
        HalfedgeConnectivity &record = hconn_[Halfedge(static_cast<int>(i))];
        shift(record.face, nf);
        shift(record.vertex, nv);
        shift(record.next, nh);
        shift(record.prev, nh);
    }

    // Deleted elements of other are appended too, so its counts and garbage flag carry over.
    garbage_ = garbage_ || other.garbage_;
    deleted_vertices_ += other.deleted_vertices_;
    deleted_edges_ += other.deleted_edges_;
    deleted_faces_ += other.deleted_faces_;
    return *this;
}

} // namespace tq
