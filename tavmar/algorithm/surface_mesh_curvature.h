#ifndef TAVMAR_ALGORITHM_SURFACE_MESH_CURVATURE_H
#define TAVMAR_ALGORITHM_SURFACE_MESH_CURVATURE_H

#include <tavmar/algorithm/export.h>
#include <tavmar/core/surface_mesh.h>

namespace tq {

// Principal curvatures (1 / length unit) of every vertex of a triangle mesh, kept in the float vertex
// properties "v:curv-min" and "v:curv-max", which outlive this object. Two methods: analyze() from the
// cotangent Laplace-Beltrami operator and the angle deficit (Meyer et al. 2003), analyze_tensor() from the
// dihedral-angle curvature tensor (Cohen-Steiner and Morvan 2003, over the vertex or its one-ring instead of a
// ball). Either ends with optional smoothing sweeps that skip vertices marked in the bool vertex property
// "v:feature". Working data lives in temporary "curv:" properties. The mesh must outlive the object, and no
// vertex may be added or removed while it is in use. One thread.
class TAV_ALGORITHM_EXPORT SurfaceMeshCurvature {
public:
    explicit SurfaceMeshCurvature(SurfaceMesh *mesh);
    ~SurfaceMeshCurvature();
    SurfaceMeshCurvature(const SurfaceMeshCurvature &) = delete;
    SurfaceMeshCurvature &operator=(const SurfaceMeshCurvature &) = delete;

    // Laplace-Beltrami curvatures. Border and isolated vertices take the cotangent-weighted mean of their
    // interior neighbours (0 without any); a vertex of zero Voronoi area gets 0.
    void analyze(unsigned int smoothing_steps);
    // Tensor curvatures over the vertex's own edges, or over those of it and its neighbours when two_ring.
    void analyze_tensor(unsigned int smoothing_steps, bool two_ring);

    // Fill "v:curv-mean" ((max + min) / 2), "v:curv-gauss" (max * min) and "v:curv-max_abs".
    void compute_mean_curvature();
    void compute_gauss_curvature();
    void compute_max_abs_curvature();

private:
    void smooth_curvatures(unsigned int iterations);

    SurfaceMesh *mesh_;
    SurfaceMesh::VertexProperty<float> min_curvature_;
    SurfaceMesh::VertexProperty<float> max_curvature_;
};

} // namespace tq

#endif
