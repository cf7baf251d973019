#ifndef PCD_ALGORITHM_CANOPY_SHADOW_H
#define PCD_ALGORITHM_CANOPY_SHADOW_H

#include <pcd_algorithm/dtm_grid.h>
#include <pcd_algorithm/export.h>
#include <pcd_algorithm/point_cloud_voxelizer.h>
#include <tavmar/core/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tq {

// Direct sunlight reaching the terrain through the tree voxels. The voxels are kept as a byte occupancy grid
// (cells of half the voxel size, coarsened by doubling until it holds at most 200,000,000 cells); for a sun
// direction a ray runs from every cell of a light raster over the DTM towards the sun through the grid (a 3D
// digital differential analyser). Opaque voxels give light 0 or 1; porous voxels give exp(-extinction * d)
// for a distance d in metres through occupied cells. Voxels and DTM must share the same local coordinates.
// Not thread-safe: one thread at a time; compute does not change the object.
class TAV_PCD_ALGORITHM_EXPORT CanopyShadow {
public:
    struct Options {
        double azimuth = 135.0;  // sun azimuth in degrees, 0 = north (+y), 90 = east (+x)
        double elevation = 45.0; // sun elevation above the horizon in degrees
        double resolution = 0.5; // cell size of the light raster in metres
        int model = 0;           // 0 opaque voxels, any other value porous voxels
        double extinction = 0.5; // decay per metre of occupied cells in the porous model
    };

    struct Report {
        std::size_t cells = 0;        // light cells over a DTM height, computed
        std::size_t shaded_cells = 0; // of those, cells with light below 1
        float mean_light = 0.0f;      // mean light over the computed cells
    };

    // Rebuilds the occupancy grid from voxels of side voxel_size (metres). A cell is occupied when its centre
    // lies inside a voxel cube (closed); on a coarsened grid a voxel that holds no cell centre occupies the
    // cell of its own centre. No voxels, or a voxel size that is not a positive finite number, leave the grid
    // empty; voxels whose centre is not finite are ignored.
    void set_voxels(const std::vector<PointCloudVoxelizer::Voxel> &voxels, float voxel_size);

    // Empties the occupancy grid.
    void clear();

    // Whether the occupancy grid holds voxels (false after construction and after clear).
    bool has_voxels() const { return !occupancy_.empty(); }

    // Fills light with light fractions 0..1 on a raster of options.resolution metres over the DTM's extent
    // (same origin, translation (dtm x, dtm y, 0)), NaN where the DTM has no height; each value is the light
    // reaching 0.05 m above the DTM at the cell centre. Follows the analysis calling form: false with one
    // sentence in error for no voxels, a raster of more than 4,000,000 cells (also a resolution that is not a
    // positive number), or no cell over a DTM height.
    bool compute(const DtmGrid &dtm, const Options &options, DtmGrid &light, Report &report, std::string &error) const;

private:
    float light_at(const Vec<3, float> &point, const Vec<3, float> &sun, const Options &options) const;

    std::vector<unsigned char> occupancy_; // 1 = occupied; index x + nx (y + ny z); empty = no voxels
    Vec<3, float> origin_;                 // minimum corner of the grid
    float cell_size_ = 0.0f;               // metres
    int dims_[3] = {0, 0, 0};              // nx, ny, nz
};

} // namespace tq

#endif
