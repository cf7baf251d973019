// LAS and LAZ loads and saves of the generated 10-million-point format 3 forest tile through
// tq::PointCloudIO, with 1, 2, 4 and 8 threads. The runs are interleaved round by round (every
// thread count and operation once per round), so a change of machine load touches them alike; the
// table gives the best time of each, and every round's LAZ/LAS ratios are printed as well, to show
// how stable they are. Run bin/bench_laz_threads by hand; TAV_LAZ_BENCH_POINTS and
// TAV_LAZ_BENCH_ROUNDS override the point count and the number of rounds.

#include <bench/support/las_bench_file.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/point_cloud_io.h>
#include <tavmar/util/logging.h>

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

    for (const std::string &file : {las, laz, las_out, laz_out})
        std::remove(file.c_str());
    return 0;
}
