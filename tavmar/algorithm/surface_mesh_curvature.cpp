/*
 * Estimates a minimum and a maximum curvature for each vertex by one of two methods and derives
 * mean, Gaussian and largest absolute curvature from that pair. The constructor binds the two
 * vertex properties that all the methods share; analyze() and analyze_tensor() overwrite them and
 * then hand over to smooth_curvatures(), which changes them in place. The compute_ methods only
 * combine what is stored, so one of the analyses has to run first. Each analysis removes its
 * temporary properties before smoothing, because a leftover one would make the next call stop with
 * an error.
 */
#include <tavmar/algorithm/surface_mesh_curvature.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <tavmar/algorithm/surface_mesh_geometry.h>
#include <tavmar/core/eigen_solver.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

using Vertex = SurfaceMesh::Vertex;
using Halfedge = SurfaceMesh::Halfedge;

constexpr double two_pi = 6.283185307179586;
// Limits corner angles to about 0.053 to 3.089 radians (3 to 177 degrees) and keeps the argument
// of acos inside its domain when rounding pushes a dot product past 1.
constexpr double cosine_bound = 0.9986;

bool is_interior(const SurfaceMesh *mesh, Vertex v) {
    return !mesh->is_border(v);
}

// Angle at p between the directions to q and r. Because of the clamp, a needle corner of 1 degree
// counts as about 3 degrees.
double corner_angle(const Vec<3, float> &p, const Vec<3, float> &q, const Vec<3, float> &r) {
    const Vec<3, float> d1 = normalize(q - p);
    const Vec<3, float> d2 = normalize(r - p);
    const double c = static_cast<double>(dot(d1, d2));
    return std::acos(std::min(cosine_bound, std::max(-cosine_bound, c)));
}

// Principal curvatures of one interior vertex from the Laplace-Beltrami vector and the angle deficit.
void laplace_curvatures(const SurfaceMesh *mesh, Vertex v, const SurfaceMesh::EdgeProperty<double> &cotan, float &kmin,
                        float &kmax) {
    const double area = geom::voronoi_area(mesh, v);
    // The negated comparison also catches a NaN area. Returning leaves kmin and kmax as the caller
    // set them, so they must be initialised beforehand.
    if (!(area > DBL_MIN))
        return; // no area to average over: leave 0 rather than divide by it
    const Vec<3, float> &p = mesh->position(v);
    Vec<3, float> weighted(0.0f, 0.0f, 0.0f);
    double weight_sum = 0.0;
    double angles = 0.0;
    for (const Halfedge h : mesh->halfedges(v)) {
        const Vec<3, float> &q = mesh->position(mesh->target(h));
        // In a triangle, the halfedge before h ends at v, so its source is the third vertex. Each
        // halfedge thus adds the one corner of its face at v, and around an interior vertex the
        // corners add up to the full angle sum.
        const Vec<3, float> &r = mesh->position(mesh->source(mesh->prev(h)));
        const double w = cotan[mesh->edge_of(h)];
        weighted += q * static_cast<float>(w);
        weight_sum += w;
        angles += corner_angle(p, q, r);
    }
    // The sum of w * (q - p), gathered as two sums and divided by twice the area; its length is
    // twice the mean curvature. Taking the length drops the sign, so h_mean is never negative and
    // kmax is at least |kmin|, on concave regions too.
    const Vec<3, float> l = (weighted - p * static_cast<float>(weight_sum)) / static_cast<float>(2.0 * area);
    const float h_mean = 0.5f * l.length();
    const double h_mean_d = static_cast<double>(h_mean);
    // The curvatures are H + d and H - d with d = sqrt(H^2 - K), where K is the angle deficit over
    // the area. For H = 0.5 and K = 0, as on a cylinder of radius 1, d is 0.5 and the results are
    // 1 and 0. On a coarse mesh H^2 can fall below K; the clamp to 0 then makes both equal H.
    const double d = std::sqrt(std::max(h_mean_d * h_mean_d - (two_pi - angles) / area, 0.0));
    kmax = static_cast<float>(h_mean_d + d);
    kmin = static_cast<float>(h_mean_d - d);
}

// Eigenvalues of the symmetric 3 x 3 tensor t (upper triangle read), in decreasing order.
void tensor_eigenvalues(double t[3][3], double values[3]) {
    // The solver works through pointers into t itself, so the caller should treat the tensor as
    // used up afterwards.
    double *rows[3] = {t[0], t[1], t[2]};
    double subdiagonal[3];
    EigenSolver<double>::tridiagonal_3(rows, values, subdiagonal);
    EigenSolver<double>::ql_algorithm(3, values, subdiagonal, rows);
    EigenSolver<double>::decreasing_sort(3, values, rows);
}

} // namespace

SurfaceMeshCurvature::SurfaceMeshCurvature(SurfaceMesh *mesh) : mesh_(mesh) {
    if (!mesh_) {
        LOG(ERROR) << "SurfaceMeshCurvature: no mesh given";
        return;
    }
    min_curvature_ = mesh_->vertex_property<float>("v:curv-min", 0.0f);
    max_curvature_ = mesh_->vertex_property<float>("v:curv-max", 0.0f);
    if (!min_curvature_ || !max_curvature_)
        LOG(ERROR) << "SurfaceMeshCurvature: \"v:curv-min\" or \"v:curv-max\" exists with another type; nothing"
                      " will be computed";
}

SurfaceMeshCurvature::~SurfaceMeshCurvature() = default;

void SurfaceMeshCurvature::analyze(unsigned int smoothing_steps) {
    if (!mesh_ || !min_curvature_ || !max_curvature_)
        return;
    // Weights are stored once per edge because the loops below reach an edge from both of its
    // ends.
    SurfaceMesh::EdgeProperty<double> cotan = mesh_->add_edge_property<double>("curv:cotan", 0.0);
    if (!cotan) {
        LOG(ERROR) << "SurfaceMeshCurvature: edge property \"curv:cotan\" already exists";
        return;
    }
    for (const SurfaceMesh::Edge e : mesh_->edges())
        cotan[e] = geom::cotan_weight(mesh_, e);

    for (const Vertex v : mesh_->vertices()) {
        float kmin = 0.0f, kmax = 0.0f;
        if (is_interior(mesh_, v))
            laplace_curvatures(mesh_, v, cotan, kmin, kmax);
        min_curvature_[v] = kmin;
        max_curvature_[v] = kmax;
    }

    // Border and isolated vertices: cotangent-weighted mean of their interior neighbours.
    for (const Vertex v : mesh_->vertices()) {
        // This pass reads interior vertices only and writes the others only, so its result does
        // not depend on the vertex order. It must follow the interior pass, whose values it
        // averages.
        if (is_interior(mesh_, v))
            continue;
        double weight_sum = 0.0, kmin = 0.0, kmax = 0.0;
        for (const Halfedge h : mesh_->halfedges(v)) {
            const Vertex n = mesh_->target(h);
            if (!is_interior(mesh_, n))
                continue;
            const double w = cotan[mesh_->edge_of(h)];
            weight_sum += w;
            kmin += w * static_cast<double>(min_curvature_[n]);
            kmax += w * static_cast<double>(max_curvature_[n]);
        }
        if (weight_sum != 0.0) {
            kmin /= weight_sum;
            kmax /= weight_sum;
        }
        min_curvature_[v] = static_cast<float>(kmin);
        max_curvature_[v] = static_cast<float>(kmax);
    }

    mesh_->remove_edge_property(cotan);
    smooth_curvatures(smoothing_steps);
}

void SurfaceMeshCurvature::analyze_tensor(unsigned int smoothing_steps, bool two_ring) {
    if (!mesh_ || !min_curvature_ || !max_curvature_)
        return;
    auto area = mesh_->add_vertex_property<double>("curv:area", 0.0);
    auto normal = mesh_->add_face_property<Vec<3, double>>("curv:normal", Vec<3, double>());
    auto evec = mesh_->add_edge_property<Vec<3, double>>("curv:evec", Vec<3, double>());
    auto angle = mesh_->add_edge_property<double>("curv:angle", 0.0);
    // All four are requested before testing, so cleanup removes just those this call created and
    // leaves alone a property that already existed.
    if (!area || !normal || !evec || !angle) {
        LOG(ERROR) << "SurfaceMeshCurvature: a temporary \"curv:\" property already exists";
        if (area)
            mesh_->remove_vertex_property(area);
        if (normal)
            mesh_->remove_face_property(normal);
        if (evec)
            mesh_->remove_edge_property(evec);
        if (angle)
            mesh_->remove_edge_property(angle);
        return;
    }

    for (const Vertex v : mesh_->vertices())
        area[v] = geom::voronoi_area(mesh_, v);
    for (const SurfaceMesh::Face f : mesh_->faces())
        normal[f] = Vec<3, double>(mesh_->compute_face_normal(f));

    for (const SurfaceMesh::Edge e : mesh_->edges()) {
        const Halfedge h0 = mesh_->edge_halfedge(e, 0);
        const Halfedge h1 = mesh_->edge_halfedge(e, 1);
        // Skipped edges keep angle 0 and a zero vector, and so add nothing to any tensor.
        if (mesh_->is_border(h0) || mesh_->is_border(h1))
            continue;
        const Vec<3, double> &na = normal[mesh_->face(h0)];
        const Vec<3, double> &nb = normal[mesh_->face(h1)];
        Vec<3, double> ev =
            Vec<3, double>(mesh_->position(mesh_->target(h0))) - Vec<3, double>(mesh_->position(mesh_->target(h1)));
        const double l = ev.length();
        if (l == 0.0)
            continue;
        ev /= l;
        // Signed dihedral angle: 0 for coplanar faces, with opposite signs for convex and concave
        // edges. Swapping h0 and h1 reverses both the cross product and ev, so the sign does not
        // depend on their order.
        angle[e] = std::atan2(dot(cross(na, nb), ev), dot(na, nb));
        // The root puts a weight of half the edge length into the product of ev with itself:
        // length 8 scales the unit vector by 2, and the product by 4.
        evec[e] = ev * std::sqrt(0.5 * l);
    }

    std::vector<Vertex> neighborhood;
    neighborhood.reserve(15);
    for (const Vertex v : mesh_->vertices()) {
        float kmin = 0.0f, kmax = 0.0f;
        if (!mesh_->is_isolated(v)) {
            neighborhood.clear();
            neighborhood.push_back(v);
            if (two_ring)
                for (const Halfedge h : mesh_->halfedges(v))
                    neighborhood.push_back(mesh_->target(h));

            double tensor[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
            double area_sum = 0.0;
            for (const Vertex n : neighborhood) {
                // An edge joining two members of the neighbourhood is met from both ends and
                // counts with its full length; one leading out of it counts with half.
                for (const Halfedge h : mesh_->halfedges(n)) {
                    const SurfaceMesh::Edge e = mesh_->edge_of(h);
                    const Vec<3, double> &ev = evec[e];
                    const double beta = angle[e];
                    for (int i = 0; i < 3; ++i)
                        for (int j = i; j < 3; ++j)
                            tensor[i][j] += beta * ev[static_cast<std::size_t>(i)] * ev[static_cast<std::size_t>(j)];
                }
                area_sum += area[n];
            }
            if (area_sum > DBL_MIN)
                for (int i = 0; i < 3; ++i)
                    for (int j = i; j < 3; ++j)
                        tensor[i][j] /= area_sum;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < i; ++j)
                    tensor[i][j] = tensor[j][i];

            double l[3];
            tensor_eigenvalues(tensor, l);
            // The eigenvalue of smallest magnitude belongs to the normal direction.
            if (std::abs(l[0]) < std::abs(l[1])) {
                // Here l[1] is negative, since it is no larger than l[0] yet greater in magnitude,
                // so l[2] is larger still in magnitude and becomes kmin. Eigenvalues 0.1, -1, -4
                // give kmax -1 and kmin -4.
                kmax = static_cast<float>(l[1]);
                kmin = static_cast<float>(std::abs(l[0]) < std::abs(l[2]) ? l[2] : l[0]);
            } else {
                kmax = static_cast<float>(l[0]);
                // Of the two left, the one of greater magnitude is kept: 3, 0.1, -2 give kmax 3
                // and kmin -2. The decreasing order ensures kmax >= kmin.
                kmin = static_cast<float>(std::abs(l[1]) < std::abs(l[2]) ? l[2] : l[1]);
            }
        }
        min_curvature_[v] = kmin;
        max_curvature_[v] = kmax;
    }

    mesh_->remove_vertex_property(area);
    mesh_->remove_face_property(normal);
    mesh_->remove_edge_property(evec);
    mesh_->remove_edge_property(angle);
    smooth_curvatures(smoothing_steps);
}

// Replaces each value by the weighted mean of its neighbours, leaving out the vertex's own.
// Updates are made in place, so later vertices in a sweep already see new values and the result
// depends on the vertex order. Feature vertices neither change nor contribute to others.
void SurfaceMeshCurvature::smooth_curvatures(unsigned int iterations) {
    const SurfaceMesh::VertexProperty<bool> feature = mesh_->get_vertex_property<bool>("v:feature");
    const auto is_feature = [&](Vertex v) { return feature && feature[v]; };
    for (unsigned int i = 0; i < iterations; ++i) {
        for (const Vertex v : mesh_->vertices()) {
            if (is_feature(v))
                continue;
            double weight_sum = 0.0, kmin = 0.0, kmax = 0.0;
            for (const Halfedge h : mesh_->halfedges(v)) {
                const Vertex n = mesh_->target(h);
                if (is_feature(n))
                    continue;
                // Without negative weights the mean stays within the range of the neighbours'
                // values: 1 and 4 with weights 3 and 1 give 1.75.
                const double w = std::max(0.0, geom::cotan_weight(mesh_, mesh_->edge_of(h)));
                weight_sum += w;
                kmax += w * static_cast<double>(max_curvature_[n]);
                kmin += w * static_cast<double>(min_curvature_[n]);
            }
            // A vertex with no usable neighbour or no positive weight keeps its value.
            if (std::abs(weight_sum) > 1.1754943508222875e-38) {
                min_curvature_[v] = static_cast<float>(kmin / weight_sum);
                max_curvature_[v] = static_cast<float>(kmax / weight_sum);
            }
        }
    }
}

void SurfaceMeshCurvature::compute_mean_curvature() {
    if (!mesh_ || !min_curvature_)
        return;
    auto mean = mesh_->vertex_property<float>("v:curv-mean", 0.0f);
    if (!mean)
        return;
    for (const Vertex v : mesh_->vertices())
        mean[v] = (max_curvature_[v] + min_curvature_[v]) * 0.5f;
}

// For an interior vertex after analyze() without smoothing, (H + d)(H - d) gives back the angle
// deficit over the area, or H^2 where d was clamped to 0. After smoothing it is the product of the
// smoothed values, not a smoothed product.
void SurfaceMeshCurvature::compute_gauss_curvature() {
    if (!mesh_ || !min_curvature_)
        return;
    auto gauss = mesh_->vertex_property<float>("v:curv-gauss", 0.0f);
    if (!gauss)
        return;
    for (const Vertex v : mesh_->vertices())
        gauss[v] = max_curvature_[v] * min_curvature_[v];
}

void SurfaceMeshCurvature::compute_max_abs_curvature() {
    if (!mesh_ || !min_curvature_)
        return;
    auto max_abs = mesh_->vertex_property<float>("v:curv-max_abs", 0.0f);
    if (!max_abs)
        return;
    // Both magnitudes are needed because kmin may be the stronger one: -5 and 2 give 5.
    for (const Vertex v : mesh_->vertices())
        max_abs[v] = std::max(std::abs(max_curvature_[v]), std::abs(min_curvature_[v]));
}

} // namespace tq
