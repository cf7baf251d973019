/*
 * Turns a point cloud with normals into a surface mesh through a Poisson solver, and cuts an
 * existing mesh down by its per-vertex density. apply checks its input, fits a cube around the
 * finite points, runs the solver stages in that cube's unit coordinates and maps the extracted
 * vertices back. trim copies the live part of a mesh into plain lists, lets the trimmer edit them
 * and builds a new mesh. The density property links the two: trim needs the name under which apply
 * stored it. Both hand the new mesh to the caller, and give nullptr when they refuse the input.
 */
#include <tavmar/algorithm/point_cloud_poisson_reconstruction.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <new>
#include <vector>

#include <tavmar/algorithm/poisson_solver.h>
#include <tavmar/algorithm/poisson_trimmer.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/stop_watch.h>

namespace tq {

namespace {

using Point = Vec<3, float>;

constexpr int max_depth = 16;

// The process's resident memory now, in units of 2^20 bytes; 0 when unknown.
double memory_usage_mb() {
    // The first two fields of statm are the total and the resident size in pages; the total is
    // read only to reach the second.
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    if (!(statm >> pages >> resident))
        return 0.0;
    // Pages become bytes, then units of 2^20: 25600 resident pages of 4096 bytes give 100.
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Stage timer of the verbose profile: seconds since start, memory since start, overall and peak.
class Profiler {
public:
    explicit Profiler(bool enabled) : enabled_(enabled) {}
    void start() {
        // A new stage resets the clock and the stage peak, while overall_peak_ carries on through
        // all stages.
        start_ = std::chrono::steady_clock::now();
        local_peak_ = 0.0;
    }
    void print(const char *label) {
        if (!enabled_)
            return;
        const double now = memory_usage_mb();
        // Memory is sampled only here, so a short peak inside a stage escapes both maxima; the
        // last printed column, taken from the kernel's own record, does include it.
        local_peak_ = std::max(local_peak_, now);
        overall_peak_ = std::max(overall_peak_, now);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (label)
            std::printf("%s %9.1f (s), %9.1f (MB) / %9.1f (MB) / %9.1f (MB)\n", label, seconds, local_peak_,
                        overall_peak_, PeakMemoryUsageMB());
        else
            std::printf("%9.1f (s), %9.1f (MB) / %9.1f (MB) / %9.1f (MB)\n", seconds, local_peak_, overall_peak_,
                        PeakMemoryUsageMB());
        // Puts the line out before the next stage starts, which may run for long.
        std::fflush(stdout);
    }

private:
    bool enabled_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    double local_peak_ = 0.0;
    double overall_peak_ = 0.0;
};

// Reads the memory at the moment of the call, so it belongs after the stage it reports, with the
// watch restarted before that stage.
std::string memory_line(const StopWatch &watch) {
    return "Memory usage: " + std::to_string(static_cast<float>(memory_usage_mb())) + " MB. " + watch.time_string(1);
}

// The first sentence that makes the options unusable, or "".
std::string check_options(const PoissonReconstruction &options) {
    if (options.depth < 1 || options.depth > max_depth)
        return "depth must be between 1 and " + std::to_string(max_depth) + " (got " + std::to_string(options.depth) +
               ")";
    // Written as a negated comparison so that NaN is refused too: every ordered comparison with
    // NaN is false. Infinity needs the second test.
    if (!(options.samples_per_node > 0.0f) || !std::isfinite(options.samples_per_node))
        return "samples per node must be a positive number";
    if (!(options.scale > 0.0f) || !std::isfinite(options.scale))
        return "scale must be a positive number";
    // Zero and negative weights pass; reconstruct then leaves out the point constraints.
    if (!std::isfinite(options.point_weight))
        return "point weight must be a finite number";
    if (options.iterations < 0)
        return "iterations must not be negative";
    return "";
}

// The box of the points that are not deleted and have finite coordinates, and their indices when some are
// left out (empty when every point counts).
bool live_box(const PointCloud &cloud, Vec<3, double> &lo, Vec<3, double> &hi, std::vector<std::uint32_t> &indices) {
    const std::vector<Point> &points = cloud.points();
    // The box starts inside out, so the first finite point sets both corners. Without such a point
    // it stays that way, and the caller must not use it after a false result.
    lo = Vec<3, double>(DBL_MAX, DBL_MAX, DBL_MAX);
    hi = Vec<3, double>(-DBL_MAX, -DBL_MAX, -DBL_MAX);
    bool any = false;
    for (const PointCloud::Vertex v : cloud.vertices()) {
        const Point &p = points[static_cast<std::size_t>(v.idx())];
        // One bad coordinate drops the whole point, so its other coordinates do not stretch the
        // box either.
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            continue;
        for (std::size_t a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], static_cast<double>(p[a]));
            hi[a] = std::max(hi[a], static_cast<double>(p[a]));
        }
        any = true;
    }
    indices.clear();
    // The list follows the deletion marks alone. reconstruct reads an empty list as "use the whole
    // array"; a cloud with every point deleted also gives an empty list, but then the result is
    // false and apply stops before that.
    if (cloud.has_garbage())
        for (const PointCloud::Vertex v : cloud.vertices())
            indices.push_back(static_cast<std::uint32_t>(v.idx()));
    return any;
}

SurfaceMesh *convert_to_mesh(const internal::PoissonMesh &mesh, const Vec<3, double> &origin, double side,
                             const std::string &density_attr, bool has_colors) {
    // Extraction can succeed and still yield no polygon, so this case is caught here and not in
    // reconstruct.
    if (mesh.polygon_count() < 1) {
        LOG(ERROR) << "Reconstructed mesh has 0 facet";
        return nullptr;
    }
    // Held by a smart pointer until the end, so that running out of memory halfway frees the
    // partial mesh.
    std::unique_ptr<SurfaceMesh> result(new SurfaceMesh);
    // The edge count is half the polygon corners, as two polygons share each edge of a closed
    // surface: a tetrahedron has 4 x 3 = 12 corners and 6 edges.
    result->reserve(static_cast<unsigned int>(mesh.vertices.size()),
                    static_cast<unsigned int>(mesh.polygon_vertices.size() / 2),
                    static_cast<unsigned int>(mesh.polygon_count()));
    SurfaceMesh::VertexProperty<float> density = result->add_vertex_property<float>(density_attr, 0.0f);
    SurfaceMesh::VertexProperty<Point> colors;
    if (has_colors)
        colors = add_property(*result, prop::color, Point(0.0f, 0.0f, 0.0f));
    float lowest = FLT_MAX, highest = -FLT_MAX;
    for (const internal::PoissonVertex &v : mesh.vertices) {
        // Unit cube back to cloud coordinates, computed in double and narrowed last. With origin
        // -0.5 and side 11, the cube position 0.5 becomes 5.
        const Point p(static_cast<float>(origin[0] + v.position[0] * side),
                      static_cast<float>(origin[1] + v.position[1] * side),
                      static_cast<float>(origin[2] + v.position[2] * side));
        // Vertices go into an empty mesh in list order, which lets the polygons below use their
        // list indices directly as mesh vertices.
        const SurfaceMesh::Vertex added = result->add_vertex(p);
        density[added] = v.value;
        if (has_colors)
            colors[added] = Point(v.color[0] / 255.0f, v.color[1] / 255.0f, v.color[2] / 255.0f);
        lowest = std::min(lowest, v.value);
        highest = std::max(highest, v.value);
    }
    std::vector<SurfaceMesh::Vertex> face;
    for (std::size_t p = 0; p < mesh.polygon_count(); ++p) {
        face.clear();
        // Polygon p owns the entries from polygon_start[p] up to, but not including,
        // polygon_start[p + 1]: starts 0, 3, 7 describe a triangle and a quadrilateral.
        for (std::size_t k = mesh.polygon_start[p]; k < mesh.polygon_start[p + 1]; ++k)
            face.push_back(SurfaceMesh::Vertex(mesh.polygon_vertices[k]));
        result->add_face(face);
    }
    LOG(INFO) << "Vertex property '" << density_attr << "' added with range [" << lowest << ", " << highest << "]";
    if (has_colors)
        LOG(INFO) << "Vertex property 'v:color' added.";
    return result.release();
}

// Runs the solver stages with the log lines and profile of each; false when nothing was accepted.
bool reconstruct(const PoissonReconstruction &options, const PointCloud &cloud,
                 const std::vector<std::uint32_t> &indices, const Vec<3, double> &origin, double side,
                 internal::PoissonMesh &mesh, bool &has_colors) {
    internal::PoissonParameters parameters;
    parameters.depth = options.depth;
    parameters.full_depth = options.full_depth;
    parameters.samples_per_node = options.samples_per_node;
    parameters.cg_depth = options.cg_depth;
    parameters.point_weight = options.point_weight;
    parameters.iterations = options.iterations;
    parameters.threads = options.threads;
    parameters.triangulate = options.triangulate_mesh;
    // One solver object carries the state from stage to stage. The calls below pass almost nothing
    // between them, so their order is part of the algorithm and must be kept.
    internal::PoissonSolver solver(parameters);
    StopWatch stage;
    Profiler profiler(options.verbose);

    LOG(INFO) << "Loading data into tree... ";
    profiler.start();
    // Used without a test: apply has already refused clouds that lack normals. The colours are
    // optional and may be an empty handle.
    const PointCloud::VertexProperty<Point> normals = get_property(cloud, prop::normal);
    const PointCloud::VertexProperty<Point> colors = get_property(cloud, prop::color);
    has_colors = static_cast<bool>(colors);
    // The number of entries to load: the full array without an index list, otherwise the length of
    // the list.
    const std::size_t count = indices.empty() ? cloud.points().size() : indices.size();
    // The origin and the reciprocal of side describe the inverse of the mapping in
    // convert_to_mesh; both must use the same pair, or the mesh would be shifted or scaled against
    // the cloud.
    const internal::PoissonLoadReport report =
        solver.load(count, cloud.points().data(), normals.vector().data(), colors ? colors.vector().data() : nullptr,
                    indices.empty() ? nullptr : indices.data(), origin, 1.0 / side);
    // These counts go to stderr whether or not verbose is set.
    if (report.out_of_bound)
        std::fprintf(stderr, "[WARNING] Found out-of-bound points: %d\n", report.out_of_bound);
    if (report.zero_normals)
        std::fprintf(stderr, "[WARNING] Found zero-length normals: %d\n", report.zero_normals);
    if (report.undefined_normals)
        std::fprintf(stderr, "[WARNING] Found undefined normals: %d\n", report.undefined_normals);
    profiler.print(" - Load input into tree: ");
    LOG(INFO) << "Input points/samples: " << report.accepted << "/" << solver.sample_count()
              << ". memory usage: " << static_cast<float>(memory_usage_mb()) << " MB. " << stage.time_string(1);
    // Stops here so that no later stage has to work without samples. A partly rejected cloud goes
    // on with the points that were accepted.
    if (report.accepted == 0) {
        LOG(ERROR) << "Poisson reconstruction: no point has a position in the cube and a valid normal";
        return false;
    }

    stage.restart();
    profiler.start();
    solver.estimate_density();
    profiler.print(" - Got kernel density:   ");

    LOG(INFO) << "Setting normal field... ";
    stage.restart();
    profiler.start();
    solver.set_normal_field();
    profiler.print(" - Got normal field:     ");
    LOG(INFO) << memory_line(stage);

    LOG(INFO) << "Trimming tree and preparing for multi-grid... ";
    stage.restart();
    profiler.start();
    solver.finalize_tree();
    profiler.print(" - Finalized tree:       ");
    LOG(INFO) << memory_line(stage);

    stage.restart();
    profiler.start();
    solver.set_fem_constraints();
    profiler.print(" - Set FEM constraints:  ");
    // The screening term is optional: with a weight of 0 the system holds only the FEM
    // constraints. The profiler is started again so that the two kinds of constraint are timed
    // apart.
    if (options.point_weight > 0.0f) {
        profiler.start();
        solver.set_point_constraints();
        profiler.print(" - Set point constraints:");
    }
    if (options.verbose)
        LOG(INFO) << " - Leaf Nodes / Active Nodes / Ghost Nodes: " << solver.leaf_count() << " / "
                  << solver.free_count() << " / " << solver.ghost_count();

    LOG(INFO) << "Solving the linear system... ";
    stage.restart();
    profiler.start();
    solver.solve();
    profiler.print(" - Linear system solved: ");
    LOG(INFO) << memory_line(stage);

    stage.restart();
    profiler.start();
    // Taken from the solved system, so it must follow solve; extract then uses it as the level at
    // which the surface is drawn.
    const float iso_value = solver.iso_value();
    profiler.print(" - Got average:          ");
    if (options.verbose)
        LOG(INFO) << " - Iso-Value: " << iso_value;

    LOG(INFO) << "Extracting mesh... ";
    stage.restart();
    profiler.start();
    // The mesh comes out in unit-cube coordinates; apply passes it on to convert_to_mesh for the
    // way back.
    solver.extract(iso_value, mesh);
    if (options.verbose)
        LOG(INFO) << " - Vertices / Polygons: " << mesh.vertices.size() << " / " << mesh.polygon_count();
    profiler.print(options.triangulate_mesh ? " - Got triangles:        " : " - Got polygons:         ");
    LOG(INFO) << memory_line(stage);
    return true;
}

} // namespace

PoissonReconstruction::PoissonReconstruction()
    : depth(8), full_depth(5), samples_per_node(1.0f), triangulate_mesh(true), cg_depth(0), scale(1.1f),
      point_weight(4.0f), iterations(8), threads(1), verbose(false) {
    // Logs the default on every construction. A number set on the object later shows up only in
    // what reconstruct hands to the solver.
    LOG(INFO) << "Number of threads: " << threads;
}

SurfaceMesh *PoissonReconstruction::apply(const PointCloud *cloud, const std::string &density_attr) const {
    if (!cloud) {
        LOG(ERROR) << "[nullptr] point cloud";
        return nullptr;
    }
    // Checked before any work, because reconstruct reads the normal array without asking again.
    if (!get_property(*cloud, prop::normal)) {
        LOG(ERROR) << "Normal information not exist for Poisson surface reconstruction method";
        return nullptr;
    }
    const std::string problem = check_options(*this);
    if (!problem.empty()) {
        LOG(ERROR) << "Poisson reconstruction: " << problem;
        return nullptr;
    }
    const bool cloud_has_colors = static_cast<bool>(get_property(*cloud, prop::color));
    // convert_to_mesh writes through the density handle without testing it, so a clash of names
    // has to be ruled out here. The colour name is reserved only when the cloud has colours, since
    // only then does the result get that property.
    if (density_attr == "v:connectivity" || density_attr == prop::point.name || density_attr == prop::deleted.name ||
        (cloud_has_colors && density_attr == prop::color.name)) {
        LOG(ERROR) << "Poisson reconstruction: the density property name '" << density_attr
                   << "' is taken by the mesh itself";
        return nullptr;
    }

    LOG(INFO) << "Screened Poisson Reconstruction (V9.0.1)";
    const StopWatch total;
    Vec<3, double> lo, hi;
    std::vector<std::uint32_t> indices;
    // Must run before the extent is computed: it supplies the box as well as the index list for
    // the solver.
    if (!live_box(*cloud, lo, hi, indices)) {
        LOG(ERROR) << "Poisson reconstruction: the cloud has no point with finite coordinates";
        return nullptr;
    }
    const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    // Only the largest side counts: a single point or coincident points are refused, while a flat
    // cloud with a 10 x 10 x 0 box passes with extent 10.
    if (!(extent > 0.0)) {
        LOG(ERROR) << "Poisson reconstruction: the points span no volume";
        return nullptr;
    }
    // The cube of side scale x the largest box side, centred on the box, becomes the unit cube.
    const double side = static_cast<double>(scale) * extent;
    // A box of 10 x 4 x 2 with its low corner at zero and scale 1.1 gives side 11, centre (5, 2,
    // 1) and origin (-0.5, -3.5, -4.5), a margin of 0.5 at both ends of the longest side. A scale
    // below 1 makes the cube shorter than that side, leaving its end points outside.
    const Vec<3, double> origin = (lo + hi) * 0.5 - Vec<3, double>(side, side, side) * 0.5;

    // Declared outside the solver's scope: the solver is destroyed when reconstruct returns, so
    // its memory is free again before the surface mesh is built.
    internal::PoissonMesh mesh;
    bool has_colors = false;
    try {
        // No message here, as reconstruct has logged the reason. Only a failed allocation is
        // caught; other exceptions pass on to the caller.
        if (!reconstruct(*this, *cloud, indices, origin, side, mesh, has_colors))
            return nullptr;
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "Poisson reconstruction: out of memory (depth " << depth << ")";
        return nullptr;
    }
    SurfaceMesh *result = nullptr;
    // A second try block, so that the log tells a shortage in the solver from one in building the
    // result.
    try {
        result = convert_to_mesh(mesh, origin, side, density_attr, has_colors);
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "Poisson reconstruction: out of memory while building the mesh";
        return nullptr;
    }
    if (!result)
        return nullptr;
    result->set_name(file_system::name_less_extension(cloud->name()) + "_Poisson.ply");
    LOG(INFO) << "Total reconstruction time: " << total.time_string(1);
    return result;
}

SurfaceMesh *PoissonReconstruction::trim(SurfaceMesh *mesh, const std::string &density_attr, float trim_value,
                                         float area_ratio, bool triangulate) {
    // The input mesh is only read. A null mesh returns without a log entry, unlike a missing
    // density property.
    if (!mesh)
        return nullptr;
    const SurfaceMesh::VertexProperty<float> density = mesh->get_vertex_property<float>(density_attr);
    if (!density) {
        LOG(ERROR) << "Density is not available";
        return nullptr;
    }
    const SurfaceMesh::VertexProperty<Point> colors = get_property(*mesh, prop::color);

    // Lists over the live elements: deleted vertices are skipped and the faces renumbered to the rest.
    std::vector<internal::PoissonVertex> vertices;
    // Maps a mesh vertex index to its place in the compact list, -1 for deleted vertices. With
    // vertex 2 of 5 deleted it reads 0, 1, -1, 2, 3.
    std::vector<int> live_index(mesh->vertices_size(), -1);
    vertices.reserve(mesh->n_vertices());
    for (const SurfaceMesh::Vertex v : mesh->vertices()) {
        internal::PoissonVertex pv;
        pv.position = mesh->position(v);
        pv.value = density[v];
        pv.color = {0, 0, 0};
        // Clamped first, because converting a float outside the byte range is undefined. The
        // fraction is cut off, so 0.5 becomes 127. NaN ends up as 0, which depends on the argument
        // order of std::max.
        if (colors)
            for (std::size_t c = 0; c < 3; ++c)
                pv.color[c] = static_cast<unsigned char>(std::min(255.0f, std::max(0.0f, colors[v][c] * 255.0f)));
        // Recorded before the push, while the size of the list still equals the index the vertex
        // is about to get.
        live_index[static_cast<std::size_t>(v.idx())] = static_cast<int>(vertices.size());
        vertices.push_back(pv);
    }
    std::vector<std::vector<int>> polygons;
    polygons.reserve(mesh->n_faces());
    for (const SurfaceMesh::Face f : mesh->faces()) {
        std::vector<int> polygon;
        for (const SurfaceMesh::Vertex v : mesh->vertices(f))
            polygon.push_back(live_index[static_cast<std::size_t>(v.idx())]);
        // A face that touches a deleted vertex is left out entirely, so no -1 reaches the trimmer.
        if (std::find(polygon.begin(), polygon.end(), -1) == polygon.end())
            polygons.push_back(std::move(polygon));
    }

    LOG(INFO) << "Surface Trimmer (V5)";
    // Edits both lists in place; from here on they describe the trimmed surface, and live_index no
    // longer applies to them.
    internal::trim_mesh(vertices, polygons, trim_value, area_ratio, triangulate);

    std::unique_ptr<SurfaceMesh> result(new SurfaceMesh);
    // Stored under the same name as in the input, so the result can be trimmed again with a
    // different value.
    SurfaceMesh::VertexProperty<float> trimmed_density = result->add_vertex_property<float>(density_attr, 0.0f);
    SurfaceMesh::VertexProperty<Point> trimmed_colors;
    if (colors)
        trimmed_colors = add_property(*result, prop::color, Point(0.0f, 0.0f, 0.0f));
    for (const internal::PoissonVertex &pv : vertices) {
        const SurfaceMesh::Vertex v = result->add_vertex(pv.position);
        if (trimmed_density)
            trimmed_density[v] = pv.value;
        // The colour handle stays empty when the input has no colours, hence the test before each
        // write.
        if (trimmed_colors)
            trimmed_colors[v] = Point(pv.color[0] / 255.0f, pv.color[1] / 255.0f, pv.color[2] / 255.0f);
    }
    std::vector<SurfaceMesh::Vertex> face;
    for (const std::vector<int> &polygon : polygons) {
        face.clear();
        // These indices refer to the trimmed vertex list, whose order the loop above kept when
        // filling the empty mesh.
        for (const int i : polygon)
            face.push_back(SurfaceMesh::Vertex(i));
        result->add_face(face);
    }
    return result.release();
}

// The highest resident memory since the process started, so it never falls between calls and
// covers work done before the reconstruction. Gives 0 when the query fails.
double PeakMemoryUsageMB() {
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0.0;
    // Linux reports kilobytes.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace tq
