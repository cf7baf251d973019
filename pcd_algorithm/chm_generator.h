#ifndef PCD_ALGORITHM_CHM_GENERATOR_H
#define PCD_ALGORITHM_CHM_GENERATOR_H

#include <pcd_algorithm/dtm_grid.h>
#include <pcd_algorithm/export.h>

#include <cstdint>
#include <string>

namespace tq {

class PointCloud;

// Canopy height model: a DtmGrid whose values are heights above the DTM in metres. Each cell holds a
// percentile of the heights of the canopy points that fall into it (tree points, classification 3, or all
// points not of classification 2); cells over the terrain without canopy points read 0 m or no data (NaN).
// The grid's cell size is the resolution, its origin snapped to multiples of it in absolute coordinates, and
// its translation (dtm.translation.x, dtm.translation.y, 0), its CRS the DTM's. The cloud and the DTM must share their
// translation (the cloud's model property "translation", absent meaning (0, 0, 0)). Single-threaded.
class TAV_PCD_ALGORITHM_EXPORT ChmGenerator {
public:
    struct Options {
        double resolution = 1.0;   // cell size in metres; finite and > 0
        int source = 0;            // 0: tree points (class 3); otherwise every point not of class 2
        double percentile = 100.0; // 0..100; 100 = highest point of the cell, 0 = lowest
        double min_height = 2.0;   // metres above the DTM; lower points are not canopy
        int empty_cells = 0;       // 0: cells over the terrain without canopy read 0 m; otherwise no data
        int median_filter = 0;     // iterations of the 3 x 3 median filter
    };

    struct Report {
        std::uint64_t points = 0;             // canopy points binned into the raster
        std::uint64_t points_above_holes = 0; // selected points skipped because the DTM has no height there
        std::uint64_t cells = 0;              // cells holding a value after filtering
        std::uint64_t canopy_cells = 0;       // cells of at least min_height
        float max_height = 0.0f;              // over the canopy cells; 0 without any
        float mean_height = 0.0f;
    };

    // The grid has at most 16,000,000 cells. On failure the report holds what was counted so far and chm,
    // once reset, must not be used.
    static bool generate(const PointCloud *cloud, const DtmGrid &dtm, const Options &options, DtmGrid &chm,
                         Report &report, std::string &error);

private:
    // Each pass replaces every valued cell by the median (upper middle for an even count) of the valued
    // cells of its 3 x 3 neighbourhood, read from the previous pass. Nothing for iterations <= 0; stops
    // early after a pass that changed nothing.
    static void median_filter(DtmGrid &grid, int iterations);
};

} // namespace tq

#endif
