#ifndef TAVMAR_ALGORITHM_POINT_CLOUD_POISSON_RECONSTRUCTION_H
#define TAVMAR_ALGORITHM_POINT_CLOUD_POISSON_RECONSTRUCTION_H

#include <string>

#include <tavmar/algorithm/export.h>

namespace tq {

class PointCloud;
class SurfaceMesh;

// Screened Poisson surface reconstruction (Kazhdan and Hoppe 2013) of an oriented point cloud, and the
// density trimming of its result. The options are the public fields; apply() is const and keeps no state,
// so reconstructions may run at the same time on different threads.
class TAV_ALGORITHM_EXPORT PoissonReconstruction {
public:
    // Sets the defaults below and logs "Number of threads: 1".
    PoissonReconstruction();

    int depth;              // 8: finest octree depth (1 ... 16); 2^depth cells per axis of the cube there
    int full_depth;         // 5: depths down to this one are complete (clamped to 0 ... depth)
    float samples_per_node; // 1.0: samples per node at which the normal field stops refining (> 0)
    bool triangulate_mesh;  // true: triangles; false: the iso-surface polygons as they are
    int cg_depth;           // 0: depths down to this one are solved more thoroughly
    float scale;            // 1.1: cube side relative to the largest side of the bounding box (> 0)
    float point_weight;     // 4.0: screening weight; no screening when not greater than 0
    int iterations;         // 8: relaxation sweeps per depth (>= 0)
    int threads;            // 1: worker threads of the solver (values below 1 count as 1)
    bool verbose;           // extra log lines and a stage profile on the standard output

    // A new surface mesh (the caller owns it) in the cloud's coordinates, named after the cloud without its
    // extension + "_Poisson.ply", with the float vertex property `density_attr` (the sampling density at the
    // vertex as an octree depth: about the depth at which a node holds one sample; 0 far from every point)
    // and, when the cloud has "v:color", "v:color". Points marked deleted and points with a zero or
    // undefined normal are left out. The mesh is closed where the cloud's cube allows it; its faces are
    // oriented outwards (the side the normals point to).
    // Null, with an error logged, for a null cloud, a cloud without "v:normal", options out of range, a
    // `density_attr` that a new mesh already has ("v:connectivity", "v:point", "v:deleted", and "v:color"
    // when the cloud has colours), a cloud whose valid points span no volume, a surface without faces and
    // when memory runs out.
    SurfaceMesh *apply(const PointCloud *cloud, const std::string &density_attr) const;

    // A new mesh (the caller owns it) holding the part of `mesh` where the density `density_attr` (a float
    // vertex property), smoothed by 5 passes of neighbour averaging, exceeds `trim_value`; faces crossing the
    // value are cut there. With area_ratio > 0, patches touching the cut whose area is below area_ratio times
    // the total area change side first. With `triangulate` the kept polygons are triangulated. The result
    // has the smoothed density and, when `mesh` has "v:color", the colours. Deleted elements of `mesh` are
    // skipped. `mesh` is not modified. Null for a null mesh (nothing logged) and, with the error "Density is
    // not available", without that float property. Keeping nothing gives an empty mesh.
    static SurfaceMesh *trim(SurfaceMesh *mesh, const std::string &density_attr, float trim_value, float area_ratio,
                             bool triangulate);
};

// The process's peak resident memory in units of 2^20 bytes; 0 when the system cannot tell.
TAV_ALGORITHM_EXPORT double PeakMemoryUsageMB();

} // namespace tq

#endif
