#ifndef TAVMAR_ALGORITHM_SURFACE_MESH_FAIRING_H
#define TAVMAR_ALGORITHM_SURFACE_MESH_FAIRING_H

#include <map>
#include <vector>

#include <tavmar/algorithm/export.h>
#include <tavmar/core/surface_mesh.h>

namespace tq {

// Fairing of a surface mesh: the free vertices move to the solution of Laplace^k p = 0 (k = 1 membrane,
// 2 thin plate, 3 minimum variation) with the cotangent Laplacian, the locked vertices fixed. Border and
// isolated vertices are locked with their (k - 1)-ring (at most the two-ring); when the bool vertex property
// "v:selected" marks some vertex, only selected vertices move. A vertex of zero Voronoi area is locked too
// (its Laplacian is undefined), and so is a free region that no edge of positive weight joins to a locked
// vertex (it has no boundary values). Working data lives in "fairing:" properties that the destructor removes. The
// mesh must outlive the object. One thread.
class TAV_ALGORITHM_EXPORT SurfaceMeshFairing {
public:
    explicit SurfaceMeshFairing(SurfaceMesh *mesh);
    ~SurfaceMeshFairing();
    SurfaceMeshFairing(const SurfaceMeshFairing &) = delete;
    SurfaceMeshFairing &operator=(const SurfaceMeshFairing &) = delete;

    // One solve of order k >= 1. Building a row of the operator visits about (valence + 1)^k entries, so the
    // work is counted first: when all rows together would visit more than max_expansion entries, nothing
    // moves and an error is logged. Nothing moves either, with an error logged, for k = 0 (the operator would
    // be the identity and every free vertex would go to the origin), without locked vertices (a warning) or
    // when the solve fails.
    void fair(unsigned int k);

    // About 15 s of row building (60 to 85 million entries a second measured on one core); the rows hold
    // fewer entries than they visit, so this also bounds the matrix.
    static constexpr double max_expansion = 1.0e9;

private:
    void setup_matrix_row(SurfaceMesh::Vertex v, SurfaceMesh::VertexProperty<double> vweight,
                          SurfaceMesh::EdgeProperty<double> eweight, unsigned int k,
                          std::map<SurfaceMesh::Vertex, double> &row);
    void lock_constraints(unsigned int k);
    bool lock_unanchored();
    // The entries that setup_matrix_row pops for all free vertices together, counted level by level until
    // the count passes max_expansion (a few dozen levels at most); saturates just above max_expansion.
    double expansion_size(unsigned int k) const;

    SurfaceMesh *mesh_;
    SurfaceMesh::VertexProperty<Vec<3, float>> points_;
    SurfaceMesh::VertexProperty<bool> selected_;
    SurfaceMesh::VertexProperty<bool> locked_;
    SurfaceMesh::VertexProperty<double> vweight_;
    SurfaceMesh::EdgeProperty<double> eweight_;
    SurfaceMesh::VertexProperty<int> idx_;

    struct Triple {
        SurfaceMesh::Vertex v;
        double weight;
        unsigned int degree;
    };
    std::vector<Triple> todo_; // work stack of setup_matrix_row, kept between rows
};

} // namespace tq

#endif
