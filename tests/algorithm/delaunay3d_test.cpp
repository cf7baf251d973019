/*
 * Checks the 3D Delaunay tetrahedralisation and its Voronoi cells against geometry recomputed in
 * double precision. The tests pass flat arrays of three floats per point to set_vertices, and
 * expect_delaunay then tests properties of the result instead of a stored cell list, so a
 * different but valid triangulation also passes. expect_voronoi_cell compares get_voronoi_cell
 * with get_neighbors and with the tetrahedra around an edge. Other tests cover input that may
 * yield no cells, and hand-made arrays that bypass the tetrahedraliser.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/algorithm/delaunay3d.h>

#include "delaunay_test_support.h"

namespace {

using Points = std::vector<float>; // x0, y0, z0, x1, ...
using Vec3 = std::array<double, 3>;

Vec3 at(const Points &xyz, int v) {
    return {xyz[3 * static_cast<std::size_t>(v)], xyz[3 * static_cast<std::size_t>(v) + 1],
            xyz[3 * static_cast<std::size_t>(v) + 2]};
}
Vec3 sub(const Vec3 &a, const Vec3 &b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const Vec3 &a, const Vec3 &b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 cross(const Vec3 &a, const Vec3 &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Six times the signed volume: positive when d lies on the side that cross(b - a, c - a) points
// to, zero when the four points are coplanar.
double orient(const Vec3 &a, const Vec3 &b, const Vec3 &c, const Vec3 &d) {
    return dot(cross(sub(b, a), sub(c, a)), sub(d, a));
}

// Circumcentre in double: solves 2 (pi - p0) . x = |pi - p0|^2 relative to p0.
Vec3 circumcentre(const Vec3 &p0, const Vec3 &p1, const Vec3 &p2, const Vec3 &p3) {
    const Vec3 a = sub(p1, p0), b = sub(p2, p0), c = sub(p3, p0);
    // Cramer's rule, with a determinant of twice orient(p0, p1, p2, p3). A flat cell would divide
    // by zero, so expect_delaunay asserts the orientation first. For the unit tetrahedron det is 2
    // and the sum below is (1, 1, 1), which gives (0.5, 0.5, 0.5).
    const double det = 2.0 * dot(a, cross(b, c));
    const Vec3 bc = cross(b, c), ca = cross(c, a), ab = cross(a, b);
    Vec3 x;
    for (int k = 0; k < 3; ++k)
        x[k] = p0[k] + (dot(a, a) * bc[k] + dot(b, b) * ca[k] + dot(c, c) * ab[k]) / det;
    return x;
}

// Maps each point to the smallest index with the same coordinates: emplace keeps an existing entry
// and returns it, so later copies get the first index. Keys must be ordered, so NaN coordinates
// are not allowed here.
std::vector<int> lowest_coincident(const Points &xyz) {
    std::map<std::array<float, 3>, int> first;
    std::vector<int> lowest(xyz.size() / 3);
    for (std::size_t i = 0; i < lowest.size(); ++i)
        lowest[i] = first.emplace(std::array<float, 3>{xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]}, static_cast<int>(i))
                        .first->second;
    return lowest;
}

// Orientation, adjacency, outward hull normals, empty spheres and the Euler characteristic of a ball.
void expect_delaunay(const tq::Delaunay3 &d, const Points &xyz) {
    const int n = static_cast<int>(xyz.size() / 3);
    const std::vector<int> lowest = lowest_coincident(xyz);
    std::set<std::pair<int, int>> edges;
    std::set<int> used;
    unsigned int hull_facets = 0;
    for (unsigned int t = 0; t < d.nb_cells(); ++t) {
        int v[4];
        for (unsigned int i = 0; i < 4; ++i) {
            v[i] = d.cell_vertex(t, i);
            ASSERT_GE(v[i], 0);
            ASSERT_LT(v[i], n);
            ASSERT_EQ(lowest[v[i]], v[i]) << "a later duplicate is used";
            used.insert(v[i]);
        }
        const Vec3 p[4] = {at(xyz, v[0]), at(xyz, v[1]), at(xyz, v[2]), at(xyz, v[3])};
        ASSERT_GT(orient(p[0], p[1], p[2], p[3]), 0.0) << "cell " << t << " is not positively oriented";
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j)
                edges.insert(std::minmax(v[i], v[j]));

        for (unsigned int f = 0; f < 4; ++f) {
            // Facet f lies opposite local vertex f. facet_vertex_ must list its corners so that
            // their cross product points out of the cell, because the hull test below relies on
            // that winding.
            const unsigned int *fv = tq::Delaunay3::facet_vertex_[f];
            const int a = v[fv[0]], b = v[fv[1]], c = v[fv[2]];
            const int across = d.cell_adjacent(t, f);
            const tq::Vec<3, float> normal = d.facet_normal(t, f);
            const Vec3 nrm = {normal.x, normal.y, normal.z};
            // The normal points away from the vertex opposite the facet.
            EXPECT_LT(dot(nrm, sub(p[f], at(xyz, a))), 0.0) << "facet " << f << " of cell " << t;
            if (across == -1) {
                ++hull_facets;
                const Vec3 exact_normal = cross(sub(at(xyz, b), at(xyz, a)), sub(at(xyz, c), at(xyz, a)));
                // The dot product below is the distance from the facet's plane times the length of
                // the normal, so this scaling makes 1e-12 a distance. Points in the plane itself
                // pass, which the grid input needs.
                const double tolerance = 1e-12 * std::sqrt(dot(exact_normal, exact_normal));
                for (int q = 0; q < n; ++q)
                    ASSERT_LE(dot(exact_normal, sub(at(xyz, q), at(xyz, a))), tolerance)
                        << "point " << q << " outside hull facet";
                continue;
            }
            std::set<int> mine = {a, b, c}, theirs;
            int back = -1;
            // Adjacency must be mutual: the neighbour has to name t across one of its facets, and
            // that facet must have the same three vertices, in whatever order.
            for (unsigned int g = 0; g < 4; ++g) {
                if (d.cell_adjacent(across, g) == static_cast<int>(t))
                    back = static_cast<int>(g);
            }
            ASSERT_GE(back, 0) << "cell " << across << " does not point back to " << t;
            for (unsigned int k = 0; k < 4; ++k)
                if (k != static_cast<unsigned int>(back))
                    theirs.insert(d.cell_vertex(across, k));
            EXPECT_EQ(mine, theirs);
        }

        const Vec3 centre = circumcentre(p[0], p[1], p[2], p[3]);
        const Vec3 r = sub(p[0], centre);
        // The relative slack of 1e-9 absorbs rounding for the cell's own vertices and for
        // cospherical points, which lie on the sphere itself.
        const double radius2 = dot(r, r);
        for (int q = 0; q < n; ++q) {
            const Vec3 s = sub(at(xyz, q), centre);
            ASSERT_GE(dot(s, s), radius2 * (1.0 - 1e-9)) << "point " << q << " inside the sphere of cell " << t;
        }
    }
    for (int q = 0; q < n; ++q) {
        if (lowest[q] == q)
            EXPECT_TRUE(used.count(q)) << "distinct point " << q << " in no cell";
        else
            EXPECT_EQ(d.vertex_cell(q), -1);
    }
    // Two cells count an inner face and one cell counts a hull face, so adding the hull faces and
    // halving gives the number of faces. For five_points that is (16 + 4) / 2 = 10, and 5 vertices
    // - 10 edges + 10 faces - 4 cells = 1.
    const long long cells = d.nb_cells();
    const long long faces = (4 * cells + hull_facets) / 2;
    EXPECT_EQ(static_cast<long long>(used.size()) - static_cast<long long>(edges.size()) + faces - cells, 1);
}

Points random_points(unsigned int seed, int count) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coord(-5.0f, 5.0f);
    Points xyz;
    for (int i = 0; i < 3 * count; ++i)
        xyz.push_back(coord(rng));
    return xyz;
}

// The corners of the unit tetrahedron and, as point 4, their centroid. It lies strictly inside, so
// the result is four cells, each joining it to one hull face.
const Points five_points = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0.25f, 0.25f, 0.25f};

// Cells that hold both v and w.
int cells_around_edge(const tq::Delaunay3 &d, int v, int w) {
    int count = 0;
    for (unsigned int t = 0; t < d.nb_cells(); ++t) {
        bool has_v = false, has_w = false;
        for (unsigned int i = 0; i < 4; ++i) {
            has_v = has_v || d.cell_vertex(t, i) == v;
            has_w = has_w || d.cell_vertex(t, i) == w;
        }
        count += (has_v && has_w) ? 1 : 0;
    }
    return count;
}

// Structure of a Voronoi cell and, for finite entries, equidistance of each circumcentre from v and w.
void expect_voronoi_cell(const tq::Delaunay3 &d, const Points &xyz, unsigned int v, const tq::VoronoiCell3d &cell) {
    std::vector<unsigned int> neighbours;
    d.get_neighbors(v, neighbours);
    std::vector<unsigned int> duals(cell.facet_duals.begin(), cell.facet_duals.end());
    std::sort(duals.begin(), duals.end());
    EXPECT_EQ(duals, neighbours);
    ASSERT_EQ(cell.facet_starts.size(), cell.nb_facets() + 1);
    ASSERT_EQ(cell.positions.size(), cell.vertex_duals.size());
    for (std::size_t k = 0; k < cell.nb_facets(); ++k) {
        const int w = cell.facet_duals[k];
        // Facet k owns the entries [begin, end), which is why facet_starts has one element more
        // than there are facets.
        const int begin = cell.facet_starts[k], end = cell.facet_starts[k + 1];
        const bool unbounded = cell.infinite[begin];
        int finite = 0;
        for (int e = begin; e < end; ++e) {
            // An infinite entry holds a direction and not a point, so equidistance does not apply
            // to it.
            if (cell.infinite[e]) {
                EXPECT_TRUE(e == begin || e == end - 1) << "an infinite entry inside facet " << k;
                continue;
            }
            ++finite;
            const Vec3 c = {cell.positions[e].x, cell.positions[e].y, cell.positions[e].z};
            const Vec3 to_v = sub(c, at(xyz, static_cast<int>(v))), to_w = sub(c, at(xyz, w));
            EXPECT_NEAR(std::sqrt(dot(to_v, to_v)), std::sqrt(dot(to_w, to_w)),
                        1e-3 * (1 + std::sqrt(dot(to_v, to_v))));
        }
        // Each tetrahedron around the edge v-w contributes one circumcentre. In five_points the
        // inner edge 4-0 lies in three cells and the hull edge 0-1 in two.
        EXPECT_EQ(finite, cells_around_edge(d, static_cast<int>(v), w));
        if (unbounded) {
            EXPECT_TRUE(cell.infinite[end - 1]);
            EXPECT_EQ(cell.vertex_duals[end - 1], -1);
            // Parallel directions have a zero cross product. Two coplanar hull facets meeting in
            // the edge would give that too, so use this helper on points whose hull has no such
            // pair.
            const tq::Vec<3, float> &first = cell.positions[begin];
            const tq::Vec<3, float> &last = cell.positions[end - 1];
            EXPECT_GT(tq::length(tq::cross(first, last)), 0.0f) << "both ends use the same hull facet";
        }
    }
}

} // namespace

TEST(Delaunay3, RandomPointsGiveDelaunayTetrahedralisation) {
    for (const unsigned int seed : {1u, 20261217u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Points xyz = random_points(seed, 250);
        tq::Delaunay3 d;
        d.set_vertices(250, xyz.data());
        ASSERT_GT(d.nb_cells(), 0u);
        expect_delaunay(d, xyz);
    }
}

// The eight corners of a unit cube lie on one sphere, so these 80 points admit many valid
// triangulations, and many points share a hull plane. This puts the tolerances of expect_delaunay
// to use.
TEST(Delaunay3, GridPointsAreCospherical) {
    Points xyz;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                xyz.insert(xyz.end(), {static_cast<float>(i), static_cast<float>(j), static_cast<float>(k)});
    tq::Delaunay3 d;
    d.set_vertices(static_cast<unsigned int>(xyz.size() / 3), xyz.data());
    ASSERT_GT(d.nb_cells(), 0u);
    expect_delaunay(d, xyz);
}

TEST(Delaunay3, DuplicatesKeepInputIndices) {
    Points xyz = random_points(42u, 60);
    // Copied out first, because inserting a vector's own range into itself is undefined.
    const Points copy(xyz.begin() + 3 * 5, xyz.begin() + 3 * 25); // points 5 .. 24 again at 60 .. 79
    xyz.insert(xyz.end(), copy.begin(), copy.end());
    const Points tenth(xyz.begin() + 3 * 10, xyz.begin() + 3 * 11);
    // The new front point shifts the others up by one: old point 10 becomes 11, and its copy from
    // the step above moves from 65 to 66. Index 0 is now the lowest of the three, so it alone may
    // appear in cells.
    xyz.insert(xyz.begin(), tenth.begin(), tenth.end()); // point 0 is a copy of point 11
    tq::Delaunay3 d;
    d.set_vertices(static_cast<unsigned int>(xyz.size() / 3), xyz.data());
    ASSERT_GT(d.nb_cells(), 0u);
    expect_delaunay(d, xyz);
    EXPECT_EQ(d.vertex_cell(11), -1);
    EXPECT_NE(d.vertex_cell(0), -1);
}

TEST(Delaunay3, FivePointVoronoiCells) {
    tq::Delaunay3 d;
    d.set_vertices(5, five_points.data());
    ASSERT_EQ(d.nb_cells(), 4u);
    expect_delaunay(d, five_points);

    tq::VoronoiCell3d cell;
    d.get_voronoi_cell(4, cell, true);
    ASSERT_EQ(cell.nb_facets(), 4u);
    for (const bool infinite : cell.infinite)
        EXPECT_FALSE(infinite);
    expect_voronoi_cell(d, five_points, 4, cell);

    for (unsigned int corner = 0; corner < 4; ++corner) {
        SCOPED_TRACE("corner " + std::to_string(corner));
        d.get_voronoi_cell(corner, cell, true);
        ASSERT_EQ(cell.nb_facets(), 4u);
        // A corner has three hull edges, whose facets are unbounded, and one inner edge to point
        // 4, whose facet is closed.
        int unbounded = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int begin = cell.facet_starts[k];
            if (!cell.infinite[begin])
                continue;
            ++unbounded;
            EXPECT_NE(cell.facet_duals[k], 4); // the edge to the centroid is interior
            // Infinite directions are outward hull normals: they point away from the centroid.
            for (const int e : {begin, cell.facet_starts[k + 1] - 1}) {
                const tq::Vec<3, float> &dir = cell.positions[e];
                const Vec3 out = {dir.x, dir.y, dir.z};
                EXPECT_GT(dot(out, sub(at(five_points, static_cast<int>(corner)), at(five_points, 4))), 0.0);
            }
        }
        EXPECT_EQ(unbounded, 3);
        expect_voronoi_cell(d, five_points, corner, cell);
    }
}

TEST(Delaunay3, VoronoiCellsOfRandomPoints) {
    const Points xyz = random_points(7u, 200);
    tq::Delaunay3 d;
    d.set_vertices(200, xyz.data());
    ASSERT_GT(d.nb_cells(), 0u);
    int bounded = 0;
    for (unsigned int v = 0; v < 200; ++v) {
        SCOPED_TRACE("vertex " + std::to_string(v));
        tq::VoronoiCell3d with, without;
        d.get_voronoi_cell(v, with, true);
        d.get_voronoi_cell(v, without, false);
        expect_voronoi_cell(d, xyz, v, with);
        EXPECT_TRUE(without.positions.empty());
        EXPECT_EQ(without.facet_starts, with.facet_starts);
        EXPECT_EQ(without.facet_duals, with.facet_duals);
        EXPECT_EQ(without.vertex_duals, with.vertex_duals);
        EXPECT_EQ(without.infinite, with.infinite);
        // A cell without infinite entries is bounded. The count after the loop makes sure the test
        // also met plenty of inner vertices, not just open hull cells.
        bounded += std::none_of(with.infinite.begin(), with.infinite.end(), [](bool b) { return b; }) ? 1 : 0;
    }
    EXPECT_GT(bounded, 50);
}

TEST(Delaunay3, DegenerateInputIsReportedAndLeavesNoCells) {
    struct Case {
        std::string name;
        Points xyz;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The tilted sets satisfy z = x + y, so they extend along all three axes and a bounding box
    // would not show that they are flat. three_distinct_repeated has six points, so the raw count
    // is no guide either. In not_finite the four finite points would form a valid tetrahedron, yet
    // one NaN must reject the whole input.
    const std::vector<Case> cases = {
        {"coplanar_axis_plane", {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}},
        {"coplanar_tilted", {0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 2}},
        {"coplanar_tilted_five", {0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 2, 0.5f, 0.25f, 0.75f}},
        {"collinear", {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}},
        {"three", {0, 0, 0, 1, 0, 0, 0, 1, 0}},
        {"all_duplicates", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"three_distinct_repeated", {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"empty", {}},
        {"not_finite", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, nan, 0.2f, 0.2f, 0.2f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delaunay_test::LogRecords log;
        tq::Delaunay3 d;
        d.set_vertices(static_cast<unsigned int>(c.xyz.size() / 3), c.xyz.data());
        EXPECT_EQ(d.nb_cells(), 0u);
        // Despite its wording, this message does not end the process: the same object is queried
        // below and then given good input.
        EXPECT_TRUE(
            log.contains(el::Level::Error, "Encountered a problem: An input error was detected. Program stopped."));
        for (unsigned int v = 0; v < c.xyz.size() / 3; ++v) {
            EXPECT_EQ(d.vertex_cell(v), -1);
            tq::VoronoiCell3d cell;
            d.get_voronoi_cell(v, cell, true);
            EXPECT_EQ(cell.nb_facets(), 0u);
        }
        // The same object triangulates good input afterwards.
        d.set_vertices(5, five_points.data());
        EXPECT_EQ(d.nb_cells(), 4u);
    }
}

TEST(Delaunay3, NearlyDegenerateInputNeverEndsTheProcess) {
    // Sets that are flat or thin only up to float rounding; the tetrahedraliser may fail on them, and
    // then the failure is logged and the object has no cells.
    std::mt19937 rng(3u);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Points sheet, needle;
    for (int i = 0; i < 400; ++i) {
        // h is at most 1e-16 in size, far below the float spacing near 1, so it mostly vanishes in
        // the sums. The sheet then lies on x + y + z = 0 up to rounding.
        const float a = u(rng), b = u(rng), h = u(rng) * 1e-16f;
        sheet.insert(sheet.end(), {a + h, b + h, -a - b + h});
        needle.insert(needle.end(), {u(rng) * 1e10f, u(rng), u(rng)});
    }
    for (const Points *xyz : {&sheet, &needle}) {
        delaunay_test::LogRecords log;
        tq::Delaunay3 d;
        d.set_vertices(400, xyz->data());
        // Success and failure are both accepted, but an empty result must come with a logged
        // problem and a non-empty one must be a correct triangulation.
        if (d.nb_cells() == 0)
            EXPECT_TRUE(log.contains(el::Level::Error, "Encountered a problem: "));
        else
            expect_delaunay(d, *xyz);
    }
}

namespace {
class HandMadeDelaunay3 : public tq::Delaunay3 {
public:
    using tq::Delaunay3::other_in_face;
    using tq::Delaunay3::set_arrays;
};
} // namespace

TEST(Delaunay3, FacetNormalAndCircumcentreOfUnitTetrahedron) {
    const float corners[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const int cell[] = {0, 1, 2, 3};
    const int adjacent[] = {-1, -1, -1, -1};
    HandMadeDelaunay3 d;
    // The qualified name selects the base version, so nothing is tetrahedralised and set_arrays
    // supplies the single cell.
    d.tq::Delaunay::set_vertices(4, corners);
    d.set_arrays(1, cell, adjacent);
    // Facet 3 lies in z = 0 opposite the z corner, so its outward normal points down. Facet 0 is
    // opposite the origin, and a positive component sum shows its direction without fixing its
    // length.
    const tq::Vec<3, float> n3 = d.facet_normal(0, 3);
    EXPECT_FLOAT_EQ(n3.x, 0.0f);
    EXPECT_FLOAT_EQ(n3.y, 0.0f);
    EXPECT_FLOAT_EQ(n3.z, -1.0f);
    const tq::Vec<3, float> n0 = d.facet_normal(0, 0);
    EXPECT_GT(n0.x + n0.y + n0.z, 0.0f);
    const tq::Vec<3, float> c = d.tet_circumcenter(0);
    EXPECT_NEAR(c.x, 0.5f, 1e-6f);
    EXPECT_NEAR(c.y, 0.5f, 1e-6f);
    EXPECT_NEAR(c.z, 0.5f, 1e-6f);
}

TEST(Delaunay3, LocalIndexHelpers) {
    EXPECT_EQ(tq::internal::other(0, 1, 2), 3u);
    EXPECT_EQ(tq::internal::other(3, 1, 0), 2u);
    EXPECT_EQ(HandMadeDelaunay3::other_in_face(3, 1, 2), 0u);
    EXPECT_EQ(HandMadeDelaunay3::other_in_face(1, 2, 0), 3u);
    delaunay_test::LogRecords log;
    // With 0 repeated, no single index is left over: the result is 4, one past the last local
    // index, and the check is logged as fatal while the test keeps running.
    EXPECT_EQ(HandMadeDelaunay3::other_in_face(0, 0, 1), 4u);
    EXPECT_TRUE(log.contains(el::Level::Fatal, "Check failed: [false] Should not have reached here"));
}
