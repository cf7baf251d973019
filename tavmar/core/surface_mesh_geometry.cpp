// SurfaceMesh normals, degeneracy, garbage collection and whole-mesh queries.

#include <tavmar/core/surface_mesh.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <tavmar/core/standard_properties.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

// Computes face and vertex normals, tests faces for degeneracy, packs the element arrays after
// deletions and answers simple queries by walking halfedges. A turn about a vertex steps with
// next(opposite(h)), a turn round a face with next(h), and both run until they meet their first
// halfedge again, so they need intact links. update_vertex_normals() refreshes the stored face
// normals before it weights them by corner angle. collect_garbage() can move live elements, so a
// handle kept from before it may name another element afterwards.
constexpr double kRadiansToDegrees = 57.29577951308232;

// Corner angle term of the vertex normals: the clamped cosine between a and b, or false when
// either is too short.
bool corner_cosine(const Vec<3, float> &a, const Vec<3, float> &b, float &cosine) {
    // One root over the squared lengths gives |a||b|. For a = (1,0,0) and b = (1,1,0) that is
    // 1.414, so the cosine is 1 / 1.414 = 0.707, a 45 degree corner.
    const float t = std::sqrt(a.length2() * b.length2());
    // The negated form refuses a NaN length as well as a tiny one.
    if (!(t > FLT_MIN))
        return false;
    // Rounding can push the quotient just past 1 or -1, where acos in the callers would return
    // NaN.
    cosine = std::min(1.0f, std::max(-1.0f, dot(a, b) / t));
    return true;
}

} // namespace

// A triangle needs one cross product, taken at q1 and ordered so that counterclockwise corners
// face the viewer: (0,0,0), (1,0,0), (0,1,0) give cross((-1,1,0), (-1,0,0)) = (0,0,1).
Vec<3, float> SurfaceMesh::compute_face_normal(Face f) const {
    const Halfedge h = face_halfedge(f);
    const Halfedge h1 = next(h);
    const Halfedge h2 = next(h1);
    const Vec<3, float> &q0 = position(target(h));
    const Vec<3, float> &q1 = position(target(h1));
    const Vec<3, float> &q2 = position(target(h2));

    if (next(h2) == h)
        return normalize(cross(q2 - q1, q0 - q1));

    // Polygon: sum of the unit corner normals, starting with the corner at q1.
    Vec<3, float> sum(0.0f, 0.0f, 0.0f);
    Halfedge into = h; // the halfedge pointing to the previous corner
    Halfedge corner = h1;
    // into trails corner by one halfedge and is back at h only after corner has been h itself, so
    // each corner is added once, the one at q0 last.
    do {
        const Vec<3, float> &c = position(target(corner));
        const Vec<3, float> &p = position(target(into));
        const Vec<3, float> &s = position(target(next(corner)));
        const Vec<3, float> k = cross(s - c, p - c);
        const float len = k.length();
        if (len > FLT_MIN)
            sum += k / len;
        into = corner;
        corner = next(corner);
    } while (into != h);
    return normalize(sum);
}

// Works from positions alone. Each corner at v adds its unit normal times its angle, so cutting a
// flat face into more triangles leaves the sum unchanged: one 90 degree corner weighs as much as
// two of 45. A vertex without a halfedge gives the zero vector.
Vec<3, float> SurfaceMesh::compute_vertex_normal(Vertex v) const {
    Vec<3, float> sum(0.0f, 0.0f, 0.0f);
    const Halfedge h0 = out_halfedge(v);
    if (!h0.is_valid())
        return sum;
    const Vec<3, float> &p = position(v);
    Halfedge h = h0;
    do {
        // A border halfedge has no face corner to add, but the turn must still pass over it to
        // reach the remaining faces.
        if (!is_border(h)) {
            const Vec<3, float> a = position(target(h)) - p;
            const Vec<3, float> b = position(source(prev(h))) - p;
            float cosine = 0.0f;
            if (corner_cosine(a, b, cosine)) {
                const Vec<3, float> k = cross(a, b);
                const float len = k.length();
                if (len > FLT_MIN)
                    sum += k * (std::acos(cosine) / len);
            }
        }
        h = next(opposite(h));
    } while (h != h0);
    return normalize(sum);
}

void SurfaceMesh::update_face_normals() {
    if (!fnormal_)
        fnormal_ = property(*this, prop::face_normal, Vec<3, float>(0.0f, 0.0f, 0.0f));
    if (!fnormal_) {
        LOG(ERROR) << "Face normals not updated: property \"" << prop::face_normal.name
                   << "\" exists with another value type";
        return;
    }
    // Each face writes only its own normal, so the faces split over threads without changing a value.
    const int face_count = static_cast<int>(faces_size());
    // The reduction gives each thread its own count and adds them up at the end, so the increments
    // do not race.
    unsigned int degenerate_count = 0;
#pragma omp parallel for schedule(static) reduction(+ : degenerate_count)
    for (int i = 0; i < face_count; ++i) {
        const Face f(i);
        if (is_deleted(f))
            continue;
        if (is_degenerate(f)) {
            // A degenerate face yields no reliable direction, so a fixed unit vector is stored in
            // its place.
            fnormal_[f] = Vec<3, float>(0.0f, 0.0f, 1.0f);
            ++degenerate_count;
        } else {
            fnormal_[f] = compute_face_normal(f);
        }
    }
    if (degenerate_count > 0)
        LOG(WARNING) << "Model has " << degenerate_count << " degenerate faces";
}

// Uses the same angle weights as compute_vertex_normal(), but applies them to the stored face
// normals instead of each corner's own cross product. On polygons that are not flat the two
// results can differ.
void SurfaceMesh::update_vertex_normals() {
    if (!vnormal_)
        vnormal_ = property(*this, prop::normal, Vec<3, float>(0.0f, 0.0f, 0.0f));
    if (!vnormal_) {
        LOG(ERROR) << "Vertex normals not updated: property \"" << prop::normal.name
                   << "\" exists with another value type";
        return;
    }
    update_face_normals();
    // Still unset when the face property exists with another value type; update_face_normals() has
    // logged that, and the vertex normals stay unwritten.
    if (!fnormal_)
        return;

    const int vertex_count = static_cast<int>(vertices_size());
#pragma omp parallel for schedule(static)
    for (int i = 0; i < vertex_count; ++i) {
        const Vertex v(i);
        if (is_deleted(v))
            continue;
        Vec<3, float> sum(0.0f, 0.0f, 0.0f);
        const Halfedge h0 = out_halfedge(v);
        if (h0.is_valid()) {
            const Vec<3, float> &p = position(v);
            Halfedge h = h0;
            do {
                if (!is_border(h)) {
                    const Vec<3, float> a = position(target(h)) - p;
                    const Vec<3, float> b = position(source(prev(h))) - p;
                    float cosine = 0.0f;
                    const Vec<3, float> &m = fnormal_[face(h)];
                    const float len = m.length();
                    if (corner_cosine(a, b, cosine) && len > FLT_MIN)
                        sum += m * (std::acos(cosine) / len);
                }
                h = next(opposite(h));
            } while (h != h0);
        }
        vnormal_[v] = normalize(sum);
    }
}

// One corner decides. A triangle counts as degenerate when that corner is straight (0 or 180
// degrees), so that a triangle with collinear corners is degenerate whichever corner comes first;
// for a polygon a straight corner is a legal corner and only a folded one (0 degrees) counts.
bool SurfaceMesh::is_degenerate(Face f) const {
    const Halfedge h = face_halfedge(f);
    const Halfedge h1 = next(h);
    const Halfedge h2 = next(h1);
    const Vec<3, float> &q0 = position(target(h));
    const Vec<3, float> &q1 = position(target(h1));
    const Vec<3, float> &q2 = position(target(h2));
    const Vec<3, float> a = q2 - q1;
    const Vec<3, float> b = q0 - q1;
    if (a.length() < FLT_MIN || b.length() < FLT_MIN)
        return true;
    const bool triangle = next(h2) == h;
    const float cross_length = cross(a, b).length();
    const float dot_ab = dot(a, b);
    // For corners (0,0,0), (1,0,0), (2,0,0) the cross length is 0 and the dot product -1. A
    // triangle takes the absolute value and gets atan2(0, 1) = 0, so it is degenerate; a polygon
    // gets atan2(0, -1), 180 degrees, and is not.
    const double angle = static_cast<double>(std::atan2(cross_length, triangle ? std::fabs(dot_ab) : dot_ab));
    // FLT_MIN is about 1.2e-38, so in effect the angle has to be zero; thin slivers do not count.
    return angle * kRadiansToDegrees < static_cast<double>(FLT_MIN);
}

// Swaps live elements into the places of deleted ones, translates the links through the maps, then
// cuts off the tails. Survivors may change order. The maps must exist before the swaps, and the
// links must be translated before the maps are removed.
void SurfaceMesh::collect_garbage() {
    if (!garbage_)
        return;
    const int nv = static_cast<int>(vertices_size());
    const int ne = static_cast<int>(edges_size());
    const int nf = static_cast<int>(faces_size());

    // A kind without deleted elements keeps its order: its map would be the identity and is not made, and
    // the references to it stay as they are.
    const auto any_deleted = [this](int count, const auto &handle) {
        for (int i = 0; i < count; ++i)
            if (is_deleted(handle(i)))
                return true;
        return false;
    };
    const bool vertices_move = any_deleted(nv, [](int i) { return Vertex(i); });
    const bool edges_move = any_deleted(ne, [](int i) { return Edge(i); });
    const bool faces_move = any_deleted(nf, [](int i) { return Face(i); });

    VertexProperty<Vertex> vmap;
    HalfedgeProperty<Halfedge> hmap;
    FaceProperty<Face> fmap;
    if (vertices_move) {
        vmap = add_vertex_property<Vertex>("v:garbage-collection");
        // Starts as the identity and, being a vertex property itself, is permuted by
        // vprops_.swap() along with the rows. With five vertices and number 1 deleted, rows 1 and
        // 4 swap, leaving vmap[4] = 1 and vmap[1] = 4.
        for (int i = 0; i < nv; ++i)
            vmap[Vertex(i)] = Vertex(i);
    }
    if (edges_move) {
        hmap = add_halfedge_property<Halfedge>("h:garbage-collection");
        for (int i = 0; i < 2 * ne; ++i)
            hmap[Halfedge(i)] = Halfedge(i);
    }
    if (faces_move) {
        fmap = add_face_property<Face>("f:garbage-collection");
        for (int i = 0; i < nf; ++i)
            fmap[Face(i)] = Face(i);
    }

    // Moves the last live element into the first hole; each position is swapped at most once,
    // so every map holds old -> new as well as new -> old.
    const auto compact = [](int count, const auto &is_deleted, const auto &swap) {
        if (count == 0)
            return 0;
        int i0 = 0;
        int i1 = count - 1;
        while (true) {
            while (!is_deleted(i0) && i0 < i1)
                ++i0;
            while (is_deleted(i1) && i0 < i1)
                --i1;
            if (i0 >= i1)
                break;
            // The swap has to carry the deleted mark with the row: only then is i0 live and i1
            // deleted, which lets both scans move on.
            swap(i0, i1);
        }
        // The scans meet on one element that is not yet counted. Three live elements meet at 2 and
        // give 3; if element 2 is deleted, the result is 2.
        return is_deleted(i0) ? i0 : i0 + 1;
    };
    const int new_nv = compact(
        nv, [this](int i) { return is_deleted(Vertex(i)); },
        [this](int i0, int i1) { vprops_.swap(static_cast<std::size_t>(i0), static_cast<std::size_t>(i1)); });
    const int new_ne = compact(
        ne, [this](int i) { return is_deleted(Edge(i)); },
        [this](int i0, int i1) {
            // Edge i owns halfedges 2i and 2i + 1, so both move with it and keep their order;
            // otherwise they would lose their pairing.
            eprops_.swap(static_cast<std::size_t>(i0), static_cast<std::size_t>(i1));
            hprops_.swap(static_cast<std::size_t>(2 * i0), static_cast<std::size_t>(2 * i1));
            hprops_.swap(static_cast<std::size_t>(2 * i0 + 1), static_cast<std::size_t>(2 * i1 + 1));
        });
    const int new_nf = compact(
        nf, [this](int i) { return is_deleted(Face(i)); },
        [this](int i0, int i1) { fprops_.swap(static_cast<std::size_t>(i0), static_cast<std::size_t>(i1)); });
    const int new_nh = 2 * new_ne;

    // The rows have moved, but the handles stored in them still carry old indices. From here on
    // just the kept range is translated.
    if (edges_move) {
        for (int i = 0; i < new_nv; ++i) {
            const Vertex v(i);
            if (!is_isolated(v))
                set_out_halfedge(v, hmap[out_halfedge(v)]);
        }
    }
    if (vertices_move || edges_move || faces_move) {
        for (int i = 0; i < new_nh; ++i) {
            const Halfedge h(i);
            if (vertices_move)
                set_target(h, vmap[target(h)]);
            if (edges_move)
                set_next(h, hmap[next(h)]);
            if (faces_move && !is_border(h))
                set_face(h, fmap[face(h)]);
        }
    }
    if (edges_move) {
        for (int i = 0; i < new_nf; ++i) {
            const Face f(i);
            set_face_halfedge(f, hmap[face_halfedge(f)]);
        }
    }

    // A kind that had no deleted elements never got a map, hence the tests.
    if (vmap)
        remove_vertex_property(vmap);
    if (hmap)
        remove_halfedge_property(hmap);
    if (fmap)
        remove_face_property(fmap);

    vprops_.resize(static_cast<std::size_t>(new_nv));
    vprops_.shrink_to_fit();
    hprops_.resize(static_cast<std::size_t>(new_nh));
    hprops_.shrink_to_fit();
    eprops_.resize(static_cast<std::size_t>(new_ne));
    eprops_.shrink_to_fit();
    fprops_.resize(static_cast<std::size_t>(new_nf));
    fprops_.shrink_to_fit();

    deleted_vertices_ = deleted_edges_ = deleted_faces_ = 0;
    garbage_ = false;
    adjust_outgoing_halfedges();
}

// A mesh without edges counts as closed.
bool SurfaceMesh::is_closed() const {
    for (Edge e : edges()) {
        if (is_border(e))
            return false;
    }
    return true;
}

// A mesh without faces passes, here and in is_quad_mesh().
bool SurfaceMesh::is_triangle_mesh() const {
    for (Face f : faces()) {
        if (valence(f) != 3)
            return false;
    }
    return true;
}

bool SurfaceMesh::is_quad_mesh() const {
    for (Face f : faces()) {
        if (valence(f) != 4)
            return false;
    }
    return true;
}

unsigned int SurfaceMesh::valence(Vertex v) const {
    unsigned int count = 0;
    for (Halfedge h : halfedges(v)) {
        (void)h;
        ++count;
    }
    return count;
}

unsigned int SurfaceMesh::valence(Face f) const {
    unsigned int count = 0;
    for (Halfedge h : halfedges(f)) {
        (void)h;
        ++count;
    }
    return count;
}

// The targets of the two halfedges of an edge are its two ends.
float SurfaceMesh::edge_length(Edge e) const {
    return (position(target(edge_halfedge(e, 0))) - position(target(edge_halfedge(e, 1)))).length();
}

float SurfaceMesh::edge_length(Halfedge h) const {
    return (position(target(h)) - position(source(h))).length();
}

} // namespace tq
