// Run one benchmark per process (--benchmark_filter) so that peak_rss_mb belongs to that benchmark alone.
// The input files are written to the system temp folder first (not timed) and removed afterwards.
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/point_cloud_io_ply.h>
#include <tavmar/fileio/point_cloud_io_xyz.h>
#include <tavmar/fileio/translator.h>

namespace {

// Each benchmark receives this through Arg and reads it back as state.range(0), so the header
// counts, loops and counters below follow one value.
constexpr int kPoints = 10000000;

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB, so dividing by 1024 gives MiB. The figure is a high-water
    // mark that never falls while the process lives, so a reading also contains the peak of
    // whatever ran before it.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string temp_file(const std::string &name) {
    return (std::filesystem::temp_directory_path() / ("tav_bench_" + name)).string();
}

// Uniform points in a 100 m x 100 m x 30 m plot with unit normals and colours.
std::unique_ptr<tq::PointCloud> make_cloud(int n) {
    auto cloud = std::make_unique<tq::PointCloud>();
    cloud->resize(static_cast<unsigned int>(n));
    auto normal = cloud->add_vertex_property<tq::Vec3f>("v:normal");
    auto color = cloud->add_vertex_property<tq::Vec3f>("v:color");
    // The fixed seed gives the same cloud on each run with the same standard library, which keeps
    // file contents and timings comparable.
    std::mt19937 rng(12345u);
    std::uniform_real_distribution<float> xy(0.0f, 100.0f), z(0.0f, 30.0f), unit(0.0f, 1.0f);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        cloud->points()[i] = tq::Vec3f(xy(rng), xy(rng), z(rng));
        // The z component is 1 before normalising and x and y lie within half a unit of zero, so
        // the vector can never have zero length.
        normal[i] = tq::normalize(tq::Vec3f(unit(rng) - 0.5f, unit(rng) - 0.5f, 1.0f));
        color[i] = tq::Vec3f(unit(rng), unit(rng), unit(rng));
    }
    return cloud;
}

void BM_SavePlyBinary(benchmark::State &state) {
    // Built before the timed loop, so generating the points costs no measured time. The cloud is
    // still in memory when the peak is read, so peak_rss_mb here covers the cloud as well as the
    // save.
    const std::unique_ptr<tq::PointCloud> cloud = make_cloud(static_cast<int>(state.range(0)));
    const std::string file = temp_file("save.ply");
    for (auto _ : state)
        benchmark::DoNotOptimize(tq::io::save_ply(file, cloud.get(), true));
    state.counters["points"] = static_cast<double>(state.range(0));
    // The size has to be taken before the file is removed below, because file_size throws when the
    // path does not exist.
    state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
    state.counters["peak_rss_mb"] = peak_rss_mb();
    std::remove(file.c_str());
}
BENCHMARK(BM_SavePlyBinary)->Arg(kPoints)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadPlyBinary(benchmark::State &state) {
    const std::string file = temp_file("load.ply");
    {
        // Written record by record, so the load's peak memory is its own.
        std::FILE *out = std::fopen(file.c_str(), "wb");
        // The vertex count must equal the number of records the loop below writes, and the
        // property order must match the order of the fwrite calls, since a binary PLY has no other
        // description of its layout.
        std::fprintf(out, "ply\nformat binary_little_endian 1.0\nelement vertex %d\n",
                     static_cast<int>(state.range(0)));
        for (const char *name : {"x", "y", "z", "nx", "ny", "nz"})
            std::fprintf(out, "property float %s\n", name);
        std::fprintf(out, "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n");
        std::mt19937 rng(12345u);
        std::uniform_real_distribution<float> xy(0.0f, 100.0f);
        for (int i = 0; i < state.range(0); ++i) {
            // Braces evaluate left to right, so the three draws land in x, y, z order. The
            // constant normal has unit length: 0.36 + 0.64 = 1.
            const float values[6] = {xy(rng), xy(rng), xy(rng), 0.0f, 0.6f, 0.8f};
            // The cast keeps the low eight bits, so red cycles through 0 to 255; point 300 gets
            // 44.
            const unsigned char rgb[3] = {static_cast<unsigned char>(i), 128, 255};
            // The floats go out in the host's byte order, so the little-endian header requires a
            // little-endian host. With the colour bytes a record takes 6 * 4 + 3 = 27 bytes, or
            // 270 MB for 10 million points.
            std::fwrite(values, sizeof(float), 6, out);
            std::fwrite(rgb, 1, 3, out);
        }
        // Closing flushes the buffered tail; the load must not start before that.
        std::fclose(out);
    }
    // Taken after the file is written and before the load, so peak_rss_mb minus this value is how
    // far the load raised the peak.
    const double rss_before = peak_rss_mb();
    // The translator is one shared instance, so the mode stays set for whatever loads after this
    // in the process.
    tq::Translator::instance()->mode = tq::Translator::FIRST_VERTEX;
    for (auto _ : state) {
        // Declared inside the loop, so releasing the cloud is part of the measured time.
        tq::PointCloud cloud;
        benchmark::DoNotOptimize(tq::io::load_ply(file, &cloud));
    }
    state.counters["points"] = static_cast<double>(state.range(0));
    state.counters["peak_rss_mb"] = peak_rss_mb();
    state.counters["peak_rss_before_mb"] = rss_before;
    std::remove(file.c_str());
}
BENCHMARK(BM_LoadPlyBinary)->Arg(kPoints)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadXyz(benchmark::State &state) {
    const std::string file = temp_file("load.xyz");
    {
        std::FILE *out = std::fopen(file.c_str(), "wb");
        std::mt19937 rng(12345u);
        // Survey-sized coordinates: y ends up near 5270000, where neighbouring floats are 0.5
        // apart, so the three decimals in the file survive only if the values are handled in
        // double before being shifted.
        std::uniform_real_distribution<double> xy(270000.0, 270100.0), z(780.0, 830.0);
        for (int i = 0; i < state.range(0); ++i)
            std::fprintf(out, "%.3f %.3f %.3f\n", xy(rng), xy(rng) + 5000000.0, z(rng));
        std::fclose(out);
    }
    const double rss_before = peak_rss_mb();
    tq::Translator::instance()->mode = tq::Translator::FIRST_VERTEX;
    for (auto _ : state) {
        tq::PointCloud cloud;
        benchmark::DoNotOptimize(tq::io::load_xyz(file, &cloud));
    }
    state.counters["lines"] = static_cast<double>(state.range(0));
    state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
    state.counters["peak_rss_mb"] = peak_rss_mb();
    state.counters["peak_rss_before_mb"] = rss_before;
    std::remove(file.c_str());
}
BENCHMARK(BM_LoadXyz)->Arg(kPoints)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
