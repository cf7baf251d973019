// Run one benchmark per process (--benchmark_filter) so that peak_rss_mb belongs to that benchmark alone.
#include <sys/resource.h>

#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include <tavmar/core/octree.h>
#include <tavmar/core/point_cloud.h>

namespace {

constexpr int kPoints = 10000000;

// The kernel's high-water mark for the process, which never falls again; Linux reports ru_maxrss
// in kilobytes, hence the division by 1024.
double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Uniform points in a 100 m x 100 m x 30 m plot, with an intensity and a classification per point.
std::unique_ptr<tq::PointCloud> make_cloud(int n) {
    auto cloud = std::make_unique<tq::PointCloud>();
    auto intensity = cloud->add_vertex_property<double>("v:intensity");
    auto classification = cloud->add_vertex_property<unsigned short>("v:classification");
    // The fixed seed gives the same cloud on each run of the same build.
    std::mt19937 rng(12345u);
    std::uniform_real_distribution<float> xy(0.0f, 100.0f), z(0.0f, 30.0f);
    for (int i = 0; i < n; ++i) {
        const tq::PointCloud::Vertex v = cloud->add_vertex(tq::Vec3f(xy(rng), xy(rng), z(rng)));
        intensity[v] = static_cast<double>(i % 4096);
        // Indices divisible by 3 get class 2 and the rest class 3, so 3,333,334 of 10 million
        // points are class 2.
        classification[v] = static_cast<unsigned short>(i % 3 == 0 ? 2 : 3);
    }
    return cloud;
}

void BM_PointCloudAddVertex(benchmark::State &state) {
    for (auto _ : state) {
        // The cloud dies at the end of the body, so the time covers random numbers, property
        // writes and freeing as well as add_vertex.
        std::unique_ptr<tq::PointCloud> cloud = make_cloud(static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(cloud->points().data());
    }
    state.counters["points"] = static_cast<double>(state.range(0));
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_PointCloudAddVertex)->Arg(kPoints)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OctreeDepth8(benchmark::State &state) {
    const std::unique_ptr<tq::PointCloud> cloud = make_cloud(static_cast<int>(state.range(0)));
    // Read once the cloud exists, so peak_rss_mb minus cloud_rss_mb is how far the octree pushed
    // the peak up.
    const double rss_before = peak_rss_mb();
    std::unique_ptr<tq::Octree> built; // torn down after the timed loop
    for (auto _ : state) {
        auto octree = std::make_unique<tq::Octree>();
        octree->initializePoints(cloud.get());
        octree->setParameters(0.0f, 8, 0);
        octree->m_checkLinearity = false;
        octree->initializeRootNode();
        // Root node and bound are read here, so the root has to be set up first.
        octree->buildOctreeDF(octree->m_root, octree->m_root->bound, 0);
        // With one iteration built is still empty here, so no old tree is freed on the clock; more
        // iterations would add that cost.
        built = std::move(octree);
    }
    state.counters["peak_rss_mb"] = peak_rss_mb();
    state.counters["leaves"] = static_cast<double>(built->getLeafNodeProperty());
    state.counters["cloud_rss_mb"] = rss_before;
}
BENCHMARK(BM_OctreeDepth8)->Arg(kPoints)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
