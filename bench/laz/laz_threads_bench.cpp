// LAS and LAZ loads and saves of the generated 10-million-point format 3 forest tile through
// tq::PointCloudIO, with 1, 2, 4 and 8 threads. The runs are interleaved round by round (every
// thread count and operation once per round), so a change of machine load touches them alike; the
// table gives the best time of each, and every round's LAZ/LAS ratios are printed as well, to show
// how stable they are, with the peak memory of a load. Run bin/bench_laz_threads by hand;
// TAV_LAZ_BENCH_POINTS and TAV_LAZ_BENCH_ROUNDS override the point count and the number of rounds.

#include <bench/support/las_bench_file.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/point_cloud_io.h>
#include <tavmar/util/logging.h>

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

uint64_t setting(const char *name, uint64_t fallback) {
    const char *text = std::getenv(name);
    const unsigned long long value = text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
    return value > 0 ? static_cast<uint64_t>(value) : fallback;
}

std::string temp_file(const std::string &suffix) {
    return (std::filesystem::temp_directory_path() / ("tav_laz_threads_" + std::to_string(getpid()) + suffix))
        .string();
}

double seconds(const std::function<bool()> &run) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) {
        std::fprintf(stderr, "a run failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool load(const std::string &file) {
    const std::unique_ptr<tq::PointCloud> cloud(tq::PointCloudIO::load(file));
    return cloud != nullptr;
}

// A figure of /proc/self/status in bytes ("VmHWM:", "VmRSS:").
std::size_t status_bytes(const char *key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t key_length = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, key_length, key) == 0)
            return static_cast<std::size_t>(std::stoull(line.substr(key_length + 1))) * 1024;
    }
    return 0;
}

// Peak resident memory that one load adds, and the bytes of the cloud's arrays it makes.
std::pair<double, double> load_memory(const std::string &file) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::size_t baseline = status_bytes("VmRSS:");
    const std::unique_ptr<tq::PointCloud> cloud(tq::PointCloudIO::load(file));
    const std::size_t peak = status_bytes("VmHWM:");
    double arrays = 0.0;
    if (cloud) {
        const std::size_t n = cloud->vertices_size();
        // points, colour: 12 bytes; intensity, GPS time: 8; three attributes of 2; one bit deleted
        arrays = static_cast<double>(n) * (12 + 12 + 8 + 8 + 3 * 2) + static_cast<double>(n) / 8;
    }
    return {static_cast<double>(peak - baseline) / 1e6, arrays / 1e6};
}

} // namespace

int main() {
    // warnings and errors only: the loaders' information lines would bury the table
    tq::logging::initialize(false, true, true, false, "", 0);
    const uint64_t points = setting("TAV_LAZ_BENCH_POINTS", 10000000);
    const int rounds = static_cast<int>(setting("TAV_LAZ_BENCH_ROUNDS", 3));
    const std::vector<int> thread_counts = {1, 2, 4, 8};
    const std::string las = temp_file(".las"), laz = temp_file(".laz");
    const std::string las_out = temp_file("_out.las"), laz_out = temp_file("_out.laz");

    if (!tq::bench::generate_las_file(las, points)) {
        std::fprintf(stderr, "cannot write %s\n", las.c_str());
        return 1;
    }
    const std::unique_ptr<tq::PointCloud> cloud(tq::PointCloudIO::load(las));
    if (!cloud || !tq::PointCloudIO::save(laz, cloud.get())) {
        std::fprintf(stderr, "cannot write %s\n", laz.c_str());
        return 1;
    }
    std::printf("%llu points, LAS %.1f MB, LAZ %.1f MB, %d rounds\n", static_cast<unsigned long long>(points),
                static_cast<double>(std::filesystem::file_size(las)) / 1e6,
                static_cast<double>(std::filesystem::file_size(laz)) / 1e6, rounds);

    const std::vector<std::pair<std::string, std::function<bool()>>> operations = {
        {"LAS load", [&] { return load(las); }},
        {"LAZ load", [&] { return load(laz); }},
        {"LAS save", [&] { return tq::PointCloudIO::save(las_out, cloud.get()); }},
        {"LAZ save", [&] { return tq::PointCloudIO::save(laz_out, cloud.get()); }},
    };
    // best time per operation and thread count; every round's time too
    std::map<std::string, std::map<int, double>> best;
    std::map<std::string, std::map<int, std::vector<double>>> all;
    for (int round = 0; round < rounds; ++round) {
        for (const int threads : thread_counts) {
            omp_set_num_threads(threads);
            for (const auto &operation : operations) {
                const double time = seconds(operation.second);
                all[operation.first][threads].push_back(time);
                double &b = best[operation.first][threads];
                b = b == 0.0 ? time : std::min(b, time);
            }
        }
    }

    std::printf("\n%-10s", "threads");
    for (const int threads : thread_counts)
        std::printf("%10d", threads);
    std::printf("\n");
    for (const auto &operation : operations) {
        std::printf("%-10s", operation.first.c_str());
        for (const int threads : thread_counts)
            std::printf("%9.3fs", best[operation.first][threads]);
        std::printf("\n");
    }
    const auto ratio_line = [&](const char *name, const std::string &top, const std::string &bottom) {
        std::printf("%-10s", name);
        for (const int threads : thread_counts)
            std::printf("%9.2fx", best[top][threads] / best[bottom][threads]);
        std::printf("\n");
    };
    ratio_line("LAZ/LAS ld", "LAZ load", "LAS load");
    ratio_line("LAZ/LAS sv", "LAZ save", "LAS save");
    std::printf("\nspeed-up with 2 threads (best 1-thread time / best 2-thread time):\n");
    for (const auto &operation : operations)
        std::printf("  %-10s %.2fx\n", operation.first.c_str(),
                    best[operation.first][1] / best[operation.first][2]);
    std::printf("\nper round, LAZ/LAS load and save at 8 threads, and 2-thread speed-up of LAZ load:\n");
    for (int round = 0; round < rounds; ++round) {
        const auto at = [&](const char *name, int threads) { return all[name][threads][round]; };
        std::printf("  round %d: load %.2fx  save %.2fx  LAZ load 1->2 threads %.2fx\n", round + 1,
                    at("LAZ load", 8) / at("LAS load", 8), at("LAZ save", 8) / at("LAS save", 8),
                    at("LAZ load", 1) / at("LAZ load", 2));
    }

    std::printf("\npeak memory added by one load with 8 threads, against the cloud's arrays:\n");
    omp_set_num_threads(8);
    for (const auto &file : {std::make_pair("LAS", las), std::make_pair("LAZ", laz)}) {
        const std::pair<double, double> memory = load_memory(file.second);
        std::printf("  %s load: %.1f MB peak for %.1f MB of arrays (%.3fx)\n", file.first, memory.first,
                    memory.second, memory.first / memory.second);
    }

    for (const std::string &file : {las, laz, las_out, laz_out})
        std::remove(file.c_str());
    return 0;
}
