#ifndef TAVMAR_ALGORITHM_SURFACE_MESH_SMOOTHING_H
#define TAVMAR_ALGORITHM_SURFACE_MESH_SMOOTHING_H

#include <tavmar/algorithm/export.h>
#include <tavmar/core/surface_mesh.h>

namespace tq {

// Laplacian smoothing of the vertex positions, with uniform or cotangent weights: explicit (repeated half
// steps towards the weighted mean of the neighbours) or implicit (one backward-Euler step, a sparse
// symmetric solve, Desbrun et al. 1999). Border and isolated vertices never move, except through the optional
// rescaling of the implicit step. Edge weights ("e:cotan", float) and vertex weights ("v:area", float) stay on
// the mesh between calls and are reused while the edge count is unchanged (a change of the uniform flag
// alone keeps the earlier edge weights); the destructor removes both. A free vertex whose edge weights are
// all 0 keeps its position. The mesh must outlive the object. One thread.
class TAV_ALGORITHM_EXPORT SurfaceMeshSmoothing {
public:
    explicit SurfaceMeshSmoothing(SurfaceMesh *mesh);
    ~SurfaceMeshSmoothing();
    SurfaceMeshSmoothing(const SurfaceMeshSmoothing &) = delete;
    SurfaceMeshSmoothing &operator=(const SurfaceMeshSmoothing &) = delete;

    void explicit_smoothing(unsigned int iterations, bool uniform);

    // time_step >= 0 (in squared length units for cotangent weights). With rescale, the surface area and the
    // centroid are restored afterwards. A failed solve writes "SurfaceMeshSmoothing: Could not solve linear
    // system" to the standard error stream and leaves the positions unchanged; a negative or non-finite
    // time step is refused with an error log.
    void implicit_smoothing(float time_step, bool uniform, bool rescale);

private:
    void compute_edge_weights(bool uniform);
    void compute_vertex_weights(bool uniform);
    bool edge_weights_current() const;

    SurfaceMesh *mesh_;
    unsigned int how_many_edge_weights_;
};

} // namespace tq

#endif
