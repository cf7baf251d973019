/*
 * Times CGAL on PLY reading, PLY writing and 2D Delaunay triangulation, handing back at most
 * element counts beside the seconds. Each function takes a start time, runs the library calls and
 * turns the elapsed time into seconds through one shared helper. What stands between those two
 * points defines the measurement, so moving a line across either one changes the figure.
 */
#include "peers.h"

#include <chrono>
#include <fstream>
#include <utility>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

namespace peer {
namespace cgal {

namespace {
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}
} // namespace

// The clock stops before the counts are read and before the mesh is destroyed. A failed read gives
// zero counts but still returns the time spent.
double read_ply(const std::string &file, Mesh &mesh) {
    const auto start = Clock::now();
    SurfaceMesh sm;
    std::ifstream in(file, std::ios::binary);
    const bool ok = CGAL::IO::read_PLY(in, sm);
    const double seconds = since(start);
    mesh.vertices = ok ? sm.number_of_vertices() : 0;
    mesh.faces = ok ? sm.number_of_faces() : 0;
    return seconds;
}

double write_ply(const std::string &in_file, const std::string &out_file) {
    SurfaceMesh sm;
    std::ifstream in(in_file, std::ios::binary);
    CGAL::IO::read_PLY(in, sm);
    const auto start = Clock::now();
    std::ofstream out(out_file, std::ios::binary);
    // write_PLY follows the stream's mode, so without this line the output would be ASCII.
    CGAL::IO::set_binary_mode(out);
    CGAL::IO::write_PLY(out, sm);
    // Closing before the clock is read counts the flush of the bytes still buffered.
    out.close();
    return since(start);
}

double delaunay(const std::vector<float> &xy, std::size_t &faces) {
    using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<int, Kernel>;
    using DataStructure = CGAL::Triangulation_data_structure_2<VertexBase>;
    using Triangulation = CGAL::Delaunay_triangulation_2<Kernel, DataStructure>;
    // The inner scope closes before the clock is read, so the span covers building the pairs, the
    // insertion and the destruction of both containers.
    const auto start = Clock::now();
    {
        const std::size_t n = xy.size() / 2;
        std::vector<std::pair<Kernel::Point_2, int>> input;
        input.reserve(n);
        // The range insert may reorder points, so each carries its index along: floats 6 and 7
        // become the point with info 3.
        for (std::size_t i = 0; i < n; ++i)
            input.emplace_back(Kernel::Point_2(xy[2 * i], xy[2 * i + 1]), static_cast<int>(i));
        Triangulation triangulation;
        triangulation.insert(input.begin(), input.end());
        faces = triangulation.number_of_faces();
    }
    return since(start);
}

} // namespace cgal
} // namespace peer
