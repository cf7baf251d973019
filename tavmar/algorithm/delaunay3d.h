#ifndef TAVMAR_ALGORITHM_DELAUNAY3D_H
#define TAVMAR_ALGORITHM_DELAUNAY3D_H

#include <vector>

#include <tavmar/algorithm/delaunay.h>
#include <tavmar/algorithm/export.h>
#include <tavmar/basic/vec.h>

class tetgenio;

namespace tq {

// The Voronoi cell of one vertex, facet by facet. Facet k owns the vertex entries
// facet_starts[k] .. facet_starts[k + 1] - 1.
struct VoronoiCell3d {
    std::vector<int> facet_starts;        // 0, then the number of vertex entries after each facet
    std::vector<int> facet_duals;         // per facet: the Delaunay neighbour on its other side
    std::vector<int> vertex_duals;        // per entry: third vertex of the Delaunay triangle dual to the
                                          // Voronoi edge leaving the entry; -1 closes an unbounded facet
    std::vector<Vec<3, float>> positions; // per entry, only with geometry: a circumcentre, or for an
                                          // infinite entry 10 x the (unnormalised) hull facet normal
    std::vector<bool> infinite;           // per entry: true for the direction entries of unbounded facets

    std::size_t nb_facets() const { return facet_duals.size(); }
};

// 3D Delaunay tetrahedralisation of a point set. Cells are tetrahedra with positive orientation
// ((p1 - p0) x (p2 - p0) . (p3 - p0) > 0), so facet normals in facet_vertex_ order point out of the cell.
// Vertex indices are 0-based in input order; of coincident points only the lowest index is in a cell.
// A failure (fewer than 4 distinct points, all points coplanar, a non-finite coordinate, a failure of the
// tetrahedraliser) is logged as "Encountered a problem: " + the cause and leaves no cells. The
// tetrahedraliser runs in a forked child process, so its crashes on nearly degenerate input come back
// as such failures and never end the calling process.
class TAV_ALGORITHM_EXPORT Delaunay3 : public Delaunay {
public:
    Delaunay3();
    ~Delaunay3() override;

    // Tetrahedralises n points packed as x0, y0, z0, x1, ...; the array must outlive every query.
    void set_vertices(unsigned int n, const float *xyz) override;

    unsigned int nearest_vertex(const float *p) const override { return Delaunay::nearest_vertex(p); }

    // (p1 - p0) x (p2 - p0) of facet f of cell t in facet_vertex_ order; not normalised.
    Vec<3, float> facet_normal(unsigned int t, unsigned int f) const;
    // Centre of the sphere through the four vertices of cell t.
    Vec<3, float> tet_circumcenter(unsigned int t) const;

    // One facet per Delaunay neighbour of v, in the order the walk around v meets them. Without
    // geometry the positions stay empty. A vertex in no cell gives a cell without facets.
    void get_voronoi_cell(unsigned int v, VoronoiCell3d &cell, bool geometry = true) const;

    // Vertices of the facet opposite each local vertex, in orientation order.
    static const unsigned int facet_vertex_[4][3];
    // For the directed edge (i, j): the local facet to cross to turn around it; 5 on the diagonal.
    static const unsigned int next_around_halfedge_[4][4];

protected:
    // Appends the facet dual to the Delaunay edge from local vertex lv to local vertex lw of cell t.
    void get_voronoi_facet(VoronoiCell3d &cell, unsigned int t, unsigned int lv, unsigned int lw, bool geometry) const;

    // Local index of the third vertex of facet f besides a and b; logs a failed check and returns 4
    // when a and b are not two vertices of f.
    static unsigned int other_in_face(unsigned int f, unsigned int a, unsigned int b);

private:
    tetgenio *tetgen_out_;
    tetgenio *tetgen_in_;
};

namespace internal {
// The local index in 0 .. 3 different from a, b and c; logs a failed check and returns 4 when none is left.
TAV_ALGORITHM_EXPORT unsigned int other(unsigned int a, unsigned int b, unsigned int c);
} // namespace internal

} // namespace tq

#endif
