#ifndef BENCH_SUPPORT_FOREST_GENERATOR_H
#define BENCH_SUPPORT_FOREST_GENERATOR_H

#include <tavmar/core/point_cloud.h>

#include <cstddef>
#include <memory>

namespace tq {
namespace bench {

// A synthetic classified forest plot for benchmarks, built in memory.
struct ForestOptions {
    double size = 1000.0;                                // side of the square plot, metres (local x, y from 0)
    int trees = 16000;                                   // placed on a jittered grid
    std::size_t tree_points = 6500000;                   // about, over all trees
    std::size_t ground_points = 3500000;                 // exactly
    unsigned seed = 20261217u;                           // std::mt19937
    Vec<3, double> translation{155000.0, 463000.0, 0.0}; // model property "translation" (absolute offset)
};

// Local terrain height in metres at local x, y: gently hilly (a few tens of metres over a kilometre).
double forest_ground_height(double x, double y);

// Ground points (classification 2, brown) on forest_ground_height with 5 cm noise, and trees
// (classification 3) of one exact, unique colour each (channels multiples of 1/255): a trunk up to the crown
// base and a conical crown above it, 10 to 35 m high. Points come in 10 m strips along x, shuffled within a
// strip, as a scan interleaves trees. Properties: "v:classification" (unsigned short), "v:color" (Vec3f)
// and the model property "translation".
std::unique_ptr<PointCloud> generate_forest(const ForestOptions &options = ForestOptions());

} // namespace bench
} // namespace tq

#endif
