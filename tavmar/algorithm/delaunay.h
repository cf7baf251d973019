#ifndef TAVMAR_ALGORITHM_DELAUNAY_H
#define TAVMAR_ALGORITHM_DELAUNAY_H

#include <vector>

#include <tavmar/algorithm/export.h>

namespace tq {

// Base of the Delaunay triangulations: a triangulation held as flat index arrays made by an external
// triangulator, with vertex-to-cell incidence and the circular lists of cells around each vertex.
// A cell is a triangle in 2D and a tetrahedron in 3D. Vertex indices are 0-based in input order.
// The vertex coordinates are the caller's array, not copied: it must outlive every query, unresized.
// The cell arrays belong to the subclass's triangulator output. Not thread-safe; one caller at a time.
class TAV_ALGORITHM_EXPORT Delaunay {
public:
    explicit Delaunay(unsigned int dimension);
    virtual ~Delaunay();

    Delaunay(const Delaunay &) = delete;
    Delaunay &operator=(const Delaunay &) = delete;

    // Stores the count and the coordinate pointer (dimension floats per vertex); warns below dimension + 1
    // vertices. Subclasses call this first, then triangulate.
    virtual void set_vertices(unsigned int nb_vertices, const float *vertices);

    // The vertex nearest to p (dimension coordinates), by linear scan; ties keep the lower index.
    // Without vertices: a warning and unsigned(-1).
    virtual unsigned int nearest_vertex(const float *p) const;

    // The sorted, distinct vertices that share a cell with v; empty for a vertex in no cell.
    virtual void get_neighbors(unsigned int v, std::vector<unsigned int> &result) const;

    unsigned int dimension() const { return dimension_; }
    unsigned int nb_vertices() const { return nb_vertices_; }
    unsigned int nb_cells() const { return nb_cells_; }
    const float *vertex_ptr(unsigned int v) const { return vertices_ + v * dimension_; }

    // Vertex at local index lv (0 .. dimension) of cell c.
    int cell_vertex(unsigned int c, unsigned int lv) const { return cell_to_v_[c * cell_v_stride_ + lv]; }
    // The cell across the face opposite local vertex lf of cell c; -1 on the hull.
    int cell_adjacent(unsigned int c, unsigned int lf) const { return cell_to_cell_[c * cell_neigh_stride_ + lf]; }
    // One cell that holds v; -1 for a vertex in no cell.
    int vertex_cell(unsigned int v) const { return v_to_cell_[v]; }
    // The cell after c in the circular list of cells around the vertex at local index lv of c.
    int next_around_vertex(unsigned int c, unsigned int lv) const { return cicl_[c * nb_vertices_per_cell_ + lv]; }

    // Local index (0 .. dimension) of vertex v in cell c; logs a failed check and returns the number of
    // vertices per cell when c does not hold v.
    unsigned int index(unsigned int c, int v) const;

    // Reports coincident neighbouring vertices from the stored neighbour table (dimension 6 and up only);
    // false with a warning when the table is not stored.
    bool check_duplicate_vertices();

protected:
    // Stores the cells; with a non-null cell-to-cell array rebuilds vertex-to-cell, the circular lists
    // and, from dimension 6 up, the neighbour table.
    virtual void set_arrays(unsigned int nb_cells, const int *cell_to_v, const int *cell_to_cell);
    // Stores the cells with vertex-to-cell and the circular lists made alongside them, laid out as
    // set_arrays builds them (each vertex's highest cell; each corner's next lower cell of its vertex, the
    // lowest wrapping round to the highest), taking over the two tables.
    void set_arrays_with_incidence(unsigned int nb_cells, const int *cell_to_v, const int *cell_to_cell,
                                   std::vector<int> &&v_to_cell, std::vector<int> &&cicl);

    void get_neighbors_internal(unsigned int v, std::vector<unsigned int> &result) const;
    void update_v_to_cell();
    void update_cicl();
    void update_neighbors();

private:
    bool update_cicl_descending();
    void update_cicl_by_splicing();

protected:
    unsigned int dimension_;
    unsigned int nb_vertices_per_cell_;
    unsigned int cell_v_stride_;
    unsigned int cell_neigh_stride_;
    const float *vertices_;
    unsigned int nb_vertices_;
    unsigned int nb_cells_;
    const int *cell_to_v_;
    const int *cell_to_cell_;
    std::vector<int> v_to_cell_;
    std::vector<int> cicl_;
    std::vector<std::vector<unsigned int>> neighbors_;
    bool is_locked_;
};

namespace internal {

// Sum of the squared coordinate differences of a and b over dimension coordinates.
template <class T> inline T squared_distance(unsigned int dimension, const T *a, const T *b) {
    T result = T(0);
    for (unsigned int i = 0; i < dimension; ++i) {
        const T d = a[i] - b[i];
        result += d * d;
    }
    return result;
}

} // namespace internal

} // namespace tq

#endif
