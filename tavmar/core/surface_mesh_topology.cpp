// Topology operators of SurfaceMesh: deletion, collapse, flip, splits, insertions, triangulation and
// orientation reversal. None of them tests its precondition or logs.

#include <tavmar/core/surface_mesh.h>
#include <tavmar/core/standard_properties.h>

namespace tq {

// Takes f out of the mesh in two passes: its halfedges first turn into border halfedges, then the
// edges left without a face on either side are unlinked. A vertex that loses its last edge that
// way is marked deleted too.
void SurfaceMesh::delete_face(Face f) {
    if (fdeleted_[f])
        return;
    mark_deleted(f);

    // The edges are only collected while the loop walks f, because unlinking one changes the next
    // links that the walk follows.
    std::vector<Edge> deleted_edges;
    std::vector<Vertex> touched_vertices;
    for (Halfedge h : halfedges(f)) {
        set_face(h, Face());
        // h has just become border, so a border opposite means that nothing uses the edge any
        // more.
        if (is_border(opposite(h)))
            deleted_edges.push_back(edge_of(h));
        touched_vertices.push_back(target(h));
    }

    for (Edge e : deleted_edges) {
        const Halfedge h0 = edge_halfedge(e, 0);
        const Halfedge h1 = edge_halfedge(e, 1);
        const Halfedge next0 = next(h0);
        const Halfedge prev0 = prev(h0);
        const Halfedge next1 = next(h1);
        const Halfedge prev1 = prev(h1);
        const Vertex x0 = target(h0);
        const Vertex x1 = target(h1);

        // Bridges the gap at both ends: prev0 and next1 meet at x1, prev1 and next0 meet at x0.
        // The neighbours were read beforehand because these calls overwrite the links.
        set_next(prev0, next1);
        set_next(prev1, next0);
        mark_deleted(e);

        // h1 leaves x0 and is going away, so next0, which also leaves x0, takes over. If next0 is
        // h1 itself, the edge was the last one at x0 and the vertex goes with it.
        if (out_halfedge(x0) == h1) {
            if (next0 == h1)
                mark_deleted(x0);
            else
                set_out_halfedge(x0, next0);
        }
        if (out_halfedge(x1) == h0) {
            if (next1 == h0)
                mark_deleted(x1);
            else
                set_out_halfedge(x1, next1);
        }
    }

    // Opening f may have put its corners on the border, and a border vertex must have a border
    // halfedge as its out halfedge. This waits until the dead edges are unlinked, so that none of
    // them can be picked.
    for (Vertex v : touched_vertices)
        adjust_outgoing_halfedge(v);
    garbage_ = true;
}

// Works through the faces on both sides: the delete_face call that removes the last of them finds
// both halfedges border and unlinks the edge itself.
void SurfaceMesh::delete_edge(Edge e) {
    if (edeleted_[e])
        return;
    const Face f0 = face(edge_halfedge(e, 0));
    const Face f1 = face(edge_halfedge(e, 1));
    if (f0.is_valid())
        delete_face(f0);
    if (f1.is_valid())
        delete_face(f1);
}

void SurfaceMesh::delete_vertex(Vertex v) {
    if (vdeleted_[v])
        return;
    // Copied first, since each delete_face relinks the ring that faces(v) walks.
    std::vector<Face> incident_faces;
    for (Face f : faces(v))
        incident_faces.push_back(f);
    for (Face f : incident_faces)
        delete_face(f);
    // Covers a vertex without faces, for which the loop above does nothing.
    mark_deleted(v);
}

// Tells whether collapse(h) keeps a triangle mesh manifold. p is the vertex that would vanish into
// q, and vl and vr are the apexes of the triangles beside h, left unset on a border side.
bool SurfaceMesh::is_collapse_ok(Halfedge h) const {
    const Halfedge o = opposite(h);
    const Vertex p = source(h);
    const Vertex q = target(h);
    Vertex vl, vr;

    if (!is_border(h)) {
        vl = target(next(h));
        const Halfedge h1 = next(h);
        const Halfedge h2 = next(h1);
        // This triangle hangs on the mesh by h alone, so folding it would leave an edge with no
        // face on either side.
        if (is_border(opposite(h1)) && is_border(opposite(h2)))
            return false;
    }
    if (!is_border(o)) {
        vr = target(next(o));
        const Halfedge o1 = next(o);
        const Halfedge o2 = next(o1);
        if (is_border(opposite(o1)) && is_border(opposite(o2)))
            return false;
    }
    // With one apex shared by both triangles, the folded edges would coincide. The test also holds
    // when both sides are border, as neither vertex was set then.
    if (vl == vr)
        return false;
    // An inner edge between two border vertices spans the surface; collapsing it would pinch two
    // stretches of border together in one vertex.
    if (is_border(p) && is_border(q) && !is_border(h) && !is_border(o))
        return false;
    // No other vertex may neighbour both p and q. The test is symmetric, so the shorter ring is searched: a
    // vertex with a long ring would otherwise be walked for every collapse next to it.
    const bool p_ring_shorter = !is_ring_shorter(q, p);
    const Vertex walked = p_ring_shorter ? p : q;
    const Vertex other = p_ring_shorter ? q : p;
    for (Vertex w : vertices(walked)) {
        // vl and vr may neighbour both ends, because their triangles vanish with h. With another
        // shared neighbour w, the edges p-w and q-w would become two edges between the same
        // vertices.
        if (w != p && w != q && w != vl && w != vr && is_joined(w, other))
            return false;
    }
    return true;
}

// Merges the source of h into its target. h1 ends and o1 starts at the vanishing vertex; both are
// read first because remove_edge unlinks h.
void SurfaceMesh::collapse(Halfedge h) {
    const Halfedge h1 = prev(h);
    const Halfedge o1 = next(opposite(h));
    remove_edge(h);
    // A triangle that lost h is a loop of two halfedges, which must be folded into one edge; a
    // longer face or border loop stays. Passing h1 and o1 drops the edges of the vanished vertex
    // and keeps those of the remaining one.
    if (next(next(h1)) == h1)
        remove_loop(h1);
    if (next(next(o1)) == o1)
        remove_loop(o1);
}

// Contracts h without regard to the shape of the faces beside it: vo, its source, merges into vh,
// and each adjoining loop gets one halfedge shorter. Loops of two are left to collapse().
void SurfaceMesh::remove_edge(Halfedge h) {
    const Halfedge hn = next(h);
    const Halfedge hp = prev(h);
    const Halfedge o = opposite(h);
    const Halfedge on = next(o);
    const Halfedge op = prev(o);
    const Face fh = face(h);
    const Face fo = face(o);
    const Vertex vh = target(h);
    const Vertex vo = target(o);
    // A border vertex keeps a border halfedge as its out halfedge, so when neither end is on the border the
    // merged ring has no border halfedge and the adjustment would walk it for nothing.
    const bool may_reach_border = is_border(vh) || is_border(vo);

    // Redirects what pointed at vo. It has to precede the relinking below, since the ring of vo is
    // walked through the old links.
    for (Halfedge hc : halfedges(vo))
        set_target(opposite(hc), vh);

    set_next(hp, hn);
    set_next(op, on);
    // Either face may have had the removed halfedge as its stored one, so both get one that stays.
    if (fh.is_valid())
        set_face_halfedge(fh, hn);
    if (fo.is_valid())
        set_face_halfedge(fo, on);

    // o leaves vh and is going away; hn leaves vh too and survives.
    if (out_halfedge(vh) == o)
        set_out_halfedge(vh, hn);
    if (may_reach_border)
        adjust_outgoing_halfedge(vh);
    set_out_halfedge(vo, Halfedge());

    if (!vdeleted_)
        vdeleted_ = tq::property(*this, prop::deleted, false);
    if (!edeleted_)
        edeleted_ = edge_property<bool>("e:deleted", false);
    vdeleted_[vo] = true;
    ++deleted_vertices_;
    edeleted_[edge_of(h)] = true;
    ++deleted_edges_;
    garbage_ = true;
}

// Folds the two-sided loop of h and h1 into a single edge. h1 runs the same way as o, so it takes
// o's place in the neighbouring loop, while h, o and the loop's face go.
void SurfaceMesh::remove_loop(Halfedge h) {
    const Halfedge h1 = next(h);
    const Halfedge o = opposite(h);
    const Vertex x0 = target(h);
    const Vertex x1 = target(h1);
    const Face fh = face(h);
    const Face fo = face(o);
    // Removing the loop changes no halfedge's border status (h1 takes o's face), so a vertex that was not on
    // the border has no border halfedge to move to.
    const bool x0_on_border = is_border(x0);
    const bool x1_on_border = is_border(x1);

    set_next(h1, next(o));
    set_next(prev(o), h1);
    set_face(h1, fo);

    // The old out halfedges may belong to the removed edge, so both ends get a surviving one first
    // and move to a border halfedge only where there is one.
    set_out_halfedge(x0, h1);
    if (x0_on_border)
        adjust_outgoing_halfedge(x0);
    set_out_halfedge(x1, opposite(h1));
    if (x1_on_border)
        adjust_outgoing_halfedge(x1);

    if (fo.is_valid() && face_halfedge(fo) == o)
        set_face_halfedge(fo, h1);

    if (!edeleted_)
        edeleted_ = edge_property<bool>("e:deleted", false);
    if (!fdeleted_)
        fdeleted_ = face_property<bool>("f:deleted", false);
    // A border loop of two, such as a three-sided hole after a collapse, has no face to delete.
    if (fh.is_valid()) {
        fdeleted_[fh] = true;
        ++deleted_faces_;
    }
    edeleted_[edge_of(h)] = true;
    ++deleted_edges_;
    garbage_ = true;
}

bool SurfaceMesh::is_flip_ok(Edge e) const {
    const Halfedge h0 = edge_halfedge(e, 0);
    const Halfedge h1 = edge_halfedge(e, 1);
    if (is_border(h0) || is_border(h1))
        return false;
    // x0 and x1 are the corners facing e, which the flipped edge would join. They must differ and
    // not be joined already, or the mesh would get a degenerate or a doubled edge.
    const Vertex x0 = target(next(h0));
    const Vertex x1 = target(next(h1));
    if (x0 == x1)
        return false;
    return !is_joined(x0, x1);
}

// Turns the diagonal of the two triangles beside e, reusing all halfedges and both faces. With a0
// as 0-1 and the apexes 2 and 3, faces 0-1-2 and 1-0-3 become 3-2-0 and 2-3-1, and a0 then runs
// 3-2. Both sides must be triangles.
void SurfaceMesh::flip(Edge e) {
    const Halfedge a0 = edge_halfedge(e, 0);
    const Halfedge b0 = edge_halfedge(e, 1);
    const Halfedge a1 = next(a0);
    const Halfedge a2 = next(a1);
    const Halfedge b1 = next(b0);
    const Halfedge b2 = next(b1);
    const Vertex va0 = target(a0);
    const Vertex vb0 = target(b0);
    const Vertex va1 = target(a1);
    const Vertex vb1 = target(b1);
    const Face fa = face(a0);
    const Face fb = face(b0);

    set_target(a0, va1);
    set_target(b0, vb1);

    set_next(a0, a2);
    set_next(a2, b1);
    set_next(b1, a0);
    set_next(b0, b2);
    set_next(b2, a1);
    set_next(a1, b0);

    // Only a1 and b1 change sides; a2 and b2 keep their faces.
    set_face(a1, fb);
    set_face(b1, fa);
    set_face_halfedge(fa, a0);
    set_face_halfedge(fb, b0);

    // va0 and vb0 no longer touch the edge, so an out halfedge that was b0 or a0 is replaced. A
    // border vertex has a border out halfedge, which neither of these is, so no adjustment is
    // needed.
    if (out_halfedge(va0) == b0)
        set_out_halfedge(va0, a1);
    if (out_halfedge(vb0) == a0)
        set_out_halfedge(vb0, b1);
}

// Fans f into triangles around v, one per side. f keeps the side hend and the others get new
// faces: a four-sided face yields three new faces and four spokes.
void SurfaceMesh::split(Face f, Vertex v) {
    const Halfedge hend = face_halfedge(f);
    Halfedge h = next(hend);

    Halfedge hold = new_edge(target(hend), v);
    set_next(hend, hold);
    set_face(hold, f);
    hold = opposite(hold);

    while (h != hend) {
        // Read now, because h is linked to its spoke below.
        const Halfedge hnext = next(h);
        const Face fnew = new_face();
        set_face_halfedge(fnew, h);
        const Halfedge hnew = new_edge(target(h), v);
        set_next(hnew, hold);
        set_next(hold, h);
        set_next(h, hnew);
        set_face(hnew, fnew);
        set_face(hold, fnew);
        set_face(h, fnew);
        // The same spoke seen from v opens the next triangle.
        hold = opposite(hnew);
        h = hnext;
    }

    // hold now runs from v to the start of hend, so it closes the triangle left to f. next(hend)
    // is the first spoke, into v.
    set_next(hold, hend);
    set_next(next(hend), hold);
    set_face(hold, f);
    set_out_halfedge(v, hold);
}

// Puts v on e and cuts the triangle on each non-border side in two. h0 keeps the half from v to
// its old target, the new edge takes the half at a, and the returned t1 runs from a to v.
SurfaceMesh::Halfedge SurfaceMesh::split(Edge e, Vertex v) {
    const Halfedge h0 = edge_halfedge(e, 0);
    const Halfedge o0 = edge_halfedge(e, 1);
    const Vertex a = target(o0);
    const Face f0 = face(h0);
    const Face f3 = face(o0);

    const Halfedge e1 = new_edge(v, a);
    const Halfedge t1 = opposite(e1);

    // Right also when h0 is border; only a border o0 needs another choice, made below.
    set_out_halfedge(v, h0);
    set_target(o0, v);

    if (!is_border(h0)) {
        const Halfedge h1 = next(h0);
        const Halfedge h2 = next(h1);
        const Vertex c = target(h1);
        const Halfedge e0 = new_edge(v, c);
        const Halfedge t0 = opposite(e0);
        const Face f1 = new_face();
        // f0 keeps the half at h0's target, and f1 gets the half at a.
        set_face_halfedge(f0, h0);
        set_face_halfedge(f1, h2);
        set_face(h1, f0);
        set_face(t0, f0);
        set_face(h0, f0);
        set_face(h2, f1);
        set_face(t1, f1);
        set_face(e0, f1);
        set_next(h0, h1);
        set_next(h1, t0);
        set_next(t0, h0);
        set_next(e0, h2);
        set_next(h2, t1);
        set_next(t1, e0);
    } else {
        // No face to cut here, so t1 just goes in before h0 in the border loop.
        set_next(prev(h0), t1);
        set_next(t1, h0);
    }

    if (!is_border(o0)) {
        const Halfedge o1 = next(o0);
        const Halfedge o2 = next(o1);
        const Vertex d = target(o1);
        const Halfedge e2 = new_edge(v, d);
        const Halfedge t2 = opposite(e2);
        const Face f2 = new_face();
        set_face_halfedge(f2, o1);
        set_face_halfedge(f3, o0);
        set_face(o1, f2);
        set_face(t2, f2);
        set_face(e1, f2);
        set_face(o2, f3);
        set_face(o0, f3);
        set_face(e2, f3);
        set_next(e1, o1);
        set_next(o1, t2);
        set_next(t2, e1);
        set_next(o0, e2);
        set_next(e2, o2);
        set_next(o2, o0);
    } else {
        set_next(e1, next(o0));
        set_next(o0, e1);
        // e1 is the border halfedge leaving v on this side, and a border vertex must store one.
        set_out_halfedge(v, e1);
    }

    // h0 now leaves v instead of a. t1 lies on the same side, so it is border exactly when h0 is.
    if (out_halfedge(a) == h0)
        set_out_halfedge(a, t1);
    return t1;
}

// Puts v on the edge without cutting a face: the loops on both sides just get one halfedge longer.
// h0 now ends at v, h1 goes on to b, and the returned o1 runs from b back to v.
SurfaceMesh::Halfedge SurfaceMesh::insert_vertex(Halfedge h0, Vertex v) {
    const Halfedge h2 = next(h0);
    const Halfedge o0 = opposite(h0);
    const Halfedge o2 = prev(o0);
    const Vertex b = target(h0);
    const Face fh = face(h0);
    const Face fo = face(o0);

    const Halfedge h1 = new_edge(v, b);
    const Halfedge o1 = opposite(h1);

    set_next(h1, h2);
    set_next(h0, h1);
    set_target(h0, v);
    set_target(h1, b);
    set_face(h1, fh);

    set_next(o1, o0);
    set_next(o2, o1);
    set_target(o1, v);
    set_face(o1, fo);

    // The out halfedge of b may have been o0, which now starts at v.
    set_out_halfedge(b, o1);
    adjust_outgoing_halfedge(b);
    set_out_halfedge(v, h1);
    adjust_outgoing_halfedge(v);

    if (fh.is_valid())
        set_face_halfedge(fh, h0);
    if (fo.is_valid())
        set_face_halfedge(fo, o1);
    return o1;
}

// Cuts a face in two by an edge between the targets of h0 and h1, which must lie in the same loop.
// In a face with sides s0 to s4, passing s0 and s2 leaves s0, h4, s3, s4 to f0 and gives s1, s2,
// h5 to f1.
SurfaceMesh::Halfedge SurfaceMesh::insert_edge(Halfedge h0, Halfedge h1) {
    const Halfedge h2 = next(h0);
    const Halfedge h3 = next(h1);
    const Face f0 = face(h0);

    const Halfedge h4 = new_edge(target(h0), target(h1));
    const Halfedge h5 = opposite(h4);
    const Face f1 = new_face();

    // The halfedge stored for f0 may now lie in f1, so it is set afresh.
    set_face_halfedge(f0, h0);
    set_face_halfedge(f1, h1);

    set_next(h0, h4);
    set_next(h4, h3);
    set_face(h4, f0);
    set_next(h1, h5);
    set_next(h5, h2);

    // The loop from h2 runs through h1 and h5, so the new halfedge gets its face here as well.
    Halfedge h = h2;
    do {
        set_face(h, f1);
        h = next(h);
    } while (h != h2);
    return h4;
}

// Cuts triangles off f as a fan from s and leaves the last one to f. A pentagon 0-1-2-3-4 with
// base 0-1 gives new faces 0-1-2 and 0-2-3, and f keeps 0-3-4; a triangle never enters the loop.
void SurfaceMesh::triangulate(Face f) {
    Halfedge base = face_halfedge(f);
    const Vertex s = source(base);
    Halfedge nh = next(base);

    while (target(next(nh)) != s) {
        // Must be read before nh is linked to the diagonal.
        const Halfedge nn = next(nh);
        const Face fnew = new_face();
        set_face_halfedge(fnew, base);
        const Halfedge hn = new_edge(target(nh), s);
        set_next(base, nh);
        set_next(nh, hn);
        set_next(hn, base);
        set_face(base, fnew);
        set_face(nh, fnew);
        set_face(hn, fnew);
        base = opposite(hn);
        nh = nn;
    }

    set_face_halfedge(f, base);
    set_next(base, nh);
    // The last side still led to the original base, which may belong to another face by now.
    set_next(next(nh), base);
    set_face(base, f);
}

void SurfaceMesh::triangulate() {
    const unsigned int face_count = faces_size(); // faces made on the way are not visited
    for (unsigned int i = 0; i < face_count; ++i) {
        const Face f(static_cast<int>(i));
        if (!garbage_ || !is_deleted(f))
            triangulate(f);
    }
}

void SurfaceMesh::reverse_orientation() {
    std::vector<Halfedge> loop;
    std::vector<Vertex> targets;
    // Each halfedge of the loop takes the previous one's target and next link, and becomes the
    // out halfedge of the vertex it now leaves.
    const auto turn_loop = [&](Halfedge start) {
        loop.clear();
        targets.clear();
        Halfedge h = start;
        do {
            loop.push_back(h);
            targets.push_back(target(h));
            h = next(h);
        } while (h != start);
        // A loop 0-1-2 has targets 1, 2, 0. Its first halfedge takes target 0 and the last
        // halfedge as next, so it runs 1-0, and the loop now reads 1-0-2.
        const std::size_t k = loop.size();
        for (std::size_t i = 0; i < k; ++i) {
            const std::size_t before = (i + k - 1) % k;
            set_target(loop[i], targets[before]);
            set_next(loop[i], loop[before]);
            set_out_halfedge(targets[i], loop[i]);
        }
    };

    for (Face f : faces()) {
        const Halfedge h0 = face_halfedge(f);
        if (h0.is_valid())
            turn_loop(h0);
    }
    for (Halfedge p : halfedges()) {
        // Needs the faces turned first: a border halfedge still to be turned then shares its
        // target with its opposite, and a turned one does not, so a loop is not turned twice.
        // Coming last, this also leaves border vertices with a border out halfedge.
        if (is_border(p) && target(p) == target(opposite(p)))
            turn_loop(p);
    }
}

} // namespace tq
