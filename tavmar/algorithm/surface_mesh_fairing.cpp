/*
 * Moves the free vertices of a mesh to the solution of one sparse linear system, in which the
 * locked vertices are known values. fair() fills the vertex and edge weights, derives the locks,
 * numbers the free vertices, counts the cost, builds one row per free vertex and solves. The steps
 * share the mesh properties, so their order matters: locking reads the weights, and numbering and
 * cost need the final locks. Positions are written only after a successful solve.
 */
#include <tavmar/algorithm/surface_mesh_fairing.h>

#include <algorithm>
#include <cfloat>

#include <tavmar/algorithm/sparse_ldlt.h>
#include <tavmar/algorithm/surface_mesh_geometry.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

using Vertex = SurfaceMesh::Vertex;
using Halfedge = SurfaceMesh::Halfedge;

} // namespace

SurfaceMeshFairing::SurfaceMeshFairing(SurfaceMesh *mesh) : mesh_(mesh) {
    if (!mesh_) {
        LOG(ERROR) << "SurfaceMeshFairing: no mesh given";
        return;
    }
    points_ = get_property(*mesh_, prop::point);
    selected_ = get_property(*mesh_, prop::selected);
    locked_ = mesh_->vertex_property<bool>("fairing:locked", false);
    vweight_ = mesh_->vertex_property<double>("fairing:vweight", 0.0);
    eweight_ = mesh_->edge_property<double>("fairing:eweight", 0.0);
    idx_ = mesh_->vertex_property<int>("fairing:idx", -1);
    // selected_ is not tested because a mesh without a selection is valid. fair() repeats the test
    // and returns early when one of these handles is empty.
    if (!points_ || !locked_ || !vweight_ || !eweight_ || !idx_)
        LOG(ERROR) << "SurfaceMeshFairing: a \"fairing:\" property exists with another type; nothing will move";
    todo_.reserve(50);
}

SurfaceMeshFairing::~SurfaceMeshFairing() {
    if (!mesh_)
        return;
    if (locked_)
        mesh_->remove_vertex_property(locked_);
    if (vweight_)
        mesh_->remove_vertex_property(vweight_);
    if (eweight_)
        mesh_->remove_edge_property(eweight_);
    if (idx_)
        mesh_->remove_vertex_property(idx_);
}

// Needs the vweight_ of this run, since a weight of 0 marks a vertex to lock. With k = 1 the
// border alone is held, with k = 2 its direct neighbours too, from k = 3 on also their neighbours.
void SurfaceMeshFairing::lock_constraints(unsigned int k) {
    bool has_selection = false;
    if (selected_)
        for (const Vertex v : mesh_->vertices())
            if (selected_[v]) {
                has_selection = true;
                break;
            }

    // Locks left by an earlier fair() on the same object would otherwise add up.
    for (const Vertex v : mesh_->vertices())
        locked_[v] = false;
    for (const Vertex v : mesh_->vertices()) {
        if (!mesh_->is_border(v))
            continue;
        locked_[v] = true;
        if (k < 2)
            continue;
        for (const Vertex n : mesh_->vertices(v)) {
            locked_[n] = true;
            if (k > 2)
                for (const Vertex m : mesh_->vertices(n))
                    locked_[m] = true;
        }
    }
    // This pass only adds locks, so selecting a border vertex does not free it.
    for (const Vertex v : mesh_->vertices())
        if (mesh_->is_isolated(v) || (has_selection && !selected_[v]) || vweight_[v] == 0.0)
            locked_[v] = true;
}

bool SurfaceMeshFairing::lock_unanchored() {
    // Free vertices reach the constraints through edges of positive weight; a free region that reaches none
    // would make the system singular (it would collapse to a point), so it is held instead.
    std::vector<bool> anchored(mesh_->vertices_size(), false);
    // A vertex is marked before it is pushed, so it enters this stack at most once.
    std::vector<Vertex> front;
    for (const Vertex v : mesh_->vertices())
        if (locked_[v]) {
            anchored[static_cast<std::size_t>(v.idx())] = true;
            front.push_back(v);
        }
    while (!front.empty()) {
        const Vertex v = front.back();
        front.pop_back();
        for (const Halfedge h : mesh_->halfedges(v)) {
            const Vertex n = mesh_->target(h);
            if (!anchored[static_cast<std::size_t>(n.idx())] && eweight_[mesh_->edge_of(h)] > 0.0) {
                anchored[static_cast<std::size_t>(n.idx())] = true;
                front.push_back(n);
            }
        }
    }
    bool any = false;
    for (const Vertex v : mesh_->vertices())
        if (!anchored[static_cast<std::size_t>(v.idx())]) {
            locked_[v] = true;
            any = true;
        }
    return any;
}

void SurfaceMeshFairing::fair(unsigned int k) {
    if (!mesh_ || !points_ || !locked_ || !vweight_ || !eweight_ || !idx_)
        return;
    if (k < 1) {
        LOG(ERROR) << "SurfaceMeshFairing: order 0 is no fairing; nothing moved";
        return;
    }

    for (const Vertex v : mesh_->vertices()) {
        const double area = geom::voronoi_area(mesh_, v);
        vweight_[v] = area > DBL_MIN ? 0.5 / area : 0.0; // 0 marks a vertex without area; it is locked
    }
    // The sum is negative when the two opposite angles exceed pi together: twice 120 degrees gives
    // about -1.15, stored as 0. lock_unanchored() does not cross such an edge.
    for (const SurfaceMesh::Edge e : mesh_->edges())
        eweight_[e] = std::max(0.0, geom::cotan_weight(mesh_, e));
    lock_constraints(k);

    unsigned int locked_count = 0;
    for (const Vertex v : mesh_->vertices())
        locked_count += locked_[v] ? 1 : 0;
    if (locked_count == 0) {
        LOG(WARNING) << "SurfaceMeshFairing requires locked vertices as boundary constraints.";
        return;
    }
    if (lock_unanchored())
        LOG(WARNING) << "SurfaceMeshFairing requires locked vertices as boundary constraints; vertices without a"
                        " path to one are held";

    std::vector<Vertex> free_vertices;
    free_vertices.reserve(mesh_->n_vertices() - locked_count);
    for (const Vertex v : mesh_->vertices()) {
        idx_[v] = -1;
        if (!locked_[v]) {
            idx_[v] = static_cast<int>(free_vertices.size());
            free_vertices.push_back(v);
        }
    }
    if (free_vertices.empty())
        return;
    // Has to follow the last change of the locks, because only the rows of free vertices are
    // counted.
    const double expansion = expansion_size(k);
    if (expansion > max_expansion) {
        LOG(ERROR) << "SurfaceMeshFairing: order " << k << " on " << free_vertices.size()
                   << " free vertices would expand more than " << max_expansion << " operator entries; nothing moved";
        return;
    }

    const int n = static_cast<int>(free_vertices.size());
    std::vector<internal::SparseEntry> entries;
    std::vector<Vec<3, double>> rhs(free_vertices.size(), Vec<3, double>(0.0, 0.0, 0.0));
    std::map<Vertex, double> row;
    for (int i = 0; i < n; ++i) {
        setup_matrix_row(free_vertices[static_cast<std::size_t>(i)], vweight_, eweight_, k, row);
        // The term of a locked vertex is known and moves to the right-hand side with its sign
        // changed. Example for k = 1: neighbours locked at x = 0 and x = 8 with edge weights 1 and
        // 3 give the diagonal -4 and the right side -24, so x = 6.
        for (const auto &[u, w] : row) {
            if (locked_[u])
                rhs[static_cast<std::size_t>(i)] -= Vec<3, double>(points_[u]) * w;
            else
                entries.push_back({i, idx_[u], w});
        }
    }

    std::vector<Vec<3, double>> solution;
    if (!internal::solve_sparse_ldlt(n, entries, rhs, solution)) {
        LOG(ERROR) << "SurfaceMeshFairing failed to solve the linear system";
        return;
    }
    for (int i = 0; i < n; ++i)
        points_[free_vertices[static_cast<std::size_t>(i)]] = Vec<3, float>(solution[static_cast<std::size_t>(i)]);
}

double SurfaceMeshFairing::expansion_size(unsigned int k) const {
    // pops(u, 0) = 1; pops(u, d) = 1 + pops(u, d - 1) + the sum of pops(n, d - 1) over the halfedges (u, n).
    // A free vertex has a neighbour, and the two at least double their pops from level to level, so the total
    // passes max_expansion within about 31 levels: counting stops there, whatever k is.
    const std::size_t slots = mesh_->vertices_size();
    std::vector<double> previous(slots, 1.0);
    std::vector<double> current(slots, 1.0);
    auto free_total = [&] {
        double total = 0.0;
        for (const Vertex v : mesh_->vertices())
            if (!locked_[v])
                total = std::min(total + previous[static_cast<std::size_t>(v.idx())], 2.0 * max_expansion);
        return total;
    };
    // In a regular region of valence 6 a vertex counts 1, then 1 + 1 + 6 = 8, then 1 + 8 + 48 =
    // 57.
    for (unsigned int d = 1; d <= k; ++d) {
        for (const Vertex v : mesh_->vertices()) {
            double pops = 1.0 + previous[static_cast<std::size_t>(v.idx())];
            for (const Halfedge h : mesh_->halfedges(v))
                pops += previous[static_cast<std::size_t>(mesh_->target(h).idx())];
            // The cap keeps the counts finite and still lies above max_expansion, so one capped
            // free vertex is enough to stop.
            current[static_cast<std::size_t>(v.idx())] = std::min(pops, 2.0 * max_expansion);
        }
        // free_total() reads previous, so the new level has to be swapped in first.
        previous.swap(current);
        const double total = free_total();
        if (total > max_expansion)
            return total;
    }
    return free_total();
}

// Expands the k-fold Laplacian of v depth first on an explicit stack. An entry above degree 0 is
// replaced by its neighbours and itself, one degree lower; entries of degree 0 are summed into
// row.
void SurfaceMeshFairing::setup_matrix_row(Vertex v, SurfaceMesh::VertexProperty<double> vweight,
                                          SurfaceMesh::EdgeProperty<double> eweight, unsigned int k,
                                          std::map<Vertex, double> &row) {
    row.clear();
    todo_.clear();
    todo_.push_back({v, 1.0, k});
    while (!todo_.empty()) {
        const Triple t = todo_.back();
        todo_.pop_back();
        if (t.degree == 0) {
            // Several paths can end at the same vertex, so their weights add up; a new map entry
            // starts at 0.
            row[t.v] += t.weight;
            continue;
        }
        double sum = 0.0;
        for (const Halfedge h : mesh_->halfedges(t.v)) {
            double w = eweight[mesh_->edge_of(h)];
            // The vertex factor is left out at the top level. For a free vertex it is not zero and
            // would only scale an equation whose right side is zero; without it the operator stays
            // symmetric, as an LDLT solve expects.
            if (t.degree < k)
                w *= vweight[t.v];
            todo_.push_back({mesh_->target(h), w * t.weight, t.degree - 1});
            sum -= w * t.weight;
        }
        // The vertex itself gets minus the total of its neighbours' weights, so the weights of a
        // row sum to zero up to rounding.
        todo_.push_back({t.v, sum, t.degree - 1});
    }
}

} // namespace tq
