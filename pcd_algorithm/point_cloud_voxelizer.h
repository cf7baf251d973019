#ifndef PCD_ALGORITHM_POINT_CLOUD_VOXELIZER_H
#define PCD_ALGORITHM_POINT_CLOUD_VOXELIZER_H

#include <pcd_algorithm/export.h>
#include <tavmar/core/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tq {

class PointCloud;

// Cubic voxels of one common size over the trees of a classified point cloud. A tree is the set of points of
// classification 3 ("v:classification", unsigned short) that share one colour ("v:color", Vec<3,float>), each
// channel rounded to 16 bits. Every tree gets its own octree over a cube whose side c is shared by all trees
// (the largest bounding-box side of any tree, times 1.0001), centred on the tree's bounding box; every
// non-empty cell at depth L becomes a voxel of side c / 2^L. Boxes and cells are laid in absolute coordinates
// (stored + the cloud's "translation") and a point within a few float steps of a dividing plane lies on it,
// so the voxels are the same in whatever frame the cloud is held. Voxel centres and tree records are in the
// cloud's stored (local) coordinates. Single-threaded; no state between calls.
class TAV_PCD_ALGORITHM_EXPORT PointCloudVoxelizer {
public:
    struct Options {
        bool use_level = true;   // take the depth from level; otherwise derive it from voxel_size
        int level = 6;           // octree depth, clamped to 0..16
        double voxel_size = 1.0; // wanted voxel side in metres when use_level is false; finite and > 0
    };

    struct TreeInfo {
        float x = 0.0f; // centre of the horizontal extent of the tree's voxel cubes
        float y = 0.0f;
        float base = 0.0f;   // lowest z of its voxel cubes
        float height = 0.0f; // highest z minus lowest z of its voxel cubes
        float radius = 0.0f; // half the larger of the x and y extents of its voxel cubes
    };

    struct Report {
        std::size_t points = 0;  // tree points of all trees
        int level = 0;           // octree depth used, 0..16
        double voxel_size = 0.0; // side of every voxel in metres: common cube side / 2^level
        std::size_t trees = 0;
        std::vector<TreeInfo> tree_info; // one per tree, in tree order
    };

    struct Voxel {
        Vec<3, float> center;   // local coordinates
        Vec<3, float> color;    // the colour of its tree
        std::size_t points = 0; // tree points inside the cube
        int tree = 0;           // index into Report::tree_info
    };

    struct TreePoints {
        Vec<3, float> color;               // the colour of the tree's last point in cloud order
        std::vector<Vec<3, float>> points; // local coordinates, in cloud order
    };

    // Voxels ordered by tree, then depth first in octant order (bit 0 x, bit 1 y, bit 2 z; a point on a
    // dividing plane belongs to the lower half). Fails, with voxels empty, when the cloud has no trees, when
    // voxel_size is not a positive number while use_level is false, when the points of every tree coincide
    // (the voxels would have no size) or a coordinate is infinite, and when the voxel list cannot be
    // allocated.
    static bool voxelize(const PointCloud *cloud, const Options &options, std::vector<Voxel> &voxels, Report &report,
                         std::string &error);

    // The trees of the cloud in ascending key order (16-bit red, then green, then blue). Empty for a null
    // cloud, a cloud without class-3 points, or one lacking "v:classification" or "v:color". Deleted points
    // are skipped.
    static std::vector<TreePoints> tree_points(const PointCloud *cloud);
};

} // namespace tq

#endif
