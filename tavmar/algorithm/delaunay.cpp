/*
 * Answers vertex queries on a mesh of simplices kept as flat index arrays. A subclass stores the
 * vertices, triangulates, then hands over its cells; the incidence is one cell per vertex plus a
 * ring of cells around each vertex, threaded through one entry per cell corner. The order matters:
 * the rings start from the per-vertex cells, and the neighbour walk follows both. From dimension 6
 * up the neighbour sets are computed once and stored; below that a query walks the ring.
 */
#include <tavmar/algorithm/delaunay.h>

#include <climits>

#include <algorithm>
#include <iostream>
#include <utility>

#include <tavmar/util/logging.h>

namespace tq {

Delaunay::Delaunay(unsigned int dimension)
    : dimension_(dimension), nb_vertices_per_cell_(dimension + 1), cell_v_stride_(dimension + 1),
      cell_neigh_stride_(dimension + 1), vertices_(nullptr), nb_vertices_(0), nb_cells_(0), cell_to_v_(nullptr),
      cell_to_cell_(nullptr), is_locked_(false) {}

Delaunay::~Delaunay() = default;

void Delaunay::set_vertices(unsigned int nb_vertices, const float *vertices) {
    nb_vertices_ = nb_vertices;
    vertices_ = vertices;
    if (nb_vertices < dimension_ + 1)
        LOG(WARNING) << "Only " << nb_vertices << " vertices? not enough for Delaunay triangulation";
}

unsigned int Delaunay::nearest_vertex(const float *p) const {
    std::cerr << "TODO: replace with line walk (or maybe we could use kd-tree here)" << std::endl;
    if (nb_vertices_ == 0) {
        LOG(WARNING) << "nearest_vertex: the triangulation has no vertices";
        return static_cast<unsigned int>(-1);
    }
    unsigned int result = 0;
    // Vertex 0 seeds the minimum, hence the check for an empty set above. Squared distances order
    // points as distances do, so no root is taken.
    float best = internal::squared_distance<float>(dimension_, vertex_ptr(0), p);
    for (unsigned int i = 1; i < nb_vertices_; ++i) {
        const float dist2 = internal::squared_distance<float>(dimension_, vertex_ptr(i), p);
        if (dist2 < best) {
            best = dist2;
            result = i;
        }
    }
    return result;
}

void Delaunay::set_arrays(unsigned int nb_cells, const int *cell_to_v, const int *cell_to_cell) {
    nb_cells_ = nb_cells;
    cell_to_v_ = cell_to_v;
    cell_to_cell_ = cell_to_cell;
    // A null adjacency array leaves the incidence tables as they were; a subclass with no cells
    // passes a non-null pointer to have them reset.
    if (cell_to_cell == nullptr)
        return;
    update_v_to_cell();
    update_cicl();
    if (dimension_ >= 6)
        update_neighbors();
}

void Delaunay::set_arrays_with_incidence(unsigned int nb_cells, const int *cell_to_v, const int *cell_to_cell,
                                         std::vector<int> &&v_to_cell, std::vector<int> &&cicl) {
    nb_cells_ = nb_cells;
    cell_to_v_ = cell_to_v;
    cell_to_cell_ = cell_to_cell;
    v_to_cell_ = std::move(v_to_cell);
    cicl_ = std::move(cicl);
    if (dimension_ >= 6)
        update_neighbors();
}

unsigned int Delaunay::index(unsigned int c, int v) const {
    for (unsigned int lv = 0; lv < nb_vertices_per_cell_; ++lv) {
        if (cell_to_v_[c * cell_v_stride_ + lv] == v)
            return lv;
    }
    LOG(FATAL) << "Check failed: [false] Should not have reached here";
    return nb_vertices_per_cell_;
}

void Delaunay::get_neighbors(unsigned int v, std::vector<unsigned int> &result) const {
    // Below dimension 6 the table is left empty, so the sizes differ and the ring is walked. With
    // zero vertices the sizes agree, and the second test prevents a read past the end.
    if (neighbors_.size() == nb_vertices_ && v < neighbors_.size())
        result = neighbors_[v];
    else
        get_neighbors_internal(v, result);
}

// Collects the other corners of every cell in the ring, then removes repeats. With triangles (0,
// 1, 2) and (0, 2, 3), vertex 0 starts at the second, gathers 2, 3, 1, 2 and returns 1, 2, 3.
void Delaunay::get_neighbors_internal(unsigned int v, std::vector<unsigned int> &result) const {
    result.clear();
    if (v >= v_to_cell_.size() || v_to_cell_[v] == -1)
        return;
    const int vertex = static_cast<int>(v);
    const unsigned int start = static_cast<unsigned int>(v_to_cell_[v]);
    unsigned int c = start;
    do {
        const unsigned int lv = index(c, vertex);
        for (unsigned int i = 0; i < nb_vertices_per_cell_; ++i) {
            if (i != lv)
                result.push_back(static_cast<unsigned int>(cell_vertex(c, i)));
        }
        // The vertex can have another local index in the next cell, so lv is looked up anew on
        // each turn. The ring of a vertex in a single cell points to itself, which ends the loop
        // after one pass.
        c = static_cast<unsigned int>(cicl_[c * nb_vertices_per_cell_ + lv]);
    } while (c != start);
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
}

void Delaunay::update_v_to_cell() {
    is_locked_ = true;
    v_to_cell_.assign(nb_vertices_, -1);
    for (unsigned int c = 0; c < nb_cells_; ++c) {
        // Later cells overwrite earlier ones, so each vertex ends with its highest cell, the
        // condition update_cicl_descending checks for.
        for (unsigned int lv = 0; lv < nb_vertices_per_cell_; ++lv)
            v_to_cell_[cell_vertex(c, lv)] = static_cast<int>(c);
    }
    is_locked_ = false;
}

void Delaunay::update_cicl() {
    is_locked_ = true;
    if (!update_cicl_descending())
        update_cicl_by_splicing();
    is_locked_ = false;
}

// Splicing every other cell of a vertex in right after its vertex-to-cell cell t, in ascending cell
// order, leaves t followed by the vertex's other cells in descending order. When t is the vertex's
// highest cell (as update_v_to_cell makes it) that is one ascending pass: each corner points to the
// vertex's previous cell, the vertex's lowest cell to t. False, with the lists to be rebuilt, when some
// vertex-to-cell entry is not its vertex's highest cell.
bool Delaunay::update_cicl_descending() {
    const unsigned int k = nb_vertices_per_cell_;
    const std::size_t entries = static_cast<std::size_t>(k) * nb_cells_;
    // Entry positions are kept as unsigned int in lowest, so a larger table is left to the
    // splicing.
    if (entries > UINT_MAX)
        return false;
    // Written in place when there are no earlier lists to keep should the pass give up.
    std::vector<int> scratch;
    const bool in_place = cicl_.empty();
    std::vector<int> &lists = in_place ? cicl_ : scratch;
    lists.resize(entries);
    std::vector<int> previous(nb_vertices_, -1);       // the vertex's last cell met so far
    std::vector<unsigned int> lowest(nb_vertices_, 0); // list entry of the vertex's lowest cell
    for (unsigned int i = 0; i < nb_cells_; ++i) {
        for (unsigned int j = 0; j < k; ++j) {
            const int vertex = cell_vertex(i, j);
            if (vertex < 0 || static_cast<unsigned int>(vertex) >= nb_vertices_) {
                // Undoes the partial pass: lists written in place return to zeros at full size,
                // while a scratch list is emptied and cicl_ keeps its earlier content.
                lists.assign(in_place ? entries : 0, 0);
                return false;
            }
            const std::size_t v = static_cast<std::size_t>(vertex);
            const std::size_t entry = static_cast<std::size_t>(i) * k + j;
            if (previous[v] == -1) {
                lowest[v] = static_cast<unsigned int>(entry);
            } else if (previous[v] == static_cast<int>(i)) {
                lists.assign(in_place ? entries : 0, 0); // a vertex twice in one cell
                return false;
            }
            // A vertex in cells 2, 5 and 9 gets -1 at cell 2, 2 at cell 5 and 5 at cell 9; the -1
            // is replaced by 9 after the pass, giving the ring 9, 5, 2, 9.
            lists[entry] = previous[v];
            previous[v] = static_cast<int>(i);
        }
    }
    // A vertex in no cell has -1 in both tables and passes.
    bool highest = v_to_cell_.size() == previous.size();
    for (std::size_t v = 0; highest && v < previous.size(); ++v)
        highest = previous[v] == v_to_cell_[v];
    if (!highest) {
        lists.assign(in_place ? entries : 0, 0);
        return false;
    }
    for (std::size_t v = 0; v < previous.size(); ++v) {
        if (previous[v] != -1)
            lists[lowest[v]] = previous[v];
    }
    if (!in_place)
        cicl_.swap(lists);
    return true;
}

void Delaunay::update_cicl_by_splicing() {
    const unsigned int k = nb_vertices_per_cell_;
    cicl_.resize(static_cast<std::size_t>(k) * nb_cells_);
    for (unsigned int v = 0; v < nb_vertices_; ++v) {
        const int t = v_to_cell_[v];
        if (t != -1) {
            const unsigned int lv = index(static_cast<unsigned int>(t), static_cast<int>(v));
            // Each ring begins as the vertex's own cell pointing to itself.
            cicl_[t * k + lv] = t;
        }
    }
    // Splice every other cell of a vertex in right after its vertex-to-cell cell.
    for (unsigned int i = 0; i < nb_cells_; ++i) {
        for (unsigned int j = 0; j < k; ++j) {
            const int v = cell_vertex(i, j);
            const int t = v_to_cell_[v];
            if (t == static_cast<int>(i))
                continue;
            const unsigned int m = index(static_cast<unsigned int>(t), v);
            // The new cell takes over t's successor before t is pointed at it; the reverse order
            // would lose the rest of the ring. With t = 9, adding 2 gives 9, 2, 9 and adding 5
            // gives 9, 5, 2, 9.
            cicl_[i * k + j] = cicl_[t * k + m];
            cicl_[t * k + m] = static_cast<int>(i);
        }
    }
}

void Delaunay::update_neighbors() {
    std::cerr << "update neighbors begin" << std::endl;
    neighbors_.resize(nb_vertices_);
    for (unsigned int j = 0; j < nb_vertices_; ++j)
        get_neighbors_internal(j, neighbors_[j]);
    std::cerr << "update neighbors end" << std::endl;
}

bool Delaunay::check_duplicate_vertices() {
    if (neighbors_.size() != nb_vertices_) {
        LOG(WARNING) << "Failed checking duplicate vertices: neighbors not stored";
        return false;
    }
    bool found = false;
    for (unsigned int i = 0; i < nb_vertices_; ++i) {
        for (const unsigned int j : neighbors_[i]) {
            // Being neighbours is mutual, so a coincident pair is reported once from each side.
            // The limit applies to the squared distance and means about 1e-15 in length.
            if (internal::squared_distance<float>(dimension_, vertex_ptr(i), vertex_ptr(j)) < 1e-30f) {
                LOG(WARNING) << "Vertices " << i << " and " << j << " are the same";
                found = true;
            }
        }
    }
    return found;
}

} // namespace tq
