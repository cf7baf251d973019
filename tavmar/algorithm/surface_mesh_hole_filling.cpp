#include <tavmar/algorithm/surface_mesh_hole_filling.h>

#include <algorithm>
#include <cfloat>
#include <new>
#include <unordered_map>
#include <utility>

#include <tavmar/algorithm/sparse_ldlt.h>
#include <tavmar/algorithm/sparse_multigrid.h>
#include <tavmar/algorithm/surface_mesh_fairing.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

using Vertex = SurfaceMesh::Vertex;
using Halfedge = SurfaceMesh::Halfedge;
using Edge = SurfaceMesh::Edge;

constexpr unsigned int max_passes = 10;
// A collapse never removes a vertex with more edges than this (see collapse_short_edges).
constexpr unsigned int max_removed_valence = 32;
// From this many free vertices on, a relaxation is solved iteratively from the positions it starts with.
constexpr int iterative_from = 20000;

// Number of outgoing halfedges of v without a face; more than one means v lies on the border twice.
unsigned int border_count(const SurfaceMesh *mesh, Vertex v) {
    unsigned int count = 0;
    for (const Halfedge h : mesh->halfedges(v))
        if (mesh->is_border(h))
            ++count;
    return count;
}

// Whether v has more than `limit` edges; walks at most limit + 1 of them.
bool has_more_edges_than(const SurfaceMesh *mesh, Vertex v, unsigned int limit) {
    unsigned int count = 0;
    for (const Halfedge h : mesh->halfedges(v)) {
        (void)h;
        if (++count > limit)
            return true;
    }
    return false;
}

// Valence minus its ideal: 4 on the border, 6 inside.
int valence_deviation(const SurfaceMesh *mesh, Vertex v) {
    return static_cast<int>(mesh->valence(v)) - (mesh->is_border(v) ? 4 : 6);
}

} // namespace

SurfaceMeshHoleFilling::SurfaceMeshHoleFilling(SurfaceMesh *mesh) : mesh_(mesh) {
    if (mesh_)
        points_ = get_property(*mesh_, prop::point);
}

bool SurfaceMeshHoleFilling::fill_hole(Halfedge h) {
    if (!mesh_ || !mesh_->is_valid(h) || mesh_->is_deleted(h)) {
        LOG(ERROR) << "SurfaceMeshHoleFilling: no mesh or not a halfedge of it: " << h;
        return false;
    }
    if (!mesh_->is_border(h)) {
        LOG(WARNING) << "User provided hole is not a real hole";
        return false;
    }
    if (!mesh_->is_triangle_mesh()) {
        LOG(ERROR) << "SurfaceMeshHoleFilling: the mesh is not a triangle mesh";
        return false;
    }

    vlocked_ = mesh_->add_vertex_property<bool>("SurfaceMeshHoleFilling:vlocked", false);
    elocked_ = mesh_->add_edge_property<bool>("SurfaceMeshHoleFilling:elocked", false);
    if (!vlocked_ || !elocked_) {
        LOG(ERROR) << "SurfaceMeshHoleFilling: lock properties already exist; another filling is running";
        if (vlocked_)
            mesh_->remove_vertex_property(vlocked_);
        if (elocked_)
            mesh_->remove_edge_property(elocked_);
        return false;
    }
    for (const Vertex v : mesh_->vertices())
        vlocked_[v] = true;
    for (const Edge e : mesh_->edges())
        elocked_[e] = true;
    // Locked elements are never removed, so with no garbage before the call they keep the indices below
    // these through every garbage collection, and the passes over the patch start here.
    first_edge_ = mesh_->has_garbage() ? 0 : static_cast<int>(mesh_->edges_size());

    const bool ok = triangulate_hole(h);
    if (ok)
        refine();

    hole_.clear();
    mesh_->remove_vertex_property(vlocked_);
    mesh_->remove_edge_property(elocked_);
    return ok;
}

bool SurfaceMeshHoleFilling::triangulate_hole(Halfedge h) {
    if (!trace_hole(h))
        return false;
    const std::size_t n = hole_.size();
    try {
        const std::size_t spans = n * (n - 1) / 2;
        weight_.assign(spans, Weight());
        index_.assign(spans, 0);
        weight_by_end_.assign(spans, Weight());
        index_by_end_.assign(spans, 0);
        top_normal_.assign(spans, Vec<3, float>(0, 0, 0));
        top_normal_by_end_.assign(spans, Vec<3, float>(0, 0, 0));
        cache_hole();
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "SurfaceMeshHoleFilling: out of memory for a hole of " << n << " edges";
        release_tables();
        return false;
    }
    compute_triangulation();
    const bool ok = insert_triangulation();
    release_tables();
    return ok;
}

void SurfaceMeshHoleFilling::release_tables() {
    std::vector<Weight>().swap(weight_);
    std::vector<int>().swap(index_);
    std::vector<Weight>().swap(weight_by_end_);
    std::vector<int>().swap(index_by_end_);
    std::vector<Vec<3, float>>().swap(top_normal_);
    std::vector<Vec<3, float>>().swap(top_normal_by_end_);
    std::vector<Vec<3, float>>().swap(border_normal_);
    std::vector<Vec<3, float>>().swap(hole_points_);
    std::vector<Vec<3, float>>().swap(opposite_points_);
    std::vector<std::vector<int>>().swap(interior_links_);
}

// Positions of the hole vertices and of the vertices across the hole edges, and for each hole vertex the
// other hole vertices it shares an interior edge with: the inner loop of the triangulation reads only these.
void SurfaceMeshHoleFilling::cache_hole() {
    const std::size_t n = hole_.size();
    hole_points_.resize(n);
    opposite_points_.resize(n);
    interior_links_.assign(n, std::vector<int>());
    std::unordered_map<int, int> hole_index;
    hole_index.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vertex v = mesh_->target(hole_[i]);
        hole_points_[i] = points_[v];
        opposite_points_[i] = points_[mesh_->target(mesh_->next(mesh_->opposite(hole_[i])))];
        hole_index.emplace(v.idx(), static_cast<int>(i));
    }
    // Hole edge i runs from hole vertex i - 1 to hole vertex i.
    border_normal_.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        border_normal_[i] = compute_normal(hole_points_[(i + n - 1) % n], opposite_points_[i], hole_points_[i]);
    for (std::size_t i = 0; i < n; ++i)
        for (const Halfedge out : mesh_->halfedges(mesh_->target(hole_[i]))) {
            const auto other = hole_index.find(mesh_->target(out).idx());
            if (other != hole_index.end() && !mesh_->is_border(out) && !mesh_->is_border(mesh_->opposite(out)))
                interior_links_[i].push_back(other->second);
        }
}

bool SurfaceMeshHoleFilling::trace_hole(Halfedge h) {
    hole_.clear();
    Halfedge hit = h;
    do {
        if (border_count(mesh_, mesh_->target(hit)) > 1) {
            LOG(ERROR) << "Model has a non-manifold hole that cannot be filled";
            hole_.clear();
            return false;
        }
        hole_.push_back(hit);
        if (hole_.size() > max_hole_size) {
            LOG(ERROR) << "SurfaceMeshHoleFilling: the hole has more than " << max_hole_size
                       << " border edges; not filled";
            hole_.clear();
            return false;
        }
        hit = mesh_->next(hit);
    } while (hit != h);
    if (hole_.size() < 3) {
        LOG(ERROR) << "Invalid hole (or complicated topology)";
        return false;
    }
    return true;
}

// Dynamic programming over the spans of the hole polygon: the best split of every span (i, k). The spans are
// cut into square tiles of hole indices; a tile needs only tiles nearer the diagonal and, inside it, spans
// with a smaller end or a larger start, so the tiles of one distance from the diagonal are shared among the
// threads with one barrier per distance (short holes stay serial). Each result is stored twice, by row and
// by column, so that the inner loop reads both tables in order.
void SurfaceMeshHoleFilling::compute_triangulation() {
    const int n = static_cast<int>(hole_.size());
    for (int i = 0; i + 1 < n; ++i) {
        weight_[span(i, i + 1)] = weight_by_end_[span_by_end(i, i + 1)] = Weight(0.0f, 0.0f);
        index_[span(i, i + 1)] = index_by_end_[span_by_end(i, i + 1)] = -1;
    }
    constexpr int tile = 32;
    constexpr int parallel_from = 1024; // hole edges
    const int tiles = (n + tile - 1) / tile;
    for (int distance = 0; distance < tiles; ++distance) {
#pragma omp parallel for schedule(dynamic, 1) if (n >= parallel_from && tiles - distance > 1)
        for (int row = 0; row < tiles - distance; ++row) {
            const int i_begin = row * tile, i_end = std::min(n, i_begin + tile);
            const int k_begin = (row + distance) * tile, k_end = std::min(n, k_begin + tile);
            for (int k = k_begin; k < k_end; ++k)
                for (int i = std::min(i_end - 1, k - 2); i >= i_begin; --i)
                    solve_span(i, k);
        }
    }
}

void SurfaceMeshHoleFilling::solve_span(int i, int k) {
    const Weight *from_start = &weight_[span(i, i + 1)] - (i + 1); // entry m: span (i, m)
    const Weight *to_end = &weight_by_end_[span_by_end(0, k)];     // entry m: span (m, k)
    Weight best;
    int best_split = -1;
    for (int m = i + 1; m < k; ++m) {
        // The triangle only adds to both terms, so a split whose two sides alone do not beat the best cannot
        // win: its triangle is not weighed.
        if (!(from_start[m] + Weight(0.0f, 0.0f) + to_end[m] < best))
            continue;
        const Weight w = from_start[m] + compute_weight(i, m, k) + to_end[m];
        if (w < best) {
            best = w;
            best_split = m;
        }
    }
    weight_[span(i, k)] = weight_by_end_[span_by_end(i, k)] = best;
    index_[span(i, k)] = index_by_end_[span_by_end(i, k)] = best_split;
    if (best_split >= 0)
        top_normal_[span(i, k)] = top_normal_by_end_[span_by_end(i, k)] =
            compute_normal(hole_points_[static_cast<std::size_t>(i)],
                           hole_points_[static_cast<std::size_t>(best_split)], hole_points_[static_cast<std::size_t>(k)]);
}

// Adds the triangles of the best triangulation of the whole polygon; false (triangles added so far stay)
// when a span has no admissible split or a triangle cannot be linked.
bool SurfaceMeshHoleFilling::insert_triangulation() {
    const int n = static_cast<int>(hole_.size());
    std::vector<std::pair<int, int>> todo;
    todo.reserve(hole_.size());
    todo.emplace_back(0, n - 1);
    while (!todo.empty()) {
        const auto [start, end] = todo.back();
        todo.pop_back();
        if (end - start < 2)
            continue;
        const int split = index_[span(start, end)];
        const Vertex a = split < 0 ? Vertex() : hole_vertex(static_cast<unsigned int>(start));
        const Vertex b = split < 0 ? Vertex() : hole_vertex(static_cast<unsigned int>(split));
        const Vertex c = split < 0 ? Vertex() : hole_vertex(static_cast<unsigned int>(end));
        if (!a.is_valid() || !b.is_valid() || !c.is_valid() || !mesh_->add_triangle(a, b, c).is_valid()) {
            LOG(ERROR) << "Invalid hole (or complicated topology)";
            return false;
        }
        todo.emplace_back(start, split);
        todo.emplace_back(split, end);
    }
    return true;
}

// Hole indices i < j < k, all in range; reads the cached positions and links only.
SurfaceMeshHoleFilling::Weight SurfaceMeshHoleFilling::compute_weight(int i, int j, int k) const {
    // A triangle over an edge that already has two faces would make the mesh non-manifold.
    if (is_interior_link(i, j) || is_interior_link(j, k) || is_interior_link(k, i))
        return Weight();

    // Across a-b and b-c: the existing triangle on a border edge, else the sub-polygon's triangle; a
    // sub-polygon without a triangulation makes this candidate inadmissible.
    const int split_ab = j == i + 1 ? 0 : index_[span(i, j)];
    const int split_bc = k == j + 1 ? 0 : index_by_end_[span_by_end(j, k)];
    if (split_ab < 0 || split_bc < 0)
        return Weight();
    const auto at = [](int index) { return static_cast<std::size_t>(index); };
    const Vec<3, float> &a = hole_points_[at(i)];
    const Vec<3, float> &b = hole_points_[at(j)];
    const Vec<3, float> &c = hole_points_[at(k)];
    // The neighbours' normals: of the existing triangle (a, d, b) across a hole edge, else of the top
    // triangle (a, split, b) of the sub-polygon, kept when that span was solved.
    const Vec<3, float> &n_ab = j == i + 1 ? border_normal_[at(j)] : top_normal_[span(i, j)];
    const Vec<3, float> &n_bc = k == j + 1 ? border_normal_[at(k)] : top_normal_by_end_[span_by_end(j, k)];

    const Vec<3, float> ab = b - a, ac = c - a;
    const Vec<3, float> normal_dir = cross(ab, ac);
    const float area = normal_dir.length2();
    const Vec<3, float> n = normalize(normal_dir);
    float angle = 0.0f;
    angle = std::max(angle, compute_angle(n, n_ab));
    angle = std::max(angle, compute_angle(n, n_bc));
    if (i == 0 && k == static_cast<int>(hole_.size()) - 1)
        angle = std::max(angle, compute_angle(n, compute_normal(c, opposite_points_[0], a)));
    return Weight(angle, area);
}

bool SurfaceMeshHoleFilling::is_interior_link(int a, int b) const {
    for (const int other : interior_links_[static_cast<std::size_t>(a)])
        if (other == b)
            return true;
    return false;
}

Vertex SurfaceMeshHoleFilling::hole_vertex(unsigned int i) const {
    if (i >= hole_.size()) {
        LOG(ERROR) << "Index of hole edge is out of range";
        return Vertex();
    }
    return mesh_->target(hole_[i]);
}

Vertex SurfaceMeshHoleFilling::opposite_vertex(unsigned int i) const {
    if (i >= hole_.size()) {
        LOG(ERROR) << "Index of hole edge is out of range";
        return Vertex();
    }
    return mesh_->target(mesh_->next(mesh_->opposite(hole_[i])));
}

bool SurfaceMeshHoleFilling::is_interior_edge(Vertex a, Vertex b) const {
    const Halfedge h = mesh_->find_halfedge(a, b);
    return h.is_valid() && !mesh_->is_border(h) && !mesh_->is_border(mesh_->opposite(h));
}

Vec<3, float> SurfaceMeshHoleFilling::compute_normal(Vertex a, Vertex b, Vertex c) const {
    return compute_normal(points_[a], points_[b], points_[c]);
}

Vec<3, float> SurfaceMeshHoleFilling::compute_normal(const Vec<3, float> &a, const Vec<3, float> &b,
                                                     const Vec<3, float> &c) {
    return normalize(cross(b - a, c - a));
}

float SurfaceMeshHoleFilling::compute_area(Vertex a, Vertex b, Vertex c) const {
    return cross(points_[b] - points_[a], points_[c] - points_[a]).length2();
}

float SurfaceMeshHoleFilling::compute_angle(const Vec<3, float> &n1, const Vec<3, float> &n2) const {
    return 1.0f - dot(n1, n2);
}

void SurfaceMeshHoleFilling::refine() {
    const unsigned int n = static_cast<unsigned int>(hole_.size());
    float length = 0.0f;
    for (unsigned int i = 0; i < n; ++i)
        length += distance(points_[hole_vertex(i)], points_[hole_vertex((i + 1) % n)]);
    const float mean_length = length / static_cast<float>(n);

    for (int round = 0; round < 10; ++round) {
        split_long_edges(1.5f * mean_length);
        collapse_short_edges(0.7f * mean_length);
        flip_edges();
        relaxation();
    }
    fairing();
}

void SurfaceMeshHoleFilling::split_long_edges(float lmax) {
    for (unsigned int pass = 0; pass < max_passes; ++pass) {
        bool changed = false;
        const int first_new = static_cast<int>(mesh_->vertices_size());
        const int edge_count = static_cast<int>(mesh_->edges_size());
        for (int i = first_edge_; i < edge_count; ++i) {
            const Edge e(i);
            if (mesh_->is_deleted(e) || elocked_[e])
                continue;
            const Vertex v0 = mesh_->target(mesh_->edge_halfedge(e, 0));
            const Vertex v1 = mesh_->target(mesh_->edge_halfedge(e, 1));
            const Vec<3, float> p0 = points_[v0], p1 = points_[v1];
            if (distance(p0, p1) > lmax) {
                mesh_->split(e, mesh_->add_vertex((p0 + p1) * 0.5f));
                changed = true;
            }
        }
        if (!changed)
            return;
        delaunay_flips(first_new);
    }
}

// Flips unlocked edges whose two opposite angles sum to more than pi, starting from the edges around the
// vertices from `first_new` on and going on to the edges around each flip, while a flip keeps both new
// triangles facing the way the pair faced: the patch stays close to a Delaunay triangulation as it is split,
// so the slivers of the border triangulation are cut across instead of lengthwise again at every pass.
void SurfaceMeshHoleFilling::delaunay_flips(int first_new) {
    std::vector<Edge> todo;
    for (int i = first_new; i < static_cast<int>(mesh_->vertices_size()); ++i)
        for (const Halfedge h : mesh_->halfedges(Vertex(i))) {
            todo.push_back(mesh_->edge_of(h));
            if (!mesh_->is_border(h))
                todo.push_back(mesh_->edge_of(mesh_->next(h)));
        }
    // Flips on a curved patch need not end by themselves; the bound is far above what a patch needs.
    std::size_t budget = 10 * todo.size() + 1000;
    while (!todo.empty() && budget > 0) {
        const Edge e = todo.back();
        todo.pop_back();
        if (elocked_[e] || mesh_->is_border(e))
            continue;
        const Halfedge h0 = mesh_->edge_halfedge(e, 0);
        const Halfedge h1 = mesh_->edge_halfedge(e, 1);
        const Vertex p = mesh_->target(h0), q = mesh_->target(h1);
        const Vertex r = mesh_->target(mesh_->next(h0)), s = mesh_->target(mesh_->next(h1));
        const Vec<3, float> &pp = points_[p], &pq = points_[q], &pr = points_[r], &ps = points_[s];
        // The angles at r and s exceed pi together when their cotangents sum below zero (a little below, so
        // that four points on a circle are left alone); a flat triangle has its flat angle opposite the edge.
        const Vec<3, float> rq = pq - pr, rp = pp - pr, sp = pp - ps, sq = pq - ps;
        const float sin_r = cross(rq, rp).length(), sin_s = cross(sp, sq).length();
        if (!(dot(rq, rp) * sin_s + dot(sp, sq) * sin_r < -1e-4f * sin_r * sin_s))
            continue;
        // Faces (q, p, r) and (p, q, s) become (q, s, r) and (s, p, r).
        const Vec<3, float> before = cross(pp - pq, pr - pq) + cross(pq - pp, ps - pp);
        if (dot(cross(ps - pq, pr - pq), before) <= 0.0f || dot(cross(pp - ps, pr - ps), before) <= 0.0f)
            continue;
        if (!mesh_->is_flip_ok(e))
            continue;
        mesh_->flip(e);
        --budget;
        for (const Halfedge h : {mesh_->edge_halfedge(e, 0), mesh_->edge_halfedge(e, 1)}) {
            todo.push_back(mesh_->edge_of(mesh_->next(h)));
            todo.push_back(mesh_->edge_of(mesh_->prev(h)));
        }
    }
}

// A vertex with a long ring is kept: on a large hole the first splits crowd the fan corners of the
// triangulation with short edges, and collapsing that crowd vertex after vertex would drag a ring of
// thousands of edges along with every step. Such a vertex is still collapsed into, and the flips that follow
// bring its valence down.
void SurfaceMeshHoleFilling::collapse_short_edges(float lmin) {
    for (unsigned int pass = 0; pass < max_passes; ++pass) {
        bool changed = false;
        const int edge_count = static_cast<int>(mesh_->edges_size());
        for (int i = first_edge_; i < edge_count; ++i) {
            const Edge e(i);
            if (mesh_->is_deleted(e) || elocked_[e])
                continue;
            const Halfedge h0 = mesh_->edge_halfedge(e, 0);
            const Halfedge h1 = mesh_->edge_halfedge(e, 1);
            const Vertex p = mesh_->target(h0);
            const Vertex q = mesh_->target(h1);
            if (!(distance(points_[p], points_[q]) < lmin))
                continue;
            Halfedge h; // collapsing h removes its source
            if (!vlocked_[p])
                h = h1;
            else if (!vlocked_[q])
                h = h0;
            if (h.is_valid() && !has_more_edges_than(mesh_, mesh_->source(h), max_removed_valence) &&
                mesh_->is_collapse_ok(h)) {
                mesh_->collapse(h);
                changed = true;
            }
        }
        if (!changed)
            break;
    }
    mesh_->collect_garbage();
}

// Valences are counted once and kept up to date through the flips: a vertex the triangulation made a hub
// would otherwise be walked around for every edge that touches it.
void SurfaceMeshHoleFilling::flip_edges() {
    std::vector<int> deviation(mesh_->vertices_size(), 0);
    for (const Vertex v : mesh_->vertices())
        deviation[static_cast<std::size_t>(v.idx())] = valence_deviation(mesh_, v);
    const auto at = [&deviation](Vertex v) -> int & { return deviation[static_cast<std::size_t>(v.idx())]; };
    for (unsigned int pass = 0; pass < max_passes; ++pass) {
        bool changed = false;
        const int edge_count = static_cast<int>(mesh_->edges_size());
        for (int i = first_edge_; i < edge_count; ++i) {
            const Edge e(i);
            if (mesh_->is_deleted(e) || elocked_[e])
                continue;
            const Halfedge h0 = mesh_->edge_halfedge(e, 0);
            const Halfedge h1 = mesh_->edge_halfedge(e, 1);
            const Vertex p = mesh_->target(h0), q = mesh_->target(h1);
            const Vertex r = mesh_->target(mesh_->next(h0)), s = mesh_->target(mesh_->next(h1));
            const int dp = at(p), dq = at(q), dr = at(r), ds = at(s);
            const int before = dp * dp + dq * dq + dr * dr + ds * ds;
            const int after = (dp - 1) * (dp - 1) + (dq - 1) * (dq - 1) + (dr + 1) * (dr + 1) + (ds + 1) * (ds + 1);
            if (after < before && mesh_->is_flip_ok(e)) {
                mesh_->flip(e);
                --at(p);
                --at(q);
                ++at(r);
                ++at(s);
                changed = true;
            }
        }
        if (!changed)
            return;
    }
}

void SurfaceMeshHoleFilling::relaxation() {
    auto idx = mesh_->add_vertex_property<int>("SurfaceMeshHoleFilling:idx", -1);
    if (!idx) {
        LOG(ERROR) << "SurfaceMeshHoleFilling: vertex property \"SurfaceMeshHoleFilling:idx\" already exists";
        return;
    }
    std::vector<Vertex> free_vertices;
    for (const Vertex v : mesh_->vertices())
        if (!vlocked_[v]) {
            idx[v] = static_cast<int>(free_vertices.size());
            free_vertices.push_back(v);
        }

    const int n = static_cast<int>(free_vertices.size());
    std::vector<internal::SparseEntry> entries;
    entries.reserve(free_vertices.size() * 7);
    std::vector<Vec<3, double>> rhs(free_vertices.size());
    for (int i = 0; i < n; ++i) {
        const Vertex v = free_vertices[static_cast<std::size_t>(i)];
        Vec<3, float> b(0.0f, 0.0f, 0.0f);
        double count = 0.0;
        for (const Halfedge h : mesh_->halfedges(v)) {
            const Vertex u = mesh_->target(h);
            if (vlocked_[u])
                b += points_[u];
            else
                entries.push_back({i, idx[u], -1.0});
            count += 1.0;
        }
        entries.push_back({i, i, count});
        rhs[static_cast<std::size_t>(i)] = Vec<3, double>(b);
    }

    // A large system is solved iteratively from where the vertices stand (after the first round, close to the
    // solution), directly when that fails.
    std::vector<Vec<3, double>> solution;
    bool solved = false;
    if (n >= iterative_from) {
        std::vector<Vec<3, double>> guess(free_vertices.size());
        for (std::size_t i = 0; i < free_vertices.size(); ++i)
            guess[i] = Vec<3, double>(points_[free_vertices[i]]);
        solved = internal::solve_sparse_multigrid(n, entries, rhs, guess, solution);
    }
    if (!solved && n > 0) {
        solved = internal::solve_sparse_ldlt(n, entries, rhs, solution);
        if (!solved)
            LOG(ERROR) << "SurfaceMeshHoleFilling failed to solve the linear system";
    }
    if (solved)
        for (int i = 0; i < n; ++i)
            points_[free_vertices[static_cast<std::size_t>(i)]] = Vec<3, float>(solution[static_cast<std::size_t>(i)]);
    mesh_->remove_vertex_property(idx);
}

void SurfaceMeshHoleFilling::fairing() {
    bool any_free = false;
    for (const Vertex v : mesh_->vertices())
        if (!vlocked_[v]) {
            any_free = true;
            break;
        }
    if (!any_free)
        return;

    // The selection tells the fairing which vertices may move; a selection the caller had is restored.
    auto selected = get_property(*mesh_, prop::selected);
    const bool had_selection = static_cast<bool>(selected);
    if (!had_selection)
        selected = add_property(*mesh_, prop::selected, false);
    if (!selected) {
        LOG(ERROR) << "SurfaceMeshHoleFilling: vertex property \"v:selected\" exists with another type; the patch"
                      " is not faired";
        return;
    }
    std::vector<bool> saved;
    if (had_selection)
        saved = selected.vector();
    for (const Vertex v : mesh_->vertices())
        selected[v] = !vlocked_[v];

    {
        SurfaceMeshFairing fairer(mesh_);
        fairer.fair(2);
    }

    if (had_selection)
        selected.vector() = saved;
    else
        mesh_->remove_vertex_property(selected);
}

} // namespace tq
