#ifndef PCD_ALGORITHM_ROUTE_PLANNER_H
#define PCD_ALGORITHM_ROUTE_PLANNER_H

#include <pcd_algorithm/export.h>
#include <pcd_algorithm/point_cloud_voxelizer.h>
#include <tavmar/core/types.h>

#include <functional>
#include <vector>

namespace tq {

// A walkable route through waypoints that keeps a clearance from the tree voxels. The voxels standing in the
// walking band are rasterised into a 2D grid of blocked cells (the waypoints' box widened by 25 m, cells of
// max(0.25, sqrt(area / 4,000,000)) metres); waypoints in blocked cells move to the nearest free cell; a
// straight segment that crosses a blocked cell is replaced by an A* detour over the grid, shortened by line
// of sight; every route point is then set on the ground. Lengths in metres, local coordinates throughout.
class TAV_PCD_ALGORITHM_EXPORT RoutePlanner {
public:
    struct Options {
        double eye_height = 0.0; // walker's eyes above the ground; voxels whose bottom is higher than
                                 // ground + eye_height + clearance do not block
        double clearance = 0.0;  // kept from the voxels: each blocking footprint widens by it on every side
    };

    struct Report {
        int detours = 0;          // blocked segments replaced by a detour
        int blocked_segments = 0; // blocked segments with no way around, kept straight
        int moved_points = 0;     // waypoints that lay in a blocked cell
    };

    // The route through the waypoints in order, every point at z = ground_height(x, y) (the eye height is not
    // added). A voxel blocks when its cube (side voxel_size) reaches into the band from ground_height at its
    // centre up to eye_height + clearance above it; its footprint widened by clearance marks the cells whose
    // column and row lie between those of its widened edges, both included. A waypoint in a blocked cell
    // moves to the centre of the nearest free cell in breadth-first order, or stays when no cell is free. A
    // segment without a path around the blocked cells stays straight. Fewer than two waypoints, or waypoints
    // with an x or y that is not finite, come back unchanged (z included). The result never has fewer points
    // than the waypoints. Never fails, logs nothing; ground_height must hold a callable target. Allocates a
    // grid of about 4,000,000 cells at most; may run on any thread.
    static std::vector<Vec<3, float>> plan(const std::vector<Vec<3, float>> &waypoints,
                                           const std::vector<PointCloudVoxelizer::Voxel> &voxels, float voxel_size,
                                           const std::function<float(float, float)> &ground_height,
                                           const Options &options, Report &report);
};

} // namespace tq

#endif
