#ifndef TAVMAR_ALGORITHM_SURFACE_MESH_HOLE_FILLING_H
#define TAVMAR_ALGORITHM_SURFACE_MESH_HOLE_FILLING_H

#include <vector>

#include <tavmar/algorithm/export.h>
#include <tavmar/core/surface_mesh.h>

namespace tq {

// Closes one hole of a triangle mesh, given by one of its border halfedges (Liepa 2003): the triangulation of
// the border polygon that minimises, lexicographically, the largest dihedral angle and then the total
// squared area (dynamic programming, O(n^3) time and O(n^2) memory for n border edges, at most
// max_hole_size), refined towards the border's mean edge length by splits (each pass followed by Delaunay
// flips inside the patch), collapses, flips and uniform relaxation, then faired as a thin plate. Vertices and edges that existed before never move or change;
// the refinement collects garbage, so handles held across the call may be stale. A bool vertex property
// "v:selected" keeps its contents. The mesh must outlive the object. Runs on the calling thread; the
// triangulation of a long hole is shared among the OpenMP threads.
class TAV_ALGORITHM_EXPORT SurfaceMeshHoleFilling {
public:
    // Cost of a triangulation: largest dihedral-angle term (1 - cosine), then total squared double area.
    struct Weight {
        float angle = 3.4028235e38f;
        float area = 3.4028235e38f;

        Weight() = default;
        Weight(float angle_term, float area_term) : angle(angle_term), area(area_term) {}
        Weight operator+(const Weight &other) const {
            return Weight(angle > other.angle ? angle : other.angle, area + other.area);
        }
        bool operator<(const Weight &other) const {
            return angle < other.angle || (angle == other.angle && area < other.area);
        }
    };

    // Bound on the border edges. The triangulation tables take 48 bytes per span (about 600 MB at the bound)
    // and O(n^3) time; the patch grows as n^2, and its edits, relaxations (multigrid from the current
    // positions) and thin-plate fairing (supernodal Cholesky) take the rest. A round terrain hole of 800 edges
    // (32,000 new vertices) takes about 3 s of CPU and 100 MB, one of 1600 edges (130,000) about 20 s and
    // 350 MB, one of 3200 edges (530,000) about 2.5 minutes and 1.4 GB, one at the bound (1.3 million) about
    // 8 minutes and 3.4 GB.
    static constexpr unsigned int max_hole_size = 5000;

    explicit SurfaceMeshHoleFilling(SurfaceMesh *mesh);
    SurfaceMeshHoleFilling(const SurfaceMeshHoleFilling &) = delete;
    SurfaceMeshHoleFilling &operator=(const SurfaceMeshHoleFilling &) = delete;

    // Fills the hole whose border contains h. False, with a log line, when h is not a border halfedge, the
    // mesh is not a triangle mesh, a hole vertex lies on the border twice, the hole has more than
    // max_hole_size edges, or no admissible triangulation exists (then triangles inserted so far stay).
    bool fill_hole(SurfaceMesh::Halfedge h);

private:
    bool triangulate_hole(SurfaceMesh::Halfedge h);
    bool trace_hole(SurfaceMesh::Halfedge h);
    void compute_triangulation();
    void solve_span(int i, int k);
    bool insert_triangulation();
    Weight compute_weight(int i, int j, int k) const;

    SurfaceMesh::Vertex hole_vertex(unsigned int i) const;
    SurfaceMesh::Vertex opposite_vertex(unsigned int i) const;
    bool is_interior_edge(SurfaceMesh::Vertex a, SurfaceMesh::Vertex b) const;
    Vec<3, float> compute_normal(SurfaceMesh::Vertex a, SurfaceMesh::Vertex b, SurfaceMesh::Vertex c) const;
    static Vec<3, float> compute_normal(const Vec<3, float> &a, const Vec<3, float> &b, const Vec<3, float> &c);
    void cache_hole();
    void release_tables();
    bool is_interior_link(int a, int b) const;
    // Entry of the span (i, k), i < k, in the triangular tables.
    std::size_t span(int i, int k) const {
        const std::size_t n = hole_.size(), a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(k);
        return a * n - a * (a + 1) / 2 + (b - a - 1);
    }
    // The same span in the tables stored column by column.
    static std::size_t span_by_end(int i, int k) {
        const std::size_t a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(k);
        return b * (b - 1) / 2 + a;
    }
    float compute_area(SurfaceMesh::Vertex a, SurfaceMesh::Vertex b, SurfaceMesh::Vertex c) const;
    float compute_angle(const Vec<3, float> &n1, const Vec<3, float> &n2) const;

    void refine();
    void split_long_edges(float lmax);
    void collapse_short_edges(float lmin);
    void flip_edges();
    void delaunay_flips(int first_new);
    void relaxation();
    void fairing();

    SurfaceMesh *mesh_;
    SurfaceMesh::VertexProperty<Vec<3, float>> points_;
    SurfaceMesh::VertexProperty<bool> vlocked_;
    SurfaceMesh::EdgeProperty<bool> elocked_;
    std::vector<SurfaceMesh::Halfedge> hole_;
    // Triangulation tables over the spans (i, k), i < k, row by row; cleared after each triangulation.
    std::vector<Weight> weight_;
    std::vector<int> index_;
    std::vector<Weight> weight_by_end_;
    std::vector<int> index_by_end_;
    // Normal of the top triangle (i, split, k) of each solved span, by row and by column.
    std::vector<Vec<3, float>> top_normal_;
    std::vector<Vec<3, float>> top_normal_by_end_;
    // Normal of the existing triangle across each hole edge.
    std::vector<Vec<3, float>> border_normal_;
    std::vector<Vec<3, float>> hole_points_;
    std::vector<Vec<3, float>> opposite_points_;
    std::vector<std::vector<int>> interior_links_;
    // Edges below this index existed before the filling (all locked).
    int first_edge_ = 0;
};

} // namespace tq

#endif
