#ifndef PCD_ALGORITHM_TREE_HEIGHT_H
#define PCD_ALGORITHM_TREE_HEIGHT_H

#include <pcd_algorithm/dtm_grid.h>
#include <pcd_algorithm/export.h>
#include <tavmar/core/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tq {

class PointCloud;

// The height of every tree (PointCloudVoxelizer::tree_points) above the DTM: its highest point (the first
// in cloud order among equally high ones) less the DTM's bilinear height under it. Trees whose top lies over
// a DTM cell without data are left out; a top beyond the DTM's border uses the border cells. The cloud and
// the DTM must share their translation. Metres, local coordinates. Single-threaded.
class TAV_PCD_ALGORITHM_EXPORT TreeHeight {
public:
    struct Tree {
        Vec<3, float> color;
        Vec<3, float> top;   // the highest point, local coordinates
        float ground = 0.0f; // dtm.height_at(top.x, top.y)
        float height = 0.0f; // top.z - ground; negative for a top below the terrain
    };

    struct Report {
        std::uint64_t above_holes = 0; // trees left out: no DTM height under their top
        float min_height = 0.0f;       // over the trees measured
        float max_height = 0.0f;
        float mean_height = 0.0f;
    };

    // trees is cleared first and then holds the measured trees in ascending colour-key order.
    static bool compute(const PointCloud *cloud, const DtmGrid &dtm, std::vector<Tree> &trees, Report &report,
                        std::string &error);
};

} // namespace tq

#endif
