/*
 * Builds a tetrahedral mesh of 3D points with TetGen and reads Voronoi cells off it. set_vertices
 * copies the points into the input record, runs the mesher and gives the base class pointers into
 * the output record, which must therefore stay unchanged until the next run. A Voronoi cell is
 * found by walking the ring of tetrahedra around its vertex and, for each neighbour, turning
 * around the shared edge through the adjacency array.
 */
#include <tavmar/algorithm/delaunay3d.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <vector>

#include <tavmar/algorithm/tetrahedralizer.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/stop_watch.h>

// The packaged library is built as a library: failures throw an int instead of ending the process.
#define TETLIBRARY
#include <tetgen.h>

namespace tq {

// Row f lists the corners of the face opposite corner f. All four rows have the same winding
// relative to the corner left out, so facet_normal keeps to one side, inward or outward, over a
// whole tetrahedron.
const unsigned int Delaunay3::facet_vertex_[4][3] = {{1, 2, 3}, {0, 3, 2}, {3, 0, 1}, {2, 1, 0}};

// Entry [a][b] is one of the two faces that hold the edge between corners a and b; swapping the
// indices gives the other, which turns the opposite way. For 0 and 1 the entries are 3 and 2. The
// diagonal is no edge, and its 5 is no valid face.
const unsigned int Delaunay3::next_around_halfedge_[4][4] = {{5, 3, 1, 2}, {2, 5, 3, 0}, {3, 0, 5, 1}, {1, 2, 0, 5}};

namespace {

// Non-null cell-to-cell array for an empty tetrahedralisation, so that the incidence tables are rebuilt.
const int no_cells = -1;

void clean(tetgenio &record) {
    // deinitialize frees the arrays and initialize nulls the pointers; without the second, a later
    // release would free them again.
    record.deinitialize();
    record.initialize();
    record.firstnumber = 0;
}

} // namespace

namespace internal {

unsigned int other(unsigned int a, unsigned int b, unsigned int c) {
    for (unsigned int i = 0; i < 4; ++i) {
        if (i != a && i != b && i != c)
            return i;
    }
    LOG(FATAL) << "Check failed: [false] Should not have reached here";
    return 4;
}

} // namespace internal

Delaunay3::Delaunay3() : Delaunay(3), tetgen_out_(new tetgenio), tetgen_in_(new tetgenio) {
    tetgen_out_->firstnumber = 0;
    tetgen_in_->firstnumber = 0;
}

Delaunay3::~Delaunay3() {
    delete tetgen_out_; // the record's destructor releases its arrays
    delete tetgen_in_;
}

void Delaunay3::set_vertices(unsigned int n, const float *xyz) {
    Delaunay::set_vertices(n, xyz);
    clean(*tetgen_out_);
    clean(*tetgen_in_);

    LOG(INFO) << "Delaunay triangulation...";
    const StopWatch watch;
    try {
        // The point count is an int in the record, and the limit keeps three coordinates per point
        // within int too. The throw joins the failure path below.
        if (n > static_cast<unsigned int>(INT_MAX / 3))
            throw std::runtime_error(internal::tetgen_failure_message(10, 0.0));
        tetgen_in_->numberofpoints = static_cast<int>(n);
        tetgen_in_->pointlist = new REAL[3 * static_cast<std::size_t>(n)];
        for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(n); ++i)
            tetgen_in_->pointlist[i] = xyz[i];
        internal::tetrahedralize_points(*tetgen_in_, *tetgen_out_);
    } catch (const std::exception &e) {
        LOG(ERROR) << "Encountered a problem: " << e.what();
        // Drops partial output, so the count read below is 0 and the base is reset to an empty
        // mesh.
        clean(*tetgen_out_);
    }

    const unsigned int nb_tets = static_cast<unsigned int>(tetgen_out_->numberoftetrahedra);
    set_arrays(nb_tets, tetgen_out_->tetrahedronlist, nb_tets > 0 ? tetgen_out_->neighborlist : &no_cells);
    LOG(INFO) << "Done. time: " << watch.time_string(1);
}

Vec<3, float> Delaunay3::facet_normal(unsigned int t, unsigned int f) const {
    const Vec<3, float> p0(vertex_ptr(cell_vertex(t, facet_vertex_[f][0])));
    const Vec<3, float> p1(vertex_ptr(cell_vertex(t, facet_vertex_[f][1])));
    const Vec<3, float> p2(vertex_ptr(cell_vertex(t, facet_vertex_[f][2])));
    // Not normalised: the length is twice the area of the face.
    return cross(p1 - p0, p2 - p0);
}

Vec<3, float> Delaunay3::tet_circumcenter(unsigned int t) const {
    const Vec<3, float> p0(vertex_ptr(cell_vertex(t, 0)));
    const Vec<3, float> a = Vec<3, float>(vertex_ptr(cell_vertex(t, 1))) - p0;
    const Vec<3, float> b = Vec<3, float>(vertex_ptr(cell_vertex(t, 2))) - p0;
    const Vec<3, float> c = Vec<3, float>(vertex_ptr(cell_vertex(t, 3))) - p0;
    // The edges are relative to p0. Corners one unit from p0 along x, y and z give det 1 and sum
    // (1, 1, 1), so the centre is p0 + (0.5, 0.5, 0.5).
    const double det = static_cast<double>(a.x) * (static_cast<double>(b.y) * c.z - static_cast<double>(b.z) * c.y) -
                       static_cast<double>(a.y) * (static_cast<double>(b.x) * c.z - static_cast<double>(b.z) * c.x) +
                       static_cast<double>(a.z) * (static_cast<double>(b.x) * c.y - static_cast<double>(b.y) * c.x);
    const Vec<3, float> sum = dot(a, a) * cross(b, c) + dot(b, b) * cross(c, a) + dot(c, c) * cross(a, b);
    return p0 + sum * static_cast<float>(0.5 / det);
}

void Delaunay3::get_voronoi_cell(unsigned int v, VoronoiCell3d &cell, bool geometry) const {
    // Facet i spans the entries from facet_starts[i] up to, not including, facet_starts[i + 1];
    // facets of 4 and 3 entries give 0, 4, 7.
    cell.facet_starts.assign(1, 0);
    cell.facet_duals.clear();
    cell.vertex_duals.clear();
    cell.positions.clear();
    cell.infinite.clear();
    if (v >= v_to_cell_.size() || v_to_cell_[v] == -1)
        return;

    const int vertex = static_cast<int>(v);
    std::vector<int> seen;
    const unsigned int start = static_cast<unsigned int>(v_to_cell_[v]);
    unsigned int t = start;
    do {
        const unsigned int lv = index(t, vertex);
        for (unsigned int i = 0; i < 4; ++i) {
            if (i == lv)
                continue;
            const int w = cell_vertex(t, i);
            // Several cells around v can share the edge to w; the facet is built from the first
            // one met and covers them all.
            if (std::find(seen.begin(), seen.end(), w) != seen.end())
                continue;
            seen.push_back(w);
            get_voronoi_facet(cell, t, lv, i, geometry);
        }
        t = static_cast<unsigned int>(next_around_vertex(t, lv));
    } while (t != start);
}

void Delaunay3::get_voronoi_facet(VoronoiCell3d &cell, unsigned int t, unsigned int lv, unsigned int lw,
                                  bool geometry) const {
    const int v = cell_vertex(t, lv);
    const int w = cell_vertex(t, lw);

    // Turn around (v, w) one way until the hull or back at t.
    unsigned int c = t;
    unsigned int f = 0;
    bool on_hull = false;
    for (;;) {
        // The corners go in as w, v here and as v, w in the second walk, which makes the two walks
        // turn in opposite directions.
        f = next_around_halfedge_[index(c, w)][index(c, v)];
        const int across = cell_adjacent(c, f);
        if (across == -1) {
            on_hull = true;
            break;
        }
        if (static_cast<unsigned int>(across) == t)
            break;
        c = static_cast<unsigned int>(across);
    }
    cell.facet_duals.push_back(w);

    const auto append = [&cell, geometry](int dual, const Vec<3, float> &position, bool infinite) {
        cell.vertex_duals.push_back(dual);
        if (geometry)
            cell.positions.push_back(position);
        cell.infinite.push_back(infinite);
    };

    unsigned int first = t;
    if (on_hull) {
        // An entry's dual is the third corner, besides v and w, of the face crossed to reach the
        // next entry. For an infinite entry the position holds a direction, not a point.
        const int dual = cell_vertex(c, other_in_face(f, index(c, v), index(c, w)));
        append(dual, geometry ? facet_normal(c, f) * 10.0f : Vec<3, float>(), true);
        // Starting at the hull end lets the second walk cross the whole fan: three cells give an
        // infinite entry, three centres and a closing infinite entry.
        first = c;
    }

    // Turn the other way, one circumcentre per cell, until the hull or back at the first cell.
    unsigned int g = first;
    for (;;) {
        const unsigned int gv = index(g, v);
        const unsigned int gw = index(g, w);
        const unsigned int l = next_around_halfedge_[gv][gw];
        const unsigned int m = internal::other(gv, gw, l);
        append(cell_vertex(g, m), geometry ? tet_circumcenter(g) : Vec<3, float>(), false);
        const int across = cell_adjacent(g, l);
        if (across == -1) {
            // No entry follows this one, so there is no crossed face to name and the dual is -1.
            append(-1, geometry ? facet_normal(g, l) * 10.0f : Vec<3, float>(), true);
            break;
        }
        g = static_cast<unsigned int>(across);
        if (g == first)
            break;
    }
    cell.facet_starts.push_back(static_cast<int>(cell.vertex_duals.size()));
}

// Finds the corner of face f that is neither a nor b: for f = 3, a = 0 and b = 1 the row is 2, 1,
// 0 and the result 2.
unsigned int Delaunay3::other_in_face(unsigned int f, unsigned int a, unsigned int b) {
    const unsigned int c = facet_vertex_[f][0];
    const unsigned int d = facet_vertex_[f][1];
    const unsigned int r = facet_vertex_[f][2];
    if ((a == c && b == d) || (a == d && b == c))
        return r;
    if ((a == c && b == r) || (a == r && b == c))
        return d;
    if ((a == d && b == r) || (a == r && b == d))
        return c;
    LOG(FATAL) << "Check failed: [false] Should not have reached here";
    return 4;
}

} // namespace tq
