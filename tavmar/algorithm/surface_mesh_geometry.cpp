/*
 * Measures areas, volume, centroids, curvature and distances on a surface mesh by walking its
 * halfedges. cotan_weight() and voronoi_area() carry the differential part: laplace() combines
 * them, and vertex_curvature() adds the angle sum. Both compute in double from float positions,
 * while face areas, centroids and distances stay in float. dual() alone changes the mesh; it
 * builds the new one aside and assigns it at the end.
 */
#include <tavmar/algorithm/surface_mesh_geometry.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <tavmar/util/logging.h>

namespace tq {
namespace geom {

namespace {

using Vertex = SurfaceMesh::Vertex;
using Halfedge = SurfaceMesh::Halfedge;
using Face = SurfaceMesh::Face;

constexpr double cotan_bound = 19.1;
// Keeps the angles between about 3 and 177 degrees: two equal directions give about 0.053 rad
// instead of 0.
constexpr double cosine_bound = 0.9986;
constexpr double two_pi = 6.283185307179586;

double clamp_cotan(double c) {
    return std::min(cotan_bound, std::max(-cotan_bound, c));
}

Vec<3, double> position_d(const SurfaceMesh *mesh, Vertex v) {
    return Vec<3, double>(mesh->position(v));
}

// The angle between the directions from p to a and from p to b, as the curvature code measures it: unit
// vectors in float (too short ones become zero), acos of their float dot product clamped, in double.
double clamped_angle(const Vec<3, float> &p, const Vec<3, float> &a, const Vec<3, float> &b) {
    const Vec<3, float> d1 = normalize(a - p);
    const Vec<3, float> d2 = normalize(b - p);
    // A direction that became zero gives a dot product of 0 and so an angle of pi/2.
    const double c = static_cast<double>(dot(d1, d2));
    return std::acos(std::min(cosine_bound, std::max(-cosine_bound, c)));
}

} // namespace

float triangle_area(const SurfaceMesh *mesh, Face f) {
    const Halfedge h = mesh->face_halfedge(f);
    const Vec<3, float> &a = mesh->position(mesh->target(h));
    const Vec<3, float> &b = mesh->position(mesh->target(mesh->next(h)));
    const Vec<3, float> &c = mesh->position(mesh->target(mesh->next(mesh->next(h))));
    return 0.5f * cross(b - a, c - a).length();
}

float surface_area(const SurfaceMesh *mesh) {
    float area = 0.0f;
    for (const Face f : mesh->faces())
        area += triangle_area(mesh, f);
    return area;
}

float volume(const SurfaceMesh &mesh) {
    if (!mesh.is_triangle_mesh()) {
        LOG(ERROR) << "Input is not a pure triangle mesh!";
        return 0.0f;
    }
    float sum = 0.0f;
    for (const Face f : mesh.faces()) {
        const Halfedge h = mesh.face_halfedge(f);
        const Vec<3, float> &a = mesh.position(mesh.target(h));
        const Vec<3, float> &b = mesh.position(mesh.target(mesh.next(h)));
        const Vec<3, float> &c = mesh.position(mesh.target(mesh.next(mesh.next(h))));
        // (a x b) . c is six times the signed volume of a tetrahedron, hence 1/6. On a closed,
        // consistently oriented surface the parts outside cancel, so the absolute value has to
        // wait until after the loop.
        sum += dot(cross(a, b), c) * 0.16666667f;
    }
    return std::abs(sum);
}

Vec<3, float> centroid(const SurfaceMesh *mesh, Face f) {
    Vec<3, float> sum(0.0f, 0.0f, 0.0f);
    unsigned int count = 0;
    for (const Vertex v : mesh->vertices(f)) {
        sum += mesh->position(v);
        ++count;
    }
    return count > 0 ? sum / static_cast<float>(count) : sum;
}

Vec<3, float> centroid(const SurfaceMesh *mesh) {
    Vec<3, float> weighted(0.0f, 0.0f, 0.0f);
    float area_sum = 0.0f;
    for (const Face f : mesh->faces()) {
        const float area = triangle_area(mesh, f);
        // Areas 1 and 3 with centroids at x = 0 and x = 4 give (0 + 12) / 4 = 3.
        weighted += centroid(mesh, f) * area;
        area_sum += area;
    }
    if (area_sum > 0.0f)
        return weighted / area_sum;

    // No area to weight by: the plain mean of the vertices keeps the result finite.
    Vec<3, float> sum(0.0f, 0.0f, 0.0f);
    unsigned int count = 0;
    for (const Vertex v : mesh->vertices()) {
        sum += mesh->position(v);
        ++count;
    }
    return count > 0 ? sum / static_cast<float>(count) : sum;
}

// Takes each cotangent as dot / |cross| of the two edges at the opposite corner: a right angle
// gives 0, 45 degrees gives 1. The result is negative when the opposite angles exceed pi together,
// and laplace() uses it as it is.
double cotan_weight(const SurfaceMesh *mesh, SurfaceMesh::Edge e) {
    const Halfedge h0 = mesh->edge_halfedge(e, 0);
    const Halfedge h1 = mesh->edge_halfedge(e, 1);
    const Vec<3, double> p = position_d(mesh, mesh->target(h0));
    const Vec<3, double> q = position_d(mesh, mesh->target(h1));

    double weight = 0.0;
    for (const Halfedge h : {h0, h1}) {
        if (mesh->is_border(h))
            continue;
        const Vec<3, double> r = position_d(mesh, mesh->target(mesh->next(h)));
        const Vec<3, double> a = p - r;
        const Vec<3, double> b = q - r;
        const double len = cross(a, b).length();
        if (len > DBL_MIN)
            weight += clamp_cotan(dot(a, b) / len);
    }
    return weight;
}

double voronoi_area(const SurfaceMesh *mesh, Vertex v) {
    double area = 0.0;
    for (const Halfedge h : mesh->halfedges(v)) {
        if (mesh->is_border(h))
            continue;
        const Halfedge h1 = mesh->next(h);
        const Vec<3, double> q = position_d(mesh, mesh->target(h));
        const Vec<3, double> r = position_d(mesh, mesh->target(h1));
        // In a triangle the third halfedge ends at v again, so p is v.
        const Vec<3, double> p = position_d(mesh, mesh->target(mesh->next(h1)));

        const Vec<3, double> pq = q - p, pr = r - p, qr = r - q;
        // c is twice the triangle's area, so 0.25 c is half of that area and 0.125 c a quarter.
        const double c = cross(pq, pr).length();
        if (c <= DBL_MIN)
            continue;
        if (dot(pq, pr) < 0.0) {
            area += 0.25 * c;
        } else if (dot(-pq, qr) < 0.0 || dot(-pr, -qr) < 0.0) {
            area += 0.125 * c;
        } else {
            // Example: p = (0,0,0), q = (1,0,0), r = (0,1,0) gives c = 1, both cotangents 1 and a
            // share of 0.125 * (1 + 1) = 0.25, half of the area 0.5. The tests above are strict,
            // so a right angle comes here.
            const double cot_q = clamp_cotan(dot(-pq, qr) / c);
            const double cot_r = clamp_cotan(dot(-pr, -qr) / c);
            area += 0.125 * (pr.length2() * cot_q + pq.length2() * cot_r);
        }
    }
    return area;
}

double voronoi_area_barycentric(const SurfaceMesh *mesh, Vertex v) {
    const Vec<3, float> &p = mesh->position(v);
    double area = 0.0;
    for (const Halfedge h : mesh->halfedges(v)) {
        if (mesh->is_border(h))
            continue;
        const Vec<3, float> &q = mesh->position(mesh->target(h));
        const Vec<3, float> &r = mesh->position(mesh->target(mesh->next(h)));
        area += static_cast<double>(cross(q - p, r - p).length()) / 3.0;
    }
    return area;
}

Vec<3, float> laplace(const SurfaceMesh *mesh, Vertex v) {
    const Vec<3, float> zero(0.0f, 0.0f, 0.0f);
    if (mesh->is_isolated(v))
        return zero;
    Vec<3, float> weighted(0.0f, 0.0f, 0.0f);
    double weight_sum = 0.0;
    for (const Halfedge h : mesh->halfedges(v)) {
        const double w = cotan_weight(mesh, mesh->edge_of(h));
        weighted += mesh->position(mesh->target(h)) * static_cast<float>(w);
        weight_sum += w;
    }
    // Without area the operator is undefined; zero instead of an infinite vector.
    const double area = voronoi_area(mesh, v);
    if (!(area > DBL_MIN))
        return zero;
    const Vec<3, float> l = weighted - mesh->position(v) * static_cast<float>(weight_sum);
    // The cotangent weights carry no factor 1/2, so the divisor has the 2.
    return l / static_cast<float>(2.0 * area);
}

double angle_sum(const SurfaceMesh *mesh, Vertex v) {
    if (mesh->is_border(v))
        return 0.0;
    const Vec<3, float> &p = mesh->position(v);
    double sum = 0.0;
    // target(h) and source(prev(h)) are the two corners next to v in the face of h, whatever its
    // number of corners.
    for (const Halfedge h : mesh->halfedges(v))
        sum += clamped_angle(p, mesh->position(mesh->target(h)), mesh->position(mesh->source(mesh->prev(h))));
    return sum;
}

VertexCurvature vertex_curvature(const SurfaceMesh *mesh, Vertex v) {
    VertexCurvature c;
    const double area = voronoi_area(mesh, v);
    if (!(area > DBL_MIN))
        return c;
    c.mean = 0.5f * laplace(mesh, v).length();
    c.gauss = static_cast<float>((two_pi - angle_sum(mesh, v)) / area);
    // The extremes are mean plus and minus sqrt(mean^2 - gauss): mean 2 and gauss 3 give s = 1, so
    // 3 and 1. The discrete values can make the difference negative; the clamp keeps the root
    // real.
    const float s = std::sqrt(std::max(c.mean * c.mean - c.gauss, 0.0f));
    c.max = c.mean + s;
    c.min = c.mean - s;
    return c;
}

void dual(SurfaceMesh *mesh) {
    SurfaceMesh result;
    SurfaceMesh::FaceProperty<Vertex> face_vertex = mesh->add_face_property<Vertex>("f:vertex", Vertex());
    if (!face_vertex) // a left-over property of that name: reuse it, it is overwritten below
        face_vertex = mesh->get_face_property<Vertex>("f:vertex");
    if (!face_vertex) {
        LOG(ERROR) << "dual: face property \"f:vertex\" exists with another type";
        return;
    }
    // The new vertices come first because the new faces refer to them.
    for (const Face f : mesh->faces())
        face_vertex[f] = result.add_vertex(centroid(mesh, f));

    std::vector<Vertex> corners;
    for (const Vertex v : mesh->vertices()) {
        const Halfedge first = mesh->out_halfedge(v);
        if (!first.is_valid())
            continue;
        // Turns to a halfedge that has a face; coming back to first ends the search when there is
        // none.
        Halfedge start = first;
        while (mesh->is_border(start)) {
            start = mesh->opposite(mesh->prev(start));
            if (start == first)
                break;
        }
        corners.clear();
        Halfedge h = start;
        do {
            // A border gap is stepped over, so the faces on its two sides become neighbouring
            // corners.
            if (!mesh->is_border(h))
                corners.push_back(face_vertex[mesh->face(h)]);
            h = mesh->opposite(mesh->prev(h));
        } while (h != start);
        if (corners.size() >= 3)
            result.add_face(corners);
    }
    mesh->assign(result);
}

// t places the projection of p along the segment, 0 at A and 1 at B. Example: A = (0,0,0), B =
// (4,0,0), p = (1,2,0) gives t = 4 / 16 = 0.25, nearest (1,0,0) and distance 2. nearest must not
// be the same object as p, which is read after nearest is written.
float dist_point_line_segment(const Vec<3, float> &p, const Vec<3, float> &A, const Vec<3, float> &B,
                              Vec<3, float> &nearest) {
    const Vec<3, float> d = B - A;
    const float d2 = d.length2();
    Vec<3, float> closest = A;
    if (d2 > FLT_MIN) {
        const float t = dot(p - A, d) / d2;
        if (t > 1.0f)
            closest = B;
        else if (t > 0.0f)
            closest = A + d * t;
    }
    nearest = closest;
    return (p - closest).length();
}

// Finds where the projection of p lies relative to the three edges and picks the plane, an edge or
// a corner. nearest must not be one of the inputs: the degenerate branch writes it and goes on
// reading them.
float dist_point_triangle(const Vec<3, float> &p, const Vec<3, float> &A, const Vec<3, float> &B,
                          const Vec<3, float> &C, Vec<3, float> &nearest) {
    const Vec<3, float> e_ab = B - A, e_ac = C - A, e_bc = C - B;
    const Vec<3, float> n = cross(e_ab, e_ac);
    const float k = n.length2();
    const Vec<3, float> w = p - A;

    // k is the squared length of the normal and divides s and t below, so a triangle without
    // usable area is handled here.
    if (std::abs(k) < FLT_MIN) {
        Vec<3, float> q;
        float best = dist_point_line_segment(p, A, B, nearest);
        float d = dist_point_line_segment(p, B, C, q);
        if (d < best) {
            best = d;
            nearest = q;
        }
        d = dist_point_line_segment(p, C, A, q);
        if (d < best) {
            best = d;
            nearest = q;
        }
        return best;
    }

    // s and t are the weights of B and C in the projection of p: s < 0 lies beyond A-C, t < 0
    // beyond A-B, s + t > 1 beyond B-C.
    const float s = dot(cross(w, e_ac), n) / k;
    const float t = dot(cross(e_ab, w), n) / k;
    const float u_ab = dot(w, e_ab) / e_ab.length2();
    const float u_ac = dot(w, e_ac) / e_ac.length2();
    const auto u_bc = [&]() { return dot(p - B, e_bc) / e_bc.length2(); };
    const auto clamp_ab = [&]() { return u_ab <= 0.0f ? A : (u_ab >= 1.0f ? B : A + e_ab * u_ab); };
    const auto clamp_ac = [&]() { return u_ac <= 0.0f ? A : (u_ac >= 1.0f ? C : A + e_ac * u_ac); };
    const auto clamp_bc = [&](float u) { return u <= 0.0f ? B : (u >= 1.0f ? C : B + e_bc * u); };

    Vec<3, float> closest;
    // Past an end of A-C the other edge at that corner can be nearer, so that one is clamped. With
    // A = (0,0,0), B = (1,0,0), C = (0,1,0), the point (-1,-1,0) has s, u_ac and u_ab all -1 and
    // ends at A.
    if (s < 0.0f) {
        if (u_ac < 0.0f)
            closest = clamp_ab();
        else if (u_ac > 1.0f)
            closest = clamp_bc(u_bc());
        else
            closest = A + e_ac * u_ac;
    } else if (t >= 0.0f) {
        if (s + t > 1.0f) {
            // In the same triangle (1,1,0) has s + t = 2 and u = 0.5, so the nearest point is
            // (0.5,0.5,0).
            const float u = u_bc();
            if (u >= 1.0f)
                closest = clamp_ac();
            else if (u <= 0.0f)
                closest = clamp_ab();
            else
                closest = B + e_bc * u;
        } else {
            // n is not a unit vector; dividing by its squared length k makes up for using it
            // twice.
            closest = p - n * (dot(w, n) / k);
        }
    } else {
        // Mirror case of s < 0, with A-B in place of A-C.
        if (u_ab < 0.0f)
            closest = clamp_ac();
        else if (u_ab > 1.0f)
            closest = clamp_bc(u_bc());
        else
            closest = A + e_ab * u_ab;
    }
    nearest = closest;
    return (p - closest).length();
}

} // namespace geom
} // namespace tq
