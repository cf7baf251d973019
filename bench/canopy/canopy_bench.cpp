// Canopy products on the generated 10-million-point forest (about 16,000 trees, 3.5 million ground points
// over 1 km x 1 km): time and memory of each stage. The forest is generated once per process; before each
// stage the peak resident size is reset (/proc/self/clear_refs), so peak_mb is the stage's own peak and
// extra_mb what it needed on top of the cloud and the DTM.
#include <bench/support/forest_generator.h>
#include <pcd_algorithm/canopy_projection.h>
#include <pcd_algorithm/chm_generator.h>
#include <pcd_algorithm/point_cloud_voxelizer.h>
#include <pcd_algorithm/tree_height.h>

#include <malloc.h>

#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

namespace {

// A VmRSS or VmHWM line of /proc/self/status, in MB.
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

struct Forest {
    std::unique_ptr<tq::PointCloud> cloud;
    tq::DtmGrid dtm;
};

// The analytic terrain on 1 m cells, as a DTM generator would give it.
tq::DtmGrid terrain_dtm(const tq::PointCloud &cloud, double size) {
    tq::DtmGrid dtm;
    dtm.translation = cloud.get_model_property<tq::Vec<3, double>>("translation")[0];
    dtm.cols = dtm.rows = static_cast<int>(size);
    dtm.origin_x = dtm.translation.x;
    dtm.origin_y = dtm.translation.y;
    dtm.heights.resize(static_cast<std::size_t>(dtm.cols) * dtm.rows);
    for (int r = 0; r < dtm.rows; ++r)
        for (int c = 0; c < dtm.cols; ++c)
            dtm.heights[c + static_cast<std::size_t>(r) * dtm.cols] =
                static_cast<float>(tq::bench::forest_ground_height(c + 0.5, r + 0.5));
    return dtm;
}

const Forest &forest() {
    static const Forest made = [] {
        Forest f;
        const tq::bench::ForestOptions options;
        f.cloud = tq::bench::generate_forest(options);
        f.dtm = terrain_dtm(*f.cloud, options.size);
        return f;
    }();
    return made;
}

// Runs one stage per iteration with the peak reset before it; publishes time, peak and extra memory.
template <class Stage> void run_stage(benchmark::State &state, Stage stage) {
    const Forest &f = forest();
    malloc_trim(0); // hand memory freed by earlier stages back, so that it counts again
    const double base_mb = status_mb("VmRSS:");
    reset_peak();
    for (auto _ : state)
        stage(f);
    state.counters["points"] = static_cast<double>(f.cloud->n_vertices());
    state.counters["peak_mb"] = status_mb("VmHWM:");
    state.counters["extra_mb"] = status_mb("VmHWM:") - base_mb;
}

void BM_GenerateForest(benchmark::State &state) {
    reset_peak();
    std::size_t points = 0;
    for (auto _ : state)
        points = tq::bench::generate_forest()->n_vertices();
    state.counters["points"] = static_cast<double>(points);
    state.counters["peak_mb"] = status_mb("VmHWM:");
}
BENCHMARK(BM_GenerateForest)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TreePoints(benchmark::State &state) {
    run_stage(state, [&](const Forest &f) {
        const auto trees = tq::PointCloudVoxelizer::tree_points(f.cloud.get());
        state.counters["trees"] = static_cast<double>(trees.size());
    });
}
BENCHMARK(BM_TreePoints)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChmHalfMetre(benchmark::State &state) {
    run_stage(state, [&](const Forest &f) {
        tq::ChmGenerator::Options options;
        options.resolution = 0.5;
        tq::DtmGrid chm;
        tq::ChmGenerator::Report report;
        std::string error;
        if (!tq::ChmGenerator::generate(f.cloud.get(), f.dtm, options, chm, report, error))
            state.SkipWithError(error.c_str());
        state.counters["cells"] = static_cast<double>(chm.heights.size());
        state.counters["canopy_points"] = static_cast<double>(report.points);
    });
}
BENCHMARK(BM_ChmHalfMetre)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TreeHeight(benchmark::State &state) {
    run_stage(state, [&](const Forest &f) {
        std::vector<tq::TreeHeight::Tree> trees;
        tq::TreeHeight::Report report;
        std::string error;
        if (!tq::TreeHeight::compute(f.cloud.get(), f.dtm, trees, report, error))
            state.SkipWithError(error.c_str());
        state.counters["trees"] = static_cast<double>(trees.size());
    });
}
BENCHMARK(BM_TreeHeight)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CanopyProjection(benchmark::State &state) {
    run_stage(state, [&](const Forest &f) {
        std::vector<tq::CanopyProjection::Crown> crowns;
        tq::CanopyProjection::Report report;
        std::string error;
        if (!tq::CanopyProjection::compute(f.cloud.get(), crowns, report, error))
            state.SkipWithError(error.c_str());
        state.counters["crowns"] = static_cast<double>(crowns.size());
        state.counters["cover_pct"] = tq::CanopyProjection::cover_percentage(report);
    });
}
BENCHMARK(BM_CanopyProjection)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_VoxelizeLevel6(benchmark::State &state) {
    run_stage(state, [&](const Forest &f) {
        std::vector<tq::PointCloudVoxelizer::Voxel> voxels;
        tq::PointCloudVoxelizer::Report report;
        std::string error;
        if (!tq::PointCloudVoxelizer::voxelize(f.cloud.get(), tq::PointCloudVoxelizer::Options(), voxels, report,
                                               error))
            state.SkipWithError(error.c_str());
        state.counters["voxels"] = static_cast<double>(voxels.size());
        state.counters["voxel_size"] = report.voxel_size;
    });
}
BENCHMARK(BM_VoxelizeLevel6)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
