#ifndef PCD_ALGORITHM_TREE_WIND_H
#define PCD_ALGORITHM_TREE_WIND_H

#include <pcd_algorithm/export.h>
#include <pcd_algorithm/point_cloud_voxelizer.h>
#include <tavmar/core/types.h>

#include <random>
#include <vector>

namespace tq {

// The sway of trees in wind: every tree is a damped spring (damping ratio 0.12) whose top leans downwind
// towards min(0.4, lean * (w / 20)^2) * height for a wind speed w at the tree. The wind is a steady wind plus
// gust fronts that travel downwind as Gaussian pulses; trees in the lee of upwind trees get a reduced
// exposure. Integrated by semi-implicit Euler in sub-steps of 1/120 s. Lengths in metres, speeds in m/s,
// times in seconds, directions in degrees (0 = wind from north, +y; 90 = from east, +x). The random source is
// std::mt19937 seeded with 7; it advances by two draws per tree in set_trees and two per random gust, so runs
// repeat exactly. Not thread-safe: one thread at a time.
class TAV_PCD_ALGORITHM_EXPORT TreeWind {
public:
    struct Options {
        double direction = 270.0; // where the wind comes from, degrees
        double speed = 10.0;      // steady wind speed
        double gust_speed = 20.0; // peak speed a gust adds
        double gust_width = 20.0; // width of a gust pulse along the wind
        double lean = 0.1;        // lean of a tree top at 20 m/s, as a fraction of the tree height
        bool shelter = true;      // reduce the exposure of trees in the lee of others
    };

    struct Tree {
        PointCloudVoxelizer::TreeInfo info;
        double frequency = 0.0; // natural sway frequency, Hz
        double exposure = 1.0;  // 0.5 .. 1, factor on the wind speed at this tree
        double lean_x = 0.0;    // horizontal displacement of the tree top
        double lean_y = 0.0;
        double velocity_x = 0.0; // its rate of change
        double velocity_y = 0.0;
    };

    Options options;
    std::vector<Tree> trees;
    std::vector<Vec<3, float>> leans; // per tree (lean_x, lean_y, height)
    std::vector<Vec<3, float>> flow;  // per-tree air velocity; used only with exactly one entry per tree
    std::vector<double> fronts;       // along-wind positions of the live gust fronts
    double along_min = 0.0;           // along-wind extent of the trees
    double along_max = 0.0;
    double next_gust = 0.0;  // seconds until the next random gust while the steady wind is on
    bool continuous = false; // steady wind on
    std::mt19937 rng{7};

    // One tree per record, in order, with a random frequency clamp(8 / max(1, height), 0.15, 1) * [0.9, 1.1)
    // and at rest; clears the fronts and recomputes exposures and leans.
    void set_trees(const std::vector<PointCloudVoxelizer::TreeInfo> &infos);
    // Copies the options and recomputes the exposures; takes effect from the next sub-step.
    void set_options(const Options &new_options);
    // Steady wind on or off; with it on, the first random gust starts at the next sub-step.
    void set_continuous(bool on);
    // Starts one gust front upwind of all trees; nothing without trees.
    void start_gust();
    // Advances by seconds in max(1, ceil(seconds * 120)) equal sub-steps, then rewrites leans. A time that
    // is negative or not a number counts as 0; more than 60 s counts as 60 s.
    void step(double seconds);
    // Wind off, fronts cleared, every tree at rest; frequencies, exposures and next_gust stay.
    void reset();
    // True while the steady wind is on, a front is alive, or any lean or velocity component exceeds 0.002.
    bool is_active() const;
    // The largest horizontal lean of a tree top; 0 without trees.
    double max_lean() const;

private:
    // Steady wind plus every gust front at the along-wind coordinate of the tree, times its exposure.
    double speed_at(const Tree &tree, double along) const;
    void integrate(double dt);
    void start_front();
    void update_exposure();
    void update_leans();
};

} // namespace tq

#endif
