/*
 * Smooths the vertex positions of a surface mesh, either by repeated explicit Laplacian steps or
 * by one implicit step that solves a sparse linear system. Both take edge weights from the mesh
 * property "e:cotan", which is computed on demand and kept between calls. The implicit step also
 * refreshes "v:area", assembles one row per non-border vertex, and can restore the former surface
 * area and centroid. Scratch properties live only for the duration of a call, while the two weight
 * properties stay on the mesh until the destructor removes them.
 */
#include <tavmar/algorithm/surface_mesh_smoothing.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <vector>

#include <tavmar/algorithm/sparse_ldlt.h>
#include <tavmar/algorithm/surface_mesh_geometry.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

using Vertex = SurfaceMesh::Vertex;
using Halfedge = SurfaceMesh::Halfedge;

// Weighted mean of the neighbours minus the vertex; zero for a border vertex and for one whose weights
// sum to zero.
Vec<3, float> vertex_laplacian(const SurfaceMesh *mesh, Vertex v, const SurfaceMesh::EdgeProperty<float> &weight,
                               const SurfaceMesh::VertexProperty<Vec<3, float>> &points) {
    Vec<3, float> l(0.0f, 0.0f, 0.0f);
    if (mesh->is_border(v))
        return l;
    float weight_sum = 0.0f;
    const Vec<3, float> &p = points[v];
    // Differences to p are summed rather than positions, so dividing by the weight sum gives the
    // mean minus p directly. With weights 1 and 3 and offsets 4 and 0 along an axis, the result is
    // 4 / 4 = 1.
    for (const Halfedge h : mesh->halfedges(v)) {
        const float w = weight[mesh->edge_of(h)];
        l += (points[mesh->target(h)] - p) * w;
        weight_sum += w;
    }
    // The negated test also catches a NaN sum, which "weight_sum <= 0" would let through.
    if (!(weight_sum > 0.0f))
        return Vec<3, float>(0.0f, 0.0f, 0.0f);
    return l / weight_sum;
}

// Rows of (M^-1 + dt L) x = M^-1 p for the free vertices (backward Euler); M^-1 is "v:area", fixed border
// neighbours move to the right-hand side.
void assemble_implicit_system(const SurfaceMesh *mesh, const std::vector<Vertex> &free_vertices,
                              const SurfaceMesh::VertexProperty<int> &idx,
                              const SurfaceMesh::EdgeProperty<float> &weight,
                              const SurfaceMesh::VertexProperty<float> &area,
                              const SurfaceMesh::VertexProperty<Vec<3, float>> &points, double dt,
                              std::vector<internal::SparseEntry> &entries, std::vector<Vec<3, double>> &rhs) {
    // Room for the diagonal and six neighbours per row; a higher valence merely makes the vector
    // grow.
    entries.reserve(free_vertices.size() * 7);
    rhs.resize(free_vertices.size());
    for (std::size_t i = 0; i < free_vertices.size(); ++i) {
        const Vertex v = free_vertices[i];
        const int row = static_cast<int>(i);
        // With cotangent weights "v:area" holds 0.5 / A for a Voronoi area A, so the reciprocal is
        // 2A: A = 0.25 is stored as 2 and enters the row as 0.5.
        const double inverse_area = 1.0 / static_cast<double>(area[v]);
        Vec<3, double> b = Vec<3, double>(points[v]) * inverse_area;
        double ww = 0.0;
        // Every non-border vertex must have its row number in idx before this loop. With uniform
        // weights, six free neighbours and dt = 1, the row has 6 + 6 = 12 on the diagonal and -1
        // for each neighbour. Since both ends of an edge read the same weight, the matrix is
        // symmetric.
        for (const Halfedge h : mesh->halfedges(v)) {
            const Vertex u = mesh->target(h);
            const double w = static_cast<double>(weight[mesh->edge_of(h)]);
            ww += w;
            if (mesh->is_border(u))
                b += Vec<3, double>(points[u]) * (dt * w);
            else
                entries.push_back({row, idx[u], -dt * w});
        }
        rhs[i] = b;
        entries.push_back({row, row, inverse_area + dt * ww});
    }
}

// Scales about the origin to the earlier area (unless either area is 0), then moves back to the earlier
// centroid.
void restore_area_and_centroid(SurfaceMesh *mesh, SurfaceMesh::VertexProperty<Vec<3, float>> &points, float area_before,
                               const Vec<3, float> &center_before) {
    const float area_after = geom::surface_area(mesh);
    if (area_before > 0.0f && area_after > 0.0f) {
        // Area grows with the square of a length, hence the root: a surface shrunk from 4 to 1 is
        // scaled by 2. Border vertices are scaled and shifted as well.
        const float scale = std::sqrt(area_before / area_after);
        for (const Vertex v : mesh->vertices())
            points[v] *= scale;
    }
    // The centroid has to be measured after scaling, because scaling about the origin moves it.
    const Vec<3, float> shift = center_before - geom::centroid(mesh);
    for (const Vertex v : mesh->vertices())
        points[v] += shift;
}

} // namespace

SurfaceMeshSmoothing::SurfaceMeshSmoothing(SurfaceMesh *mesh) : mesh_(mesh), how_many_edge_weights_(0) {
    if (!mesh_)
        LOG(ERROR) << "SurfaceMeshSmoothing: no mesh given";
}

// The properties are looked up by name on the mesh, so a non-null mesh must still exist at this
// point.
SurfaceMeshSmoothing::~SurfaceMeshSmoothing() {
    if (!mesh_)
        return;
    auto area = mesh_->get_vertex_property<float>("v:area");
    if (area)
        mesh_->remove_vertex_property(area);
    auto cotan = mesh_->get_edge_property<float>("e:cotan");
    if (cotan)
        mesh_->remove_edge_property(cotan);
}

// Compares only the edge count with the one recorded at the last computation, so weights carry
// over while that count stays the same. Needs a non-null mesh.
bool SurfaceMeshSmoothing::edge_weights_current() const {
    return mesh_->get_edge_property<float>("e:cotan") && how_many_edge_weights_ == mesh_->n_edges();
}

void SurfaceMeshSmoothing::compute_edge_weights(bool uniform) {
    auto cotan = mesh_->edge_property<float>("e:cotan", 0.0f);
    // Negative cotangent weights become 0, which keeps the weighted mean inside the convex hull of
    // the neighbours. A NaN also becomes 0, because std::max returns its first argument when the
    // comparison is false.
    for (const SurfaceMesh::Edge e : mesh_->edges())
        cotan[e] = uniform ? 1.0f : static_cast<float>(std::max(0.0, geom::cotan_weight(mesh_, e)));
    how_many_edge_weights_ = mesh_->n_edges();
}

void SurfaceMeshSmoothing::compute_vertex_weights(bool uniform) {
    auto area = mesh_->vertex_property<float>("v:area", 0.0f);
    for (const Vertex v : mesh_->vertices()) {
        if (uniform) {
            area[v] = static_cast<float>(1.0 / static_cast<double>(mesh_->valence(v)));
        } else {
            // A vertex without area would get an infinite weight: clamp to the largest float.
            const double w = 0.5 / geom::voronoi_area(mesh_, v);
            area[v] = std::isfinite(w) && w < static_cast<double>(FLT_MAX) ? static_cast<float>(w) : FLT_MAX;
        }
    }
}

void SurfaceMeshSmoothing::explicit_smoothing(unsigned int iterations, bool uniform) {
    if (!mesh_ || mesh_->n_vertices() == 0)
        return;
    auto laplace = mesh_->add_vertex_property<Vec<3, float>>("v:laplace", Vec<3, float>(0.0f, 0.0f, 0.0f));
    if (!laplace) {
        LOG(ERROR) << "SurfaceMeshSmoothing: vertex property \"v:laplace\" already exists; nothing smoothed";
        return;
    }
    if (!edge_weights_current())
        compute_edge_weights(uniform);
    const auto weight = mesh_->get_edge_property<float>("e:cotan");
    auto points = get_property(*mesh_, prop::point);

    for (unsigned int i = 0; i < iterations; ++i) {
        // All Laplacians are computed before any point moves, so the result doesn't depend on the
        // vertex order. The weights stay fixed over the iterations.
        for (const Vertex v : mesh_->vertices())
            laplace[v] = vertex_laplacian(mesh_, v, weight, points);
        // Half a step: a vertex at 0 whose neighbours average 4 moves to 2.
        for (const Vertex v : mesh_->vertices())
            points[v] += laplace[v] * 0.5f;
    }
    mesh_->remove_vertex_property(laplace);
}

void SurfaceMeshSmoothing::implicit_smoothing(float time_step, bool uniform, bool rescale) {
    if (!mesh_ || mesh_->n_vertices() == 0)
        return;
    // A step of 0 is allowed: the off-diagonal terms vanish and each vertex solves to its own
    // position, up to rounding.
    if (!std::isfinite(time_step) || time_step < 0.0f) {
        LOG(ERROR) << "SurfaceMeshSmoothing: time step " << time_step << " is not a finite value >= 0";
        return;
    }
    auto idx = mesh_->add_vertex_property<int>("v:idx", -1);
    if (!idx) {
        LOG(ERROR) << "SurfaceMeshSmoothing: vertex property \"v:idx\" already exists; nothing smoothed";
        return;
    }

    if (!edge_weights_current())
        compute_edge_weights(uniform);
    compute_vertex_weights(uniform);
    const auto weight = mesh_->get_edge_property<float>("e:cotan");
    const auto area = mesh_->get_vertex_property<float>("v:area");
    auto points = get_property(*mesh_, prop::point);

    // Both measures must be taken before the solve overwrites the points.
    const Vec<3, float> center_before = rescale ? geom::centroid(mesh_) : Vec<3, float>();
    const float area_before = rescale ? geom::surface_area(mesh_) : 0.0f;

    std::vector<Vertex> free_vertices;
    free_vertices.reserve(mesh_->n_vertices());
    // Numbers the unknowns consecutively; border vertices keep -1 and get no row.
    for (const Vertex v : mesh_->vertices())
        if (!mesh_->is_border(v)) {
            idx[v] = static_cast<int>(free_vertices.size());
            free_vertices.push_back(v);
        }

    std::vector<internal::SparseEntry> entries;
    std::vector<Vec<3, double>> rhs;
    assemble_implicit_system(mesh_, free_vertices, idx, weight, area, points, static_cast<double>(time_step), entries,
                             rhs);

    // A mesh with only border vertices has no unknowns and counts as solved.
    bool solved = free_vertices.empty();
    std::vector<Vec<3, double>> solution;
    if (!free_vertices.empty()) {
        solved = internal::solve_sparse_ldlt(static_cast<int>(free_vertices.size()), entries, rhs, solution);
        if (!solved)
            std::cerr << "SurfaceMeshSmoothing: Could not solve linear system" << std::endl;
        else
            for (std::size_t i = 0; i < free_vertices.size(); ++i)
                points[free_vertices[i]] = Vec<3, float>(solution[i]);
    }
    // Nothing moved after a failed solve, so there is nothing to restore.
    if (rescale && solved)
        restore_area_and_centroid(mesh_, points, area_before, center_before);
    // Reached after a failed solve too; a leftover "v:idx" would make the next call stop at its
    // name check.
    mesh_->remove_vertex_property(idx);
}

} // namespace tq
