/*
 * Benchmarks terrain-grid generation on a synthetic forest cloud and compares it with a bare
 * Delaunay triangulation and with GDAL. The parent builds the cloud once, then runs each group of
 * in-process stages in its own forked child, so that peak memory is reported per group and one
 * group's allocations do not carry over to the next. Children print their own timings. The two
 * figures needed for the closing ratios come back through a shared memory page, which must be
 * mapped before the first fork. The GDAL tools run last as separate programs on files exported
 * from the same ground points.
 */
#include <pcd_algorithm/dtm_export.h>
#include <pcd_algorithm/dtm_finishing.h>
#include <pcd_algorithm/dtm_generator.h>
#include <tavmar/algorithm/delaunay2d.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/tools/kdtree/kdtree_search_nanoflann.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawnp so that the GDAL programs run with this process's environment.
extern char **environ;

namespace {

constexpr std::size_t kPoints = 10000000;
// The first kGround indices of the cloud are ground and the rest vegetation, so this must stay
// below kPoints.
constexpr std::size_t kGround = 3500000;
constexpr double kSide = 1000.0;
constexpr double kResolution = 0.5;
// Kept apart from the coordinates because the points are stored as float: near 463000 neighbouring
// floats are 0.03125 m apart, which would swamp the 5 cm noise. Points stay within 0 to 1000 and
// the offset is added in double on export.
const tq::Vec<3, double> kTranslation(155000.0, 463000.0, 0.0);

// Times written by the child processes and read by the parent: [0] bare triangulation, [1] TIN generate.
double *shared_seconds = nullptr;

// In-process stages are timed in CPU time of the calling thread (the algorithms are single-threaded), which
// a busy shared machine disturbs far less than wall time.
struct CpuClock {
    using time_point = double;
    // The count belongs to the calling thread, so work handed to other threads would not show up
    // here.
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }
};

// The start value must come from CpuClock::now() on the same thread. A forked child has a clock of
// its own, so a start taken in the parent means nothing there.
double seconds_since(double start) {
    return CpuClock::now() - start;
}

// Used for external programs, because the CPU clock of this thread barely advances while it waits
// for them.
double wall_seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The two waves add at most 25 m either way around 40 m, so heights stay between 15 and 65 m.
double terrain(double x, double y) {
    return 20.0 * std::sin(x / 150.0) * std::cos(y / 200.0) + 5.0 * std::sin(x / 37.0 + y / 53.0) + 40.0;
}

// 3.5 million ground points (class 2) on hilly terrain with 5 cm noise, then 6.5 million vegetation points
// (class 3 trees, class 1 low vegetation) up to 35 m above it; seed 42.
std::unique_ptr<tq::PointCloud> make_forest() {
    auto cloud = std::make_unique<tq::PointCloud>();
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> horizontal(0.0, kSide), above(0.3, 35.0), unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.05);
    auto classification = cloud->add_vertex_property<unsigned short>("v:classification", 0);
    for (std::size_t i = 0; i < kPoints; ++i) {
        const double x = horizontal(random), y = horizontal(random);
        const bool ground = i < kGround;
        const double z = terrain(x, y) + (ground ? noise(random) : above(random));
        const auto v =
            cloud->add_vertex(tq::Vec<3, float>(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
        // The class draw happens for vegetation only, about 80% class 3 and 20% class 1. All
        // distributions share one generator, so adding, removing or reordering a draw changes
        // every later point.
        classification[v] = ground ? 2 : (unit(random) < 0.8 ? 3 : 1);
    }
    cloud->add_model_property<tq::Vec<3, double>>("translation", kTranslation)[0] = kTranslation;
    return cloud;
}

// Picks points by class, not by index, and keeps cloud order. It relies on points() and the
// classification property being indexed alike.
std::vector<tq::Vec<3, float>> ground_of(const tq::PointCloud &cloud) {
    std::vector<tq::Vec<3, float>> ground;
    const auto classification = cloud.get_vertex_property<unsigned short>("v:classification");
    for (std::size_t i = 0; i < cloud.points().size(); ++i)
        if (classification[i] == 2)
            ground.push_back(cloud.points()[i]);
    return ground;
}

// Runs f in a child process; prints its peak resident memory. The parent's state is shared copy-on-write.
template <class F> void in_child(const char *what, F f) {
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        f();
        // _exit does not flush stdio, so without this the child's timings would be lost when
        // output goes to a pipe or file.
        std::fflush(stdout);
        // Leaves without running the static destructors and exit handlers inherited from the
        // parent, which still has to run its own.
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, where getrusage would merge all finished children.
    // ru_maxrss is in kilobytes on Linux, hence the division by 1024.
    wait4(pid, &status, 0, &usage);
    std::printf("  %-34s peak RSS %8.1f MB%s\n", what, usage.ru_maxrss / 1024.0,
                WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "  (failed)");
}

// Runs a program with an argument vector; returns wall seconds and prints its peak memory.
double run_timed(const std::vector<std::string> &args, const char *what) {
    // The pointers borrow from args, which must outlive the spawn call. The array has to end with
    // a null pointer.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::printf("  %s: could not start %s\n", what, argv[0]);
        return -1.0;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall = wall_seconds_since(start);
    // User and system time are summed over all threads of the program, so this can exceed the wall
    // time when it runs on several cores.
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    std::printf("  %-34s %8.2f s wall, %8.2f s CPU  peak RSS %8.1f MB%s\n", what, wall, cpu, usage.ru_maxrss / 1024.0,
                WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "  (failed)");
    return wall;
}

// The best of two runs.
bool run_generate(const tq::PointCloud &cloud, const tq::DtmGenerator::Options &options, tq::DtmGrid &dtm,
                  double &seconds) {
    // Starts above any real time so that the first run always replaces it. Each run writes into
    // the same dtm, and the caller gets the grid of the last one.
    seconds = 1e30;
    for (int run = 0; run < 2; ++run) {
        tq::DtmGenerator::Report report;
        std::string error;
        const auto start = CpuClock::now();
        const bool ok = tq::DtmGenerator::generate(&cloud, options, dtm, report, error);
        seconds = std::min(seconds, seconds_since(start));
        if (!ok) {
            std::printf("  generate failed: %s\n", error.c_str());
            return false;
        }
    }
    return true;
}

void bench_method(const tq::PointCloud &cloud, int method, const std::string &folder) {
    tq::DtmGenerator::Options options;
    options.method = method;
    options.resolution = kResolution;
    // Leaves empty cells as NaN, so they can be counted below and their filling timed as a
    // separate stage.
    options.fill_holes = false;
    tq::DtmGrid dtm;
    double interpolate = 0.0;
    if (!run_generate(cloud, options, dtm, interpolate))
        return;
    const std::size_t holes = static_cast<std::size_t>(
        std::count_if(dtm.heights.begin(), dtm.heights.end(), [](float h) { return std::isnan(h); }));
    std::printf("  method %d: %d x %d cells\n", method, dtm.cols, dtm.rows);
    std::printf("    generate (interpolation)         %8.2f s\n", interpolate);
    // This runs in a child, so an ordinary variable would vanish with it; the shared page carries
    // the time to the parent.
    if (method == 2)
        shared_seconds[1] = interpolate;
    // The finishing steps of generate, timed alone on the interpolated grid.
    auto start = CpuClock::now();
    tq::internal::fill_dtm_holes(dtm);
    std::printf("    hole filling                     %8.2f s  (%zu holes)\n", seconds_since(start), holes);
    if (method == 2) {
        // A clearing of 200 m x 200 m without ground returns, cut out of a copy: 160,000 holes.
        tq::DtmGrid cleared = dtm;
        // 400 rows by 400 columns at 0.5 m is 200 m x 200 m, or 160,000 cells. The indices need a
        // grid of at least 1300 rows and 1200 columns, so they depend on kSide and kResolution.
        for (int r = 900; r < 1300; ++r)
            for (int c = 800; c < 1200; ++c)
                cleared.heights[c + static_cast<std::size_t>(r) * cleared.cols] = std::nanf("");
        start = CpuClock::now();
        tq::internal::fill_dtm_holes(cleared);
        std::printf("    hole filling, 200 m clearing     %8.2f s  (160000 holes)\n", seconds_since(start));
    }
    start = CpuClock::now();
    tq::internal::smooth_dtm(dtm, 10);
    std::printf("    smoothing, 10 iterations         %8.2f s\n", seconds_since(start));

    start = CpuClock::now();
    std::unique_ptr<tq::SurfaceMesh> mesh(tq::DtmGenerator::create_mesh(dtm));
    std::printf("    create_mesh                      %8.2f s  (%u vertices, %u faces)\n", seconds_since(start),
                mesh ? mesh->n_vertices() : 0u, mesh ? mesh->n_faces() : 0u);
    start = CpuClock::now();
    tq::DtmGenerator::SlopeReport slope;
    const bool has_slope = mesh && tq::DtmGenerator::add_slope(dtm, mesh.get(), slope);
    std::printf("    add_slope                        %8.2f s  (mean %.2f deg%s)\n", seconds_since(start), slope.mean,
                has_slope ? "" : ", failed");
    // Freed before the clock restarts, so that its destruction is not charged to the export.
    mesh.reset();
    start = CpuClock::now();
    // Every method writes to the same names, so the files left in the folder come from the last
    // method run.
    const bool asc = tq::DtmExport::save_esri_ascii(dtm, folder + "/dtm.asc");
    std::printf("    save_esri_ascii                  %8.2f s%s\n", seconds_since(start), asc ? "" : "  (failed)");
    start = CpuClock::now();
    const bool tif = tq::DtmExport::save_geotiff(dtm, folder + "/dtm.tif");
    std::printf("    save_geotiff                     %8.2f s%s\n", seconds_since(start), tif ? "" : "  (failed)");
}

} // namespace

int main(int argc, char **argv) {
    const std::string folder = argc > 1 ? argv[1] : (std::filesystem::temp_directory_path() / "tav_bench_dtm").string();
    std::filesystem::create_directories(folder);
    // MAP_SHARED keeps child writes visible to the parent, unlike the copy-on-write heap. The page
    // starts zeroed.
    void *shared = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return 1;
    shared_seconds = static_cast<double *>(shared);
    std::printf("DTM benchmark: %zu points (%zu ground) over %.0f m x %.0f m at %.1f m; files in %s\n", kPoints,
                kGround, kSide, kSide, kResolution, folder.c_str());
    std::printf("in-process stages: CPU seconds of the (single) working thread; programs: wall and CPU seconds\n");

    auto start = CpuClock::now();
    const std::unique_ptr<tq::PointCloud> cloud = make_forest();
    std::printf("forest generated in %.2f s\n", seconds_since(start));
    const std::vector<tq::Vec<3, float>> ground = ground_of(*cloud);

    std::printf("building blocks on the %zu ground points:\n", ground.size());
    in_child("ground extraction + kd-tree build", [&] {
        auto begin = CpuClock::now();
        const std::vector<tq::Vec<3, float>> copy = ground_of(*cloud);
        std::printf("  ground extraction                %8.2f s\n", seconds_since(begin));
        // Flattened outside the timed part, with z set to zero so that the tree separates points
        // by horizontal distance alone.
        std::vector<tq::Vec<3, float>> flat(copy);
        for (auto &p : flat)
            p.z = 0.0f;
        begin = CpuClock::now();
        const tq::KdTreeSearch_NanoFLANN tree(flat);
        std::printf("  kd-tree build (x, y)             %8.2f s\n", seconds_since(begin));
    });
    in_child("bare 2D Delaunay triangulation", [&] {
        std::vector<float> xy;
        xy.reserve(2 * ground.size());
        // Coordinates are interleaved as x0, y0, x1, y1 before the clock starts, so the result
        // covers the triangulation alone.
        for (const auto &p : ground) {
            xy.push_back(p.x);
            xy.push_back(p.y);
        }
        double best = 1e30;
        unsigned int triangles = 0;
        for (int run = 0; run < 2; ++run) {
            const auto begin = CpuClock::now();
            tq::Delaunay2 triangulation;
            // The cast reaches the base class overload that takes a count and a flat coordinate
            // array. A new object each run makes both runs start from nothing.
            static_cast<tq::Delaunay &>(triangulation)
                .set_vertices(static_cast<unsigned int>(ground.size()), xy.data());
            triangles = triangulation.nb_cells();
            best = std::min(best, seconds_since(begin));
        }
        shared_seconds[0] = best;
        std::printf("  bare 2D triangulation            %8.2f s  (%u triangles)\n", best, triangles);
    });

    const char *names[] = {"plane fit (0)", "IDW (1)", "TIN (2)"};
    // The method number also indexes names, so the order of that array must match the numbering.
    for (const int method : {2, 1, 0}) {
        std::printf("method %s:\n", names[method]);
        in_child(names[method], [&] { bench_method(*cloud, method, folder); });
    }

    // The peer: GDAL's linear interpolation of the same ground points on the same cell centres.
    {
        // The inner scope closes both files, and so flushes them, before ogr2ogr reads them.
        std::ofstream csv(folder + "/ground.csv");
        csv << "x,y,z\n";
        char line[128];
        for (const auto &p : ground) {
            std::snprintf(line, sizeof(line), "%.3f,%.3f,%.3f\n", p.x + kTranslation.x, p.y + kTranslation.y,
                          p.z + kTranslation.z);
            csv << line;
        }
        // Tells OGR which CSV columns form the 3D point geometry.
        std::ofstream vrt(folder + "/ground.vrt");
        vrt << "<OGRVRTDataSource><OGRVRTLayer name=\"ground\"><SrcDataSource>" << folder
            << "/ground.csv</SrcDataSource><GeometryType>wkbPoint25D</GeometryType><GeometryField "
               "encoding=\"PointFromColumns\" x=\"x\" y=\"y\" z=\"z\"/></OGRVRTLayer></OGRVRTDataSource>";
    }
    std::printf("peer (gdal_grid -a linear on the same ground points, read from FlatGeobuf):\n");
    std::filesystem::remove(folder + "/ground.fgb");
    run_timed({"ogr2ogr", "-f", "FlatGeobuf", "-nln", "ground", folder + "/ground.fgb", folder + "/ground.vrt"},
              "ogr2ogr CSV -> FlatGeobuf (untimed prep)");
    char number[4][64];
    std::snprintf(number[0], 64, "%.3f", kTranslation.x);
    std::snprintf(number[1], 64, "%.3f", kTranslation.x + kSide);
    // The y extent is given from top to bottom, 464000 then 463000, so that the first raster row
    // is the northern one.
    std::snprintf(number[2], 64, "%.3f", kTranslation.y + kSide);
    std::snprintf(number[3], 64, "%.3f", kTranslation.y);
    // 1000 m at 0.5 m gives 2000 cells a side.
    const std::string cells = std::to_string(static_cast<int>(kSide / kResolution));
    double peer = 1e30;
    for (const char *threads : {"ALL_CPUS", "1"}) {
        const std::string what = std::string("gdal_grid linear, threads ") + threads;
        // Keeps the faster wall time of the two thread settings, which includes reading the input
        // and writing the raster.
        peer = std::min(peer, run_timed({"gdal_grid",
                                         "-q",
                                         "--config",
                                         "GDAL_NUM_THREADS",
                                         threads,
                                         "-a",
                                         "linear:nodata=-9999",
                                         "-ot",
                                         "Float32",
                                         "-of",
                                         "GTiff",
                                         "-txe",
                                         number[0],
                                         number[1],
                                         "-tye",
                                         number[2],
                                         number[3],
                                         "-outsize",
                                         cells,
                                         cells,
                                         "-l",
                                         "ground",
                                         folder + "/ground.fgb",
                                         folder + "/peer.tif"},
                                        what.c_str()));
    }
    const double triangulation = shared_seconds[0], tin = shared_seconds[1];
    // For example, 4 s for the triangulation, 7 s for the TIN and 35 s for the peer print 1.75 and
    // 5.00. The TIN time is CPU time of one thread, the peer's is wall time.
    std::printf("TIN generate %.2f s: %.2f x the bare triangulation (target <= 2), peer / TIN = %.2f (target >= 4)\n",
                tin, tin / triangulation, peer / tin);
    return 0;
}
