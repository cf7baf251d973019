// Canopy shadow, route planner and tree wind on the generated forest (about 16,000 trees over 1 km x 1 km,
// voxelised at level 6 as the application does by default): time and memory of each stage. The forest, its
// DTM (the analytic terrain on 1 m cells) and its voxels are made once per process; before each stage the
// peak resident size is reset (/proc/self/clear_refs), so peak_mb is the stage's own peak.
#include <bench/support/forest_generator.h>
#include <pcd_algorithm/canopy_shadow.h>
#include <pcd_algorithm/point_cloud_voxelizer.h>
#include <pcd_algorithm/route_planner.h>
#include <pcd_algorithm/tree_wind.h>

#include <malloc.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using Voxel = tq::PointCloudVoxelizer::Voxel;

double status_mb(const std::string &key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return 0.0;
}

void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Scene {
    tq::DtmGrid dtm;
    std::vector<Voxel> voxels;
    tq::PointCloudVoxelizer::Report voxel_report;
    tq::CanopyShadow shadow;
};

// The analytic terrain on 1 m cells, as a DTM generator would give it.
tq::DtmGrid terrain_dtm(const tq::Vec<3, double> &translation, double size) {
    tq::DtmGrid dtm;
    dtm.translation = translation;
    dtm.cols = dtm.rows = static_cast<int>(size);
    dtm.origin_x = translation.x;
    dtm.origin_y = translation.y;
    dtm.heights.resize(static_cast<std::size_t>(dtm.cols) * dtm.rows);
    for (int r = 0; r < dtm.rows; ++r)
        for (int c = 0; c < dtm.cols; ++c)
            dtm.heights[c + static_cast<std::size_t>(r) * dtm.cols] =
                static_cast<float>(tq::bench::forest_ground_height(c + 0.5, r + 0.5));
    return dtm;
}

Scene &scene() {
    static Scene made = [] {
        Scene s;
        const tq::bench::ForestOptions options;
        const auto cloud = tq::bench::generate_forest(options);
        s.dtm = terrain_dtm(options.translation, options.size);
        std::string error;
        if (!tq::PointCloudVoxelizer::voxelize(cloud.get(), tq::PointCloudVoxelizer::Options(), s.voxels,
                                               s.voxel_report, error))
            std::fprintf(stderr, "voxelize: %s\n", error.c_str());
        s.shadow.set_voxels(s.voxels, static_cast<float>(s.voxel_report.voxel_size));
        return s;
    }();
    return made;
}

template <class Stage> void run_stage(benchmark::State &state, Stage stage) {
    Scene &s = scene();
    malloc_trim(0);
    const double base_mb = status_mb("VmRSS:");
    reset_peak();
    for (auto _ : state)
        stage(s);
    state.counters["peak_mb"] = status_mb("VmHWM:");
    state.counters["extra_mb"] = status_mb("VmHWM:") - base_mb;
}

void BM_ShadowSetVoxels(benchmark::State &state) {
    run_stage(state, [&](Scene &s) {
        tq::CanopyShadow shadow;
        shadow.set_voxels(s.voxels, static_cast<float>(s.voxel_report.voxel_size));
        benchmark::DoNotOptimize(shadow);
    });
    state.counters["voxels"] = static_cast<double>(scene().voxels.size());
    state.counters["voxel_size"] = scene().voxel_report.voxel_size;
}
BENCHMARK(BM_ShadowSetVoxels)->Unit(benchmark::kMillisecond)->Iterations(1);

// Args: sun elevation in degrees, model (0 opaque, 1 porous). Light raster 0.5 m: 2000 x 2000 cells.
void BM_ShadowCompute(benchmark::State &state) {
    tq::CanopyShadow::Report report;
    run_stage(state, [&](Scene &s) {
        tq::CanopyShadow::Options options;
        options.elevation = static_cast<double>(state.range(0));
        options.model = static_cast<int>(state.range(1));
        tq::DtmGrid light;
        std::string error;
        if (!s.shadow.compute(s.dtm, options, light, report, error))
            state.SkipWithError(error.c_str());
    });
    state.counters["cells"] = static_cast<double>(report.cells);
    state.counters["shaded_pct"] = report.cells ? 100.0 * report.shaded_cells / report.cells : 0.0;
    state.counters["mean_light"] = report.mean_light;
}
BENCHMARK(BM_ShadowCompute)
    ->Args({10, 0})
    ->Args({45, 0})
    ->Args({90, 0})
    ->Args({10, 1})
    ->Args({45, 1})
    ->Args({90, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

float ground(float x, float y) {
    return static_cast<float>(tq::bench::forest_ground_height(x, y));
}

// Plans as the application's roamer does: clearance 0.5 m, halved while segments stay blocked and the
// clearance before halving is at least 0.05 m.
std::vector<tq::Vec<3, float>> roam(const std::vector<tq::Vec<3, float>> &waypoints, const std::vector<Voxel> &voxels,
                                    float voxel_size, tq::RoutePlanner::Report &report, int &plans) {
    tq::RoutePlanner::Options options;
    options.eye_height = 1.7;
    options.clearance = 0.5;
    plans = 0;
    for (;;) {
        ++plans;
        auto route = tq::RoutePlanner::plan(waypoints, voxels, voxel_size, ground, options, report);
        if (report.blocked_segments == 0 || options.clearance < 0.05)
            return route;
        options.clearance /= 2;
    }
}

void publish_route(benchmark::State &state, const std::vector<tq::Vec<3, float>> &route,
                   const tq::RoutePlanner::Report &report, int plans) {
    double length = 0.0;
    for (std::size_t i = 1; i < route.size(); ++i)
        length += std::hypot(route[i].x - route[i - 1].x, route[i].y - route[i - 1].y);
    state.counters["route_points"] = static_cast<double>(route.size());
    state.counters["length_m"] = length;
    state.counters["detours"] = report.detours;
    state.counters["blocked"] = report.blocked_segments;
    state.counters["moved"] = report.moved_points;
    state.counters["plans"] = plans;
}

// Arg 0: two waypoints 1 km apart along x; 1: the same line with a waypoint every 100 m; 2: the plot's
// diagonal (1.41 km) in two waypoints.
void BM_Route1km(benchmark::State &state) {
    std::vector<tq::Vec<3, float>> waypoints;
    if (state.range(0) == 0)
        waypoints = {{0.0f, 500.0f, 0.0f}, {1000.0f, 500.0f, 0.0f}};
    else if (state.range(0) == 1)
        for (int i = 0; i <= 10; ++i)
            waypoints.push_back({100.0f * i, 500.0f + (i % 2 ? 7.0f : -7.0f), 0.0f});
    else
        waypoints = {{1.0f, 1.0f, 0.0f}, {999.0f, 999.0f, 0.0f}};
    std::vector<tq::Vec<3, float>> route;
    tq::RoutePlanner::Report report;
    int plans = 0;
    run_stage(state, [&](Scene &s) {
        route = roam(waypoints, s.voxels, static_cast<float>(s.voxel_report.voxel_size), report, plans);
    });
    publish_route(state, route, report, plans);
}
BENCHMARK(BM_Route1km)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

// The goal of the 1 km line enclosed by a ring of trunk voxels: no way around at any clearance, so the
// roamer plans five times; each plan must not flood the grid.
void BM_Route1kmGoalEnclosed(benchmark::State &state) {
    std::vector<Voxel> voxels = scene().voxels;
    const float size = static_cast<float>(scene().voxel_report.voxel_size);
    const float gx = 1000.0f, gy = 500.0f;
    for (float a = 0.0f; a < 6.2832f; a += 0.02f) {
        Voxel voxel;
        const float x = gx + 4.0f * std::cos(a), y = gy + 4.0f * std::sin(a);
        voxel.center = tq::Vec<3, float>(x, y, ground(x, y) + size / 2);
        voxels.push_back(voxel);
    }
    const std::vector<tq::Vec<3, float>> waypoints = {{0.0f, 500.0f, 0.0f}, {gx, gy, 0.0f}};
    std::vector<tq::Vec<3, float>> route;
    tq::RoutePlanner::Report report;
    int plans = 0;
    run_stage(state, [&](Scene &) { route = roam(waypoints, voxels, size, report, plans); });
    publish_route(state, route, report, plans);
}
BENCHMARK(BM_Route1kmGoalEnclosed)->Unit(benchmark::kMillisecond)->Iterations(1);

std::vector<tq::PointCloudVoxelizer::TreeInfo> tree_infos() {
    return scene().voxel_report.tree_info;
}

void BM_WindSetTrees(benchmark::State &state) {
    const auto infos = tree_infos();
    run_stage(state, [&](Scene &) {
        tq::TreeWind wind;
        wind.set_trees(infos);
        benchmark::DoNotOptimize(wind.trees.data());
    });
    state.counters["trees"] = static_cast<double>(infos.size());
}
BENCHMARK(BM_WindSetTrees)->Unit(benchmark::kMillisecond)->Iterations(1);

// One 0.1 s timer tick (12 sub-steps) in steady wind with a gust front alive.
void BM_WindTick(benchmark::State &state) {
    tq::TreeWind wind;
    wind.set_trees(tree_infos());
    wind.set_continuous(true);
    wind.start_gust();
    for (auto _ : state)
        wind.step(0.1);
    state.counters["trees"] = static_cast<double>(wind.trees.size());
    state.counters["max_lean_m"] = wind.max_lean();
}
BENCHMARK(BM_WindTick)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
