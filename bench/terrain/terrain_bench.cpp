/*
 * Runs the terrain filters of the shared test cases over one generated forest and prints a row for
 * each. The generator's "v:classification" is the reference; a run leaves its verdict in
 * "v:terrain", which is compared point by point. Cloud and filter object are shared by the runs,
 * so the loop clears the old result and sets the threshold again before the clock starts.
 */
#include <bench/support/forest_generator.h>
#include <tavmar/algorithm/point_cloud_terrain_filter.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/util/stop_watch.h>
#include <tests/common/terrain_filter_cases.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

int main() {
    // Half the default's points on half its area: the same density as the 10-million-point forest.
    tq::bench::ForestOptions options;
    // Area goes with the square of the side, so half the area needs a side of about 707.1 m.
    options.size = 1000.0 / std::sqrt(2.0);
    options.trees /= 2;
    options.tree_points /= 2;
    options.ground_points /= 2;
    tq::StopWatch watch;
    std::unique_ptr<tq::PointCloud> forest = tq::bench::generate_forest(options);
    const auto classification = forest->get_vertex_property<unsigned short>("v:classification");
    std::printf("forest: %u points (%zu ground) over %.0f x %.0f m, seed %u, generated in %s\n", forest->n_vertices(),
                options.ground_points, options.size, options.size, options.seed, watch.time_string().c_str());

    tq::Filter filter(forest.get());
    std::printf("%-30s %10s %12s %13s %10s\n", "filter", "seconds", "ground kept", "trees marked", "agreement");
    for (const tav_test::TerrainFilterRun &run : tav_test::terrain_filter_runs(tav_test::TerrainDensity::dense)) {
        tq::PointCloud &cloud = *filter.pointCloud();
        // Without this, codes left by the previous filter could be counted for this one.
        cloud.remove_vertex_property("v:terrain");
        filter.setHeightThreshold(0.3);
        watch.restart();
        run.run(filter);
        const double seconds = watch.elapsed_seconds(3);
        const auto codes = cloud.get_vertex_property<unsigned short>("v:terrain");
        double ground = 0.0, ground_kept = 0.0, trees = 0.0, trees_marked = 0.0;
        for (std::size_t i = 0; i < cloud.points().size(); ++i) {
            // Code 0 counts as ground and any other code as marked.
            const bool kept = codes[i] == 0;
            if (classification[i] == 2) {
                ground += 1.0;
                ground_kept += kept ? 1.0 : 0.0;
            } else {
                trees += 1.0;
                trees_marked += kept ? 0.0 : 1.0;
            }
        }
        // Agreement weighs points, not classes: 0.9 of 35 ground points and 0.8 of 65 tree points
        // give (31.5 + 52) / 100 = 0.835.
        std::printf("%-30s %10.3f %12.3f %13.3f %10.3f\n", run.name.c_str(), seconds, ground_kept / ground,
                    trees_marked / trees, (ground_kept + trees_marked) / (ground + trees));
        std::fflush(stdout);
    }
    return 0;
}
