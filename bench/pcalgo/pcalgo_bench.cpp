// Point-cloud normals (k = 16) of 1 and 10 million points, and DBSCAN of 1 million points, once with
// core points (eps 0.3 m, min_pts 10) and once as Euclidean clustering (min_pts 1: every point is a
// core point, so the clusters are the groups joined by steps shorter than eps).
//
// The clouds are LiDAR-like: a wavy terrain surface of 100 points per square metre with 5 cm of noise.
// Peak resident memory is reported as the counter peak_rss_MB (of the whole process so far).
//   bench_pcalgo [--benchmark_filter=Normals/10000000]

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <tavmar/algorithm/clustering/clustering_dbscan.h>
#include <tavmar/algorithm/point_cloud_normals.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/util/logging.h>

namespace {

using Point = tq::Vec<3, float>;

constexpr float points_per_square_metre = 100.0f;

// A terrain of `count` points on a square of the density above.
std::shared_ptr<tq::PointCloud> terrain_cloud(std::size_t count, std::uint32_t seed) {
    const float side = std::sqrt(static_cast<float>(count) / points_per_square_metre);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coord(0.0f, side);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    auto cloud = std::make_shared<tq::PointCloud>();
    cloud->resize(static_cast<unsigned int>(count));
    for (Point &p : cloud->points()) {
        const float x = coord(rng);
        const float y = coord(rng);
        p = Point(x, y, 2.0f * std::sin(0.05f * x) * std::cos(0.07f * y) + noise(rng));
    }
    return cloud;
}

// One cloud at a time: the 10-million cloud with its normals takes about 250 MB.
std::shared_ptr<tq::PointCloud> cloud(std::size_t count) {
    static std::size_t cached_count = 0;
    static std::shared_ptr<tq::PointCloud> cached;
    if (cached_count != count) {
        cached.reset();
        cached = terrain_cloud(count, 20261217u);
        cached_count = count;
    }
    return cached;
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void quiet_log() {
    el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
}

void BM_Normals(benchmark::State &state) {
    quiet_log();
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    std::shared_ptr<tq::PointCloud> points = cloud(count);
    for (auto _ : state) {
        const bool ok = tq::PointCloudNormals::estimate(points.get(), 16, false);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(count));
    state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_Normals)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_Dbscan(benchmark::State &state) {
    quiet_log();
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const int min_pts = static_cast<int>(state.range(1));
    std::shared_ptr<tq::PointCloud> points = cloud(count);
    int clusters = 0;
    for (auto _ : state) {
        // A fresh object per run: a run labels only points not yet visited.
        tq::ClusteringDbscan dbscan(points);
        dbscan.dbscan(0.3, min_pts);
        state.PauseTiming();
        clusters = 0;
        for (const tq::ClusteringDbscan::DbscanPt &pt : dbscan.get_dbscan_points())
            clusters = std::max(clusters, pt.label);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(count));
    state.counters["clusters"] = clusters;
    state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_Dbscan)
    ->ArgNames({"points", "min_pts"})
    ->Args({1000000, 10})
    ->Args({1000000, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
