// The project beside its peers on the same data, in one process, every operation a black box:
//   surface-mesh PLY read and write (1-million-triangle TIN): CGAL Surface_mesh, Open3D, PCL; the read
//   also on the TIN of the 1-million forest's ground with heights, which has a vertex in no triangle;
//   grid simplification (generated forests of 1 and 10 million points): PCL VoxelGrid, Open3D;
//   normals (k 16), statistical outlier removal (k 16, ratio 1) and batch k-nearest (k 16) with every
//   core, on the 1-million forest and a real scan: Open3D (PCL's OpenMP normals and its outlier filter
//   beside it);
//   2D Delaunay of the 3.5 million ground points of the 10-million forest: bare CGAL.
// Each figure is the median (and minimum) of --repeat runs; the machine's load average is printed at the
// start and the end. Built only with -DTAV_BUILD_PEER_BENCH=ON (scripts/install-bench-peers.sh).
//   bench_peer [--repeat N] [--work DIR] [--only mesh|delaunay|grid|neighbours|scan]
// (scan: the neighbourhood operations on the real scan alone)

#include "peers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <bench/support/bench_run.h>
#include <bench/support/forest_generator.h>
#include <tavmar/algorithm/delaunay2d.h>
#include <tavmar/algorithm/point_cloud_clean.h>
#include <tavmar/algorithm/point_cloud_normals.h>
#include <tavmar/algorithm/point_cloud_simplification.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/point_cloud_io.h>
#include <tavmar/fileio/surface_mesh_io_ply.h>
#include <tavmar/tools/kdtree/kdtree_search_batch.h>
#include <tavmar/tools/kdtree/kdtree_search_nanoflann.h>
#include <tavmar/util/logging.h>

namespace {

using Clock = std::chrono::steady_clock;
using Point = tq::Vec<3, float>;

// The steady clock never goes backwards, so a change of the system time during a run cannot
// distort a figure.
double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using Options = tq::bench::RunOptions;
using tq::bench::load_average;

// Median and minimum of repeated timings.
struct Figure {
    // One entry per round, in the order the rounds ran.
    std::vector<double> seconds;
    double median() const {
        // Sorting a copy keeps the rounds in order. With an even count the upper of the two middle
        // values is taken: 3 runs give index 1, 4 runs index 2. No runs give 0.0, which compare()
        // takes as no figure.
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0.0 : s[s.size() / 2];
    }
    double min() const { return seconds.empty() ? 0.0 : *std::min_element(seconds.begin(), seconds.end()); }
};

// A contestant times itself and returns the seconds, so its run can do untimed work, such as
// storing counts for the agreement line, after its clock has stopped. The runs below capture
// locals of the calling function by reference, so a contestant must not outlive that call.
struct Contestant {
    Contestant(std::string contestant, std::function<double()> timed_run)
        : name(std::move(contestant)), run(std::move(timed_run)) {}

    std::string name;
    std::function<double()> run; // one timed run, seconds
    Figure figure;
};

// Runs every contestant in turn, `repeat` rounds, and prints one line each; the first is the project,
// `target` names the peer it is held against and `allowed` the ratio it may reach.
void compare(const std::string &title, std::vector<Contestant> contestants, int repeat, const std::string &target,
             double allowed) {
    // The rounds are the outer loop, so contestants alternate (A B C, A B C) and a slow drift of
    // the machine's load falls on all of them. Whatever a run stores outside itself is overwritten
    // each round; the agreement lines therefore describe the last round.
    for (int r = 0; r < repeat; ++r)
        for (Contestant &c : contestants)
            c.figure.seconds.push_back(c.run());
    // Printed after the runs, so this load average includes the load the comparison itself caused.
    std::printf("\n%s  (load %s)\n", title.c_str(), load_average().c_str());
    // The target is found by its exact name. If no contestant has that name the median stays 0.0
    // and no verdict is printed, so a renamed contestant needs the same change in the `target`
    // argument.
    double target_median = 0.0;
    for (const Contestant &c : contestants)
        if (c.name == target)
            target_median = c.figure.median();
    for (const Contestant &c : contestants)
        std::printf("  %-28s median %8.3f s   min %8.3f s\n", c.name.c_str(), c.figure.median(), c.figure.min());
    if (target_median > 0.0) {
        // Below 1 the project is the faster one. Medians of 1.2 s and 1.0 s give 1.20, which
        // misses an allowed ratio of 1.0 as well as one of 1.1.
        const double ratio = contestants.front().figure.median() / target_median;
        std::printf("  => project / %s = %.2f (target at most %.2f): %s\n", target.c_str(), ratio, allowed,
                    ratio <= allowed ? "met" : "NOT met");
    }
}

// Seconds to flush a written file to the disk, as the project's replacing writer does before it renames.
double sync_file(const std::string &file) {
    const auto start = Clock::now();
    // fsync works on the file, not on the descriptor that wrote it, so a new read-only descriptor
    // is enough to flush what a peer has written and closed. If the file cannot be opened, only
    // the time of the failed open is returned.
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return since(start);
}

std::vector<float> flat_xyz(const tq::PointCloud &cloud) {
    // Three floats per point in the cloud's own order, so entry i of a peer's result belongs to
    // vertex i. The agreement checks rely on that.
    std::vector<float> xyz;
    xyz.reserve(3 * cloud.points().size());
    for (const Point &p : cloud.points())
        xyz.insert(xyz.end(), {p.x, p.y, p.z});
    return xyz;
}

std::unique_ptr<tq::PointCloud> forest(std::size_t millions) {
    tq::bench::ForestOptions options;
    // Only 1 is special; every other value keeps the generator's default options. The small forest
    // has 650,000 + 350,000 = 1 million points, and its size of about 316.2, squared, gives
    // 100,000, a tenth of 1000 squared.
    if (millions == 1) {
        options.size = 1000.0 * std::sqrt(0.1);
        options.trees = 1600;
        options.tree_points = 650000;
        options.ground_points = 350000;
    }
    return tq::bench::generate_forest(options);
}

// x, y, z of the ground points (classification 2).
std::vector<float> ground_xyz(const tq::PointCloud &cloud) {
    const auto classification = cloud.get_vertex_property<unsigned short>("v:classification");
    // Three floats per point, in cloud order; ground_tin_file() depends on this stride.
    std::vector<float> xyz;
    for (std::size_t i = 0; i < cloud.points().size(); ++i)
        if (classification[tq::PointCloud::Vertex(static_cast<int>(i))] == 2)
            xyz.insert(xyz.end(), {cloud.points()[i].x, cloud.points()[i].y, cloud.points()[i].z});
    return xyz;
}

// The same selection as ground_xyz() without the height: two floats per point, the layout
// Delaunay2::set_vertices is given, so the number of points is half the size.
std::vector<float> ground_xy(const tq::PointCloud &cloud) {
    const auto classification = cloud.get_vertex_property<unsigned short>("v:classification");
    std::vector<float> xy;
    for (std::size_t i = 0; i < cloud.points().size(); ++i)
        if (classification[tq::PointCloud::Vertex(static_cast<int>(i))] == 2)
            xy.insert(xy.end(), {cloud.points()[i].x, cloud.points()[i].y});
    return xy;
}

// A TIN of every seventh ground point (about a million triangles), written once as binary PLY.
std::string tin_file(const Options &options, const std::vector<float> &ground) {
    // A file already in the work folder is used as it is, whatever `ground` holds. After a change
    // to the generator or to the thinning below, delete it to have it built again.
    const std::string file = options.work + "/tin.ply";
    if (std::ifstream(file).good())
        return file;
    std::vector<float> xy;
    // A step of 14 floats is seven points of two floats: entries 0 and 1, then 14 and 15, then 28
    // and 29. A planar triangulation has about two triangles per vertex, so 3.5 million ground
    // points give 500,000 vertices and about a million triangles.
    for (std::size_t i = 0; i + 1 < ground.size(); i += 14)
        xy.insert(xy.end(), {ground[i], ground[i + 1]});
    tq::Delaunay2 delaunay;
    delaunay.set_vertices(static_cast<unsigned int>(xy.size() / 2), xy.data());
    tq::SurfaceMesh mesh;
    // Vertices go in before the triangles and in the order of `xy`, because the Delaunay cells
    // name their corners by position in that array. The heights are all zero here;
    // ground_tin_file() makes the TIN with real ones.
    for (std::size_t i = 0; i < xy.size() / 2; ++i)
        mesh.add_vertex(Point(xy[2 * i], xy[2 * i + 1], 0.0f));
    for (unsigned int c = 0; c < delaunay.nb_cells(); ++c)
        mesh.add_triangle(tq::SurfaceMesh::Vertex(delaunay.cell_vertex(c, 0)),
                          tq::SurfaceMesh::Vertex(delaunay.cell_vertex(c, 1)),
                          tq::SurfaceMesh::Vertex(delaunay.cell_vertex(c, 2)));
    tq::io::save_ply(file, &mesh, true);
    return file;
}

// The Delaunay TIN of every ground point with its height, as a ground model is made, written once as binary
// PLY with every point as a vertex. The first point is repeated half-way through, as surveys repeat points:
// one of the two is in no triangle.
std::string ground_tin_file(const Options &options, std::vector<float> ground) {
    // Reused when present, like the file of tin_file(); the line of counts at the end is then not
    // printed either.
    const std::string file = options.work + "/ground_tin.ply";
    if (std::ifstream(file).good())
        return file;
    // Dividing by six before multiplying by three keeps the index on the start of a point. Five
    // points are 15 floats: 15 / 6 is 2, times 3 is 6, the x of the third point.
    const std::size_t half_way = 3 * (ground.size() / 6);
    ground.insert(ground.begin() + static_cast<std::ptrdiff_t>(half_way), ground.begin(), ground.begin() + 3);
    const std::size_t count = ground.size() / 3;
    // The triangulation sees only x and y. Entry i here and point i in `ground` stay in step,
    // which is how each vertex gets its height back below.
    std::vector<float> xy(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        xy[2 * i] = ground[3 * i];
        xy[2 * i + 1] = ground[3 * i + 1];
    }
    tq::Delaunay2 delaunay;
    delaunay.set_vertices(static_cast<unsigned int>(count), xy.data());
    tq::SurfaceMesh mesh;
    for (std::size_t i = 0; i < count; ++i)
        mesh.add_vertex(Point(ground[3 * i], ground[3 * i + 1], ground[3 * i + 2]));
    // Marks the vertices that some triangle uses. The number left unmarked is printed, to show
    // that the file really contains the unconnected vertex it is made for.
    std::vector<bool> used(count, false);
    for (unsigned int c = 0; c < delaunay.nb_cells(); ++c) {
        tq::SurfaceMesh::Vertex corners[3];
        for (int k = 0; k < 3; ++k) {
            corners[k] = tq::SurfaceMesh::Vertex(delaunay.cell_vertex(c, k));
            used[static_cast<std::size_t>(corners[k].idx())] = true;
        }
        mesh.add_triangle(corners[0], corners[1], corners[2]);
    }
    tq::io::save_ply(file, &mesh, true);
    std::printf("\nground TIN: %zu vertices, %u triangles, %zu vertices in no triangle\n", count, delaunay.nb_cells(),
                static_cast<std::size_t>(std::count(used.begin(), used.end(), false)));
    return file;
}

// Every run reads the file anew into a fresh mesh. The vertex and face counts are kept outside the
// runs, so they can be printed side by side once all the timing is done.
void mesh_read(const Options &options, const std::string &file) {
    peer::Mesh project_mesh, cgal_mesh, open3d_mesh, pcl_mesh;
    compare("surface-mesh PLY read, " + file,
            {{"project load_ply",
              [&] {
                  const auto start = Clock::now();
                  // The mesh is built inside the timed part, but its counts are taken and it is
                  // destroyed after the seconds are fixed, so neither is charged to the project.
                  tq::SurfaceMesh mesh;
                  tq::io::load_ply(file, &mesh);
                  const double seconds = since(start);
                  project_mesh = {mesh.n_vertices(), mesh.n_faces()};
                  return seconds;
              }},
             {"CGAL read_PLY Surface_mesh", [&] { return peer::cgal::read_ply(file, cgal_mesh); }},
             {"Open3D ReadTriangleMesh", [&] { return peer::open3d::read_ply(file, open3d_mesh); }},
             {"PCL loadPLYFile", [&] { return peer::pcl::read_ply(file, pcl_mesh); }}},
            options.repeat, "CGAL read_PLY Surface_mesh", 1.0);
    // For the reader to judge: a fast time means little if a reader returned other counts than the
    // rest. Nothing stops the run when they differ.
    std::printf("  agreement: vertices/faces project %zu/%zu, CGAL %zu/%zu, Open3D %zu/%zu, PCL %zu/%zu\n",
                project_mesh.vertices, project_mesh.faces, cgal_mesh.vertices, cgal_mesh.faces, open3d_mesh.vertices,
                open3d_mesh.faces, pcl_mesh.vertices, pcl_mesh.faces);
}

void mesh_io(const Options &options, const std::string &file) {
    mesh_read(options, file);
    // Loaded once and untimed; every round then writes this same mesh.
    tq::SurfaceMesh mesh;
    tq::io::load_ply(file, &mesh);
    const std::string out = options.work + "/out.ply";
    // PCL is listed twice, plain and with the flush to disk added, so the project's flushing
    // writer can also be seen against equal work. The verdict is still taken against the plain
    // write, the harder target of the two.
    compare("surface-mesh PLY write (binary), same mesh",
            {{"project save_ply",
              [&] {
                  const auto start = Clock::now();
                  tq::io::save_ply(out, &mesh, true);
                  return since(start);
              }},
             {"PCL savePLYFileBinary", [&] { return peer::pcl::write_ply(file, out + ".pcl.ply"); }},
             {"PCL savePLYFileBinary + fsync",
              [&] { return peer::pcl::write_ply(file, out + ".pcl.ply") + sync_file(out + ".pcl.ply"); }},
             {"CGAL write_PLY", [&] { return peer::cgal::write_ply(file, out + ".cgal.ply"); }},
             {"Open3D WriteTriangleMesh", [&] { return peer::open3d::write_ply(file, out + ".o3d.ply"); }}},
            options.repeat, "PCL savePLYFileBinary", 1.0);
    // The input was itself written by save_ply, so loading and saving it again gives the same
    // bytes as long as neither step changes values or order. Both files are held whole in memory
    // for the comparison.
    std::ifstream a(file, std::ios::binary), b(out, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    const std::string written((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
    std::printf("  agreement: the project's file %s the file it read (%zu bytes)\n",
                original == written ? "equals" : "DIFFERS FROM", written.size());
}

void grid(const Options &options, tq::PointCloud &cloud, const std::string &name) {
    // Flattened once, before any clock starts, so that this copy is not part of a peer's time.
    const std::vector<float> xyz = flat_xyz(cloud);
    const float cell = 0.5f;
    std::size_t project_kept = 0, pcl_kept = 0, open3d_kept = 0;
    compare("grid simplification, cell 0.5 m, " + name,
            {{"project grid_simplification",
              [&] {
                  const auto start = Clock::now();
                  const auto removed = tq::PointCloudSimplification::grid_simplification(&cloud, cell);
                  const double seconds = since(start);
                  // The call returns the points to drop, so the kept ones are the difference:
                  // 1,000,000 vertices with 600,000 removed leave 400,000, read below as the
                  // number of occupied cells.
                  project_kept = cloud.n_vertices() - removed.size();
                  return seconds;
              }},
             {"PCL VoxelGrid", [&] { return peer::pcl::voxel_grid(xyz, cell, pcl_kept); }},
             {"Open3D VoxelDownSample", [&] { return peer::open3d::voxel_down_sample(xyz, cell, open3d_kept); }}},
            options.repeat, "PCL VoxelGrid", 1.0);
    std::printf("  agreement: occupied cells project %zu, PCL %zu, Open3D %zu\n", project_kept, pcl_kept, open3d_kept);
}

// The share of points whose two normals agree to within about 2.5 degrees (up to sign).
double normal_agreement(const tq::PointCloud &cloud, const peer::Normals &other) {
    // Reads the normals that PointCloudNormals::estimate left on the cloud, so it has to run after
    // the normals comparison.
    const auto normals = cloud.get_vertex_property<Point>("v:normal");
    std::size_t same = 0;
    const std::size_t n = cloud.points().size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point &a = normals.vector()[i];
        const double dot = a.x * other.xyz[3 * i] + a.y * other.xyz[3 * i + 1] + a.z * other.xyz[3 * i + 2];
        // The absolute value is needed because a fitted normal may point to either side of the
        // surface. For unit vectors 0.999 is the cosine of about 2.56 degrees; a NaN fails the
        // comparison and counts as disagreement.
        same += std::fabs(dot) > 0.999 ? 1 : 0;
    }
    return static_cast<double>(same) / static_cast<double>(n);
}

// Shared elements divided by the union: sets of 100 and 80 with 60 in common give 60 / 120 = 0.5.
// The union is computed from the sizes, so neither list may contain a vertex twice. Two empty
// lists agree fully and give 1.0.
double overlap(const std::vector<tq::PointCloud::Vertex> &a, const std::vector<std::size_t> &b) {
    std::set<std::size_t> other(b.begin(), b.end());
    std::size_t both = 0;
    for (const auto v : a)
        both += other.count(static_cast<std::size_t>(v.idx()));
    const std::size_t either = a.size() + b.size() - both;
    return either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
}

// Runs three comparisons on one cloud, all contestants using the same k and the same point order.
// Each is followed by an agreement line, since a time only counts when the results are alike.
void neighbourhoods(const Options &options, tq::PointCloud &cloud, const std::string &name) {
    const std::vector<float> xyz = flat_xyz(cloud);
    const int k = 16;
    peer::Normals open3d_normals, pcl_normals;
    compare("normals, k 16, all cores, " + name,
            {{"project PointCloudNormals",
              [&] {
                  const auto start = Clock::now();
                  // The normals stay on the cloud after the last round, where normal_agreement()
                  // picks them up.
                  tq::PointCloudNormals::estimate(&cloud, k, false);
                  return since(start);
              }},
             {"Open3D EstimateNormals", [&] { return peer::open3d::estimate_normals(xyz, k, open3d_normals); }},
             {"PCL NormalEstimationOMP", [&] { return peer::pcl::normal_estimation_omp(xyz, k, pcl_normals); }}},
            options.repeat, "Open3D EstimateNormals", 1.0);
    std::printf("  agreement: normals within 2.5 degrees of Open3D's %.4f, of PCL's %.4f\n",
                normal_agreement(cloud, open3d_normals), normal_agreement(cloud, pcl_normals));

    // Lists of outlier indices, replaced in each round by the project's run; overlap() compares
    // them by index into the same point order.
    std::vector<tq::PointCloud::Vertex> project_outliers;
    std::vector<std::size_t> open3d_outliers, pcl_outliers;
    compare("statistical outlier removal, k 16, ratio 1, all cores, " + name,
            {{"project sor_filter",
              [&] {
                  const auto start = Clock::now();
                  project_outliers = tq::PointCloudClean::sor_filter(&cloud, k, 1.0f, nullptr);
                  return since(start);
              }},
             {"Open3D RemoveStatisticalOutliers",
              [&] { return peer::open3d::remove_statistical_outliers(xyz, k, 1.0, open3d_outliers); }},
             {"PCL StatisticalOutlierRemoval",
              [&] { return peer::pcl::statistical_outlier_removal(xyz, k, 1.0, pcl_outliers); }}},
            options.repeat, "Open3D RemoveStatisticalOutliers", 1.0);
    std::printf("  agreement: outliers project %zu, Open3D %zu (shared %.3f), PCL %zu (shared %.3f)\n",
                project_outliers.size(), open3d_outliers.size(), overlap(project_outliers, open3d_outliers),
                pcl_outliers.size(), overlap(project_outliers, pcl_outliers));

    std::vector<float> project_kth, open3d_kth;
    compare("batch k-nearest, k 16, every point, index built in the call, all cores, " + name,
            {{"project kdtree_batch (NanoFLANN)",
              [&] {
                  const auto start = Clock::now();
                  // Building the tree belongs to the timed part. Moving it out would leave the
                  // project with the queries alone to pay for.
                  const tq::KdTreeSearch_NanoFLANN tree(cloud.points());
                  std::vector<int> neighbors;
                  std::vector<float> distances;
                  std::vector<std::size_t> offsets;
                  tq::kdtree_batch::find_closest_k_points(tree, cloud.points(), k, neighbors, distances, offsets);
                  const double seconds = since(start);
                  project_kth.resize(cloud.points().size());
                  // The neighbours of point i occupy distances[offsets[i]] up to offsets[i + 1] -
                  // 1, and the last of them is taken as the k-th. With 16 neighbours each the
                  // offsets run 0, 16, 32, so point 1 uses distances[31]. This needs at least one
                  // neighbour per point and the nearest first.
                  for (std::size_t i = 0; i + 1 < offsets.size(); ++i)
                      project_kth[i] = distances[offsets[i + 1] - 1];
                  return seconds;
              }},
             {"Open3D NearestNeighborSearch", [&] { return peer::open3d::knn(xyz, k, open3d_kth); }}},
            options.repeat, "Open3D NearestNeighborSearch", 1.0);
    std::size_t same = 0;
    // Distances are compared instead of indices, because two equally distant neighbours may be
    // returned in either order. The tolerance is nearly absolute for small values and relative for
    // large ones: 0.25 allows a difference of 1.25e-6. Points beyond the shorter list count as
    // unequal, since the total printed is the project's.
    for (std::size_t i = 0; i < project_kth.size() && i < open3d_kth.size(); ++i)
        same += std::fabs(project_kth[i] - open3d_kth[i]) <= 1e-6f * (1.0f + open3d_kth[i]) ? 1 : 0;
    std::printf("  agreement: 16th-neighbour distance equal for %zu of %zu points\n", same, project_kth.size());
}

// `ground` holds x, y pairs, as made by ground_xy(). The allowed ratio here is 1.1, so Delaunay2
// may take up to a tenth longer than the bare CGAL triangulation.
void delaunay(const Options &options, const std::vector<float> &ground) {
    std::size_t project_cells = 0, cgal_faces = 0;
    compare("2D Delaunay of " + std::to_string(ground.size() / 2) + " ground points",
            {{"project Delaunay2",
              [&] {
                  const auto start = Clock::now();
                  {
                      // The inner block destroys the triangulation before the clock is read, so
                      // freeing it is part of the time.
                      tq::Delaunay2 d;
                      d.set_vertices(static_cast<unsigned int>(ground.size() / 2), ground.data());
                      project_cells = d.nb_cells();
                  }
                  return since(start);
              }},
             {"bare CGAL Delaunay_triangulation_2", [&] { return peer::cgal::delaunay(ground, cgal_faces); }}},
            options.repeat, "bare CGAL Delaunay_triangulation_2", 1.1);
    std::printf("  agreement: triangles project %zu, CGAL %zu\n", project_cells, cgal_faces);
}

} // namespace

int main(int argc, char **argv) {
    // Three repeats, the work folder and an empty filter are the defaults handed to the option
    // parser.
    const Options options = tq::bench::parse_run_options(argc, argv, {3, "/tmp/tav_peer_bench", ""});
    // Log lines of the library would otherwise land between the printed figures and add to the
    // timed work.
    el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
    std::filesystem::create_directories(options.work);
    // Only reported here, never set: the thread count is whatever the environment gives the
    // process.
    const char *threads = std::getenv("OMP_NUM_THREADS");
    std::printf("peer benchmark: %d repeats, %u hardware threads, OMP_NUM_THREADS %s, load %s\n", options.repeat,
                std::thread::hardware_concurrency(), threads ? threads : "(unset: all)", load_average().c_str());
    // The name must match exactly, and an empty filter selects every group. An unknown name runs
    // nothing and prints just the header and the closing load.
    const auto wanted = [&options](const char *name) { return options.only.empty() || options.only == name; };

    // The 10-million forest is generated only when a selected group needs it, and the block frees
    // it before the small forest is made, so the two are never in memory together.
    if (wanted("mesh") || wanted("delaunay") || wanted("grid")) {
        std::unique_ptr<tq::PointCloud> large = forest(10);
        const std::vector<float> ground = ground_xy(*large);
        if (wanted("mesh"))
            mesh_io(options, tin_file(options, ground));
        if (wanted("delaunay"))
            delaunay(options, ground);
        if (wanted("grid"))
            grid(options, *large, "forest of 10 million points");
    }
    // On the small forest the mesh group does the read alone, with the unconnected vertex in the
    // file; the write is measured on the larger TIN above.
    if (wanted("mesh") || wanted("grid") || wanted("neighbours")) {
        std::unique_ptr<tq::PointCloud> small = forest(1);
        if (wanted("mesh"))
            mesh_read(options, ground_tin_file(options, ground_xyz(*small)));
        if (wanted("grid"))
            grid(options, *small, "forest of 1 million points");
        if (wanted("neighbours"))
            neighbourhoods(options, *small, "forest of 1 million points");
    }
    // The neighbours group includes the real scan; the scan group skips the generated forest.
    if (wanted("neighbours") || wanted("scan")) {
        // TAV_PEER_DATA_DIR has to be a string literal, as it is joined to the file name at
        // compile time. If the scan cannot be loaded, its comparisons are left out and the run
        // goes on.
        std::unique_ptr<tq::PointCloud> scan(tq::PointCloudIO::load(TAV_PEER_DATA_DIR "/autzen_trim.laz"));
        if (scan)
            neighbourhoods(options, *scan, "autzen_trim.laz (real scan)");
    }
    std::printf("\nload at the end %s\n", load_average().c_str());
    // A missed target does not change the exit status; the verdicts are only in the printed lines.
    return 0;
}
