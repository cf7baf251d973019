/*
 * Checks the 2D Delaunay triangulation against brute force: the geometry of its triangles, the
 * links between neighbouring cells, and the circular list of cells around each vertex. Small
 * awkward inputs such as grids, circles, duplicates and nearly collinear sets go through the full
 * check, whose cost grows with cells times points. Large inputs get a linear check that rebuilds
 * the incidence tables through the base class and compares them. Further tests cover input that
 * cannot be triangulated, non-finite coordinates, reuse of an object, and nearest-vertex queries
 * with ties.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/algorithm/delaunay2d.h>
#include <tavmar/algorithm/triangulator2d.h>

#include "delaunay_test_support.h"

namespace {

using Points = std::vector<float>; // x0, y0, x1, y1, ...

// Twice the signed area of a, b, c, positive when they turn counter-clockwise. The floats are
// widened before they are subtracted, so little is lost for points close together but far from the
// origin. For (0,0), (1,0), (0,1) the result is 1.
long double orient(const float *a, const float *b, const float *c) {
    return (static_cast<long double>(b[0]) - a[0]) * (static_cast<long double>(c[1]) - a[1]) -
           (static_cast<long double>(b[1]) - a[1]) * (static_cast<long double>(c[0]) - a[0]);
}

// Positive when d is inside the circle through the counter-clockwise a, b, c; bound is a rounding bound.
long double incircle(const float *a, const float *b, const float *c, const float *d, long double &bound) {
    // Moving d to the origin first keeps the numbers small; the sign of the determinant then tells
    // the side of the circle.
    const long double adx = static_cast<long double>(a[0]) - d[0], ady = static_cast<long double>(a[1]) - d[1];
    const long double bdx = static_cast<long double>(b[0]) - d[0], bdy = static_cast<long double>(b[1]) - d[1];
    const long double cdx = static_cast<long double>(c[0]) - d[0], cdy = static_cast<long double>(c[1]) - d[1];
    const long double alift = adx * adx + ady * ady, blift = bdx * bdx + bdy * bdy, clift = cdx * cdx + cdy * cdy;
    // The bound uses the same products as the determinant but with absolute values, so it grows
    // with the terms that might cancel. Cocircular points, whose true result is 0, stay below it.
    bound = 1e-12L * (alift * (std::fabs(bdx * cdy) + std::fabs(bdy * cdx)) +
                      blift * (std::fabs(cdx * ady) + std::fabs(cdy * adx)) +
                      clift * (std::fabs(adx * bdy) + std::fabs(ady * bdx)));
    return alift * (bdx * cdy - bdy * cdx) + blift * (cdx * ady - cdy * adx) + clift * (adx * bdy - ady * bdx);
}

// Area of the convex hull (monotone chain).
double hull_area(std::vector<std::pair<double, double>> p) {
    // Sorting by x and then y is what the chain needs, and removing repeats keeps zero-length
    // edges out of the cross products.
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    if (p.size() < 3)
        return 0.0;
    const auto cross = [](const std::pair<double, double> &o, const std::pair<double, double> &a,
                          const std::pair<double, double> &b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    std::vector<std::pair<double, double>> hull(2 * p.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        // Equality also drops the middle one of three collinear points, which leaves the area as
        // it is.
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p[i]) <= 0)
            --k;
        hull[k++] = p[i];
    }
    // The upper chain runs back from the last point. t keeps it from popping points of the
    // finished lower chain.
    for (std::size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], p[i - 1]) <= 0)
            --k;
        hull[k++] = p[i - 1];
    }
    // The closing chain ends on the first point again, so the last entry is dropped.
    hull.resize(k - 1);
    double area = 0.0;
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const auto &a = hull[i];
        const auto &b = hull[(i + 1) % hull.size()];
        area += a.first * b.second - b.first * a.second;
    }
    return area / 2.0;
}

// For each point the lowest index of a point at the same position.
std::vector<int> lowest_coincident(const Points &xy) {
    std::map<std::pair<float, float>, int> first;
    std::vector<int> lowest(xy.size() / 2);
    // emplace leaves an existing entry alone and returns it, so the first index seen at a position
    // serves the later ones too.
    for (std::size_t i = 0; i < lowest.size(); ++i)
        lowest[i] = first.emplace(std::make_pair(xy[2 * i], xy[2 * i + 1]), static_cast<int>(i)).first->second;
    return lowest;
}

// Checks every property the callers rely on against brute force.
void expect_delaunay(const tq::Delaunay2 &d, const Points &xy) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
    const int n = static_cast<int>(xy.size() / 2);
    const std::vector<int> lowest = lowest_coincident(xy);
    const auto pt = [&xy](int v) { return &xy[2 * static_cast<std::size_t>(v)]; };
    // Sets are sorted and free of repeats, so the comparison further down also demands that
    // get_neighbors() return ascending indices without duplicates.
    std::vector<std::set<unsigned int>> neighbours(n);
    std::vector<int> cells_of(n, 0);
    double area = 0.0;

    for (unsigned int t = 0; t < d.nb_cells(); ++t) {
        int v[3];
        for (unsigned int i = 0; i < 3; ++i) {
            v[i] = d.cell_vertex(t, i);
            ASSERT_GE(v[i], 0);
            ASSERT_LT(v[i], n);
            ASSERT_EQ(lowest[v[i]], v[i]) << "a duplicate that is not the first of its position is used";
        }
        // Strictly positive, so a flat triangle of three collinear points fails as well as a
        // clockwise one.
        ASSERT_GT(orient(pt(v[0]), pt(v[1]), pt(v[2])), 0.0L) << "triangle " << t << " is not counter-clockwise";
        area += static_cast<double>(orient(pt(v[0]), pt(v[1]), pt(v[2]))) / 2.0;
        for (unsigned int i = 0; i < 3; ++i) {
            ++cells_of[v[i]];
            neighbours[v[i]].insert(v[(i + 1) % 3]);
            neighbours[v[i]].insert(v[(i + 2) % 3]);
        }
        for (unsigned int i = 0; i < 3; ++i) {
            // Edge i lies opposite corner i and runs from corner i + 1 to corner i + 2. For
            // corners (7, 8, 9), edge 0 is 8-9.
            const int a = v[(i + 1) % 3], b = v[(i + 2) % 3];
            const int across = d.cell_adjacent(t, i);
            if (across == -1) { // hull edge: no point strictly right of it
                for (int p = 0; p < n; ++p)
                    ASSERT_GE(orient(pt(a), pt(b), pt(p)), 0.0L) << "edge " << a << "-" << b << " is no hull edge";
                continue;
            }
            ASSERT_LT(static_cast<unsigned int>(across), d.nb_cells());
            bool found = false;
            for (unsigned int j = 0; j < 3; ++j) {
                // Both cells are counter-clockwise, so the neighbour must hold the shared edge in
                // the opposite direction, b before a, and its link across that edge must lead back
                // to t.
                if (d.cell_vertex(across, (j + 1) % 3) == b && d.cell_vertex(across, (j + 2) % 3) == a) {
                    EXPECT_EQ(d.cell_adjacent(across, j), static_cast<int>(t));
                    found = true;
                }
            }
            ASSERT_TRUE(found) << "cell " << across << " does not share edge " << a << "-" << b << " with " << t;
        }
        for (int p = 0; p < n; ++p) {
            // Later duplicates are left out; the position they share is tested through its lowest
            // index.
            if (p == v[0] || p == v[1] || p == v[2] || lowest[p] != p)
                continue;
            long double bound = 0.0L;
            const long double in = incircle(pt(v[0]), pt(v[1]), pt(v[2]), pt(p), bound);
            ASSERT_LE(in, bound) << "point " << p << " lies inside the circumcircle of cell " << t;
        }
    }

    std::vector<std::pair<double, double>> all;
    for (int i = 0; i < n; ++i)
        all.emplace_back(xy[2 * i], xy[2 * i + 1]);
    const double expected_area = hull_area(all);
    // Equal areas rule out gaps inside the hull. The tolerance is relative for large areas and
    // absolute below 1.
    EXPECT_NEAR(area, expected_area, 1e-9 * std::max(1.0, expected_area));

    for (int v = 0; v < n; ++v) {
        std::vector<unsigned int> got;
        d.get_neighbors(static_cast<unsigned int>(v), got);
        EXPECT_EQ(got, std::vector<unsigned int>(neighbours[v].begin(), neighbours[v].end())) << "vertex " << v;
        if (cells_of[v] == 0) {
            EXPECT_EQ(d.vertex_cell(v), -1);
            // A point outside the triangles has to be a later duplicate, unless the input gave no
            // triangles at all.
            EXPECT_TRUE(lowest[v] != v || d.nb_cells() == 0) << "distinct point " << v << " is in no triangle";
            continue;
        }
        // The circular list around v visits each of its cells once.
        std::set<int> visited;
        const int start = d.vertex_cell(v);
        int c = start;
        do {
            // A failed insert stops the walk. Without it a list that loops without passing the
            // start cell again would keep the test running forever.
            ASSERT_TRUE(visited.insert(c).second) << "cell " << c << " visited twice around " << v;
            ASSERT_LE(visited.size(), d.nb_cells());
            c = d.next_around_vertex(c, d.index(c, v));
        } while (c != start);
        // Together with the check for repeats, the count shows that the list is complete and not
        // merely closed.
        EXPECT_EQ(static_cast<int>(visited.size()), cells_of[v]);
    }
}

// The circular lists as made by splicing each cell of a vertex in right after its vertex-to-cell
// cell, in ascending cell order, compared entry by entry.
void expect_spliced_lists(const tq::Delaunay2 &d, unsigned int vertex_count) {
    const unsigned int cells = d.nb_cells();
    // -2 is no value a real entry could have, so a slot the splicing missed would show up in the
    // comparison.
    std::vector<int> lists(3 * static_cast<std::size_t>(cells), -2);
    // First each vertex gets a list of one: its own cell points to itself. This has to be finished
    // before the splicing, which reads those entries.
    for (unsigned int v = 0; v < vertex_count; ++v) {
        const int t = d.vertex_cell(v);
        if (t != -1)
            lists[3 * t + d.index(t, static_cast<int>(v))] = t;
    }
    for (unsigned int i = 0; i < cells; ++i)
        for (unsigned int j = 0; j < 3; ++j) {
            const int v = d.cell_vertex(i, j);
            const int t = d.vertex_cell(static_cast<unsigned int>(v));
            if (t == static_cast<int>(i))
                continue;
            const unsigned int m = d.index(t, v);
            // Inserts cell i directly behind t. With t = 4 and further cells 7 and 9, the list
            // goes from 4 to 4-7 and then to 4-9-7, since the later cell lands in front of the
            // earlier one.
            lists[3 * i + j] = lists[3 * t + m];
            lists[3 * t + m] = static_cast<int>(i);
        }
    for (unsigned int i = 0; i < cells; ++i)
        for (unsigned int j = 0; j < 3; ++j)
            ASSERT_EQ(d.next_around_vertex(i, j), lists[3 * i + j]) << "cell " << i << " corner " << j;
}

// The base fed with a triangulation's cells, so that it builds the incidence tables itself.
class CellsOnly : public tq::Delaunay {
public:
    CellsOnly() : tq::Delaunay(2) {}
    using tq::Delaunay::set_arrays;
};

// Adjacency is mutual across a shared edge, and vertex-to-cell and the circular lists equal the ones the
// base builds from the same cells; linear, for inputs too large for expect_delaunay.
void expect_tables_of_the_cells(const tq::Delaunay2 &d) {
    const unsigned int cells = d.nb_cells();
    // adjacent takes its length from corners, so the order within this declaration matters.
    std::vector<int> corners(3 * static_cast<std::size_t>(cells)), adjacent(corners.size());
    for (unsigned int t = 0; t < cells; ++t)
        for (unsigned int i = 0; i < 3; ++i) {
            corners[3 * t + i] = d.cell_vertex(t, i);
            adjacent[3 * t + i] = d.cell_adjacent(t, i);
        }
    for (unsigned int t = 0; t < cells; ++t)
        for (unsigned int i = 0; i < 3; ++i) {
            const int across = adjacent[3 * t + i];
            if (across == -1)
                continue;
            ASSERT_GE(across, 0);
            ASSERT_LT(static_cast<unsigned int>(across), cells);
            const int a = corners[3 * t + (i + 1) % 3], b = corners[3 * t + (i + 2) % 3];
            bool found = false;
            for (unsigned int j = 0; j < 3; ++j)
                if (corners[3 * across + (j + 1) % 3] == b && corners[3 * across + (j + 2) % 3] == a)
                    found = adjacent[3 * across + j] == static_cast<int>(t);
            ASSERT_TRUE(found) << "cells " << t << " and " << across;
        }

    CellsOnly base;
    // The vertices are set before the cells. The base then derives vertex-to-cell and the circular
    // lists from these arrays, which gives a second result to compare with.
    base.set_vertices(d.nb_vertices(), d.vertex_ptr(0));
    base.set_arrays(cells, corners.data(), adjacent.data());
    for (unsigned int v = 0; v < d.nb_vertices(); ++v)
        ASSERT_EQ(d.vertex_cell(v), base.vertex_cell(v)) << "vertex " << v;
    for (unsigned int t = 0; t < cells; ++t)
        for (unsigned int i = 0; i < 3; ++i)
            ASSERT_EQ(d.next_around_vertex(t, i), base.next_around_vertex(t, i)) << "cell " << t << " corner " << i;
}

Points random_points(unsigned int seed, int count, float extent) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coord(0.0f, extent);
    Points xy;
    for (int i = 0; i < 2 * count; ++i)
        xy.push_back(coord(rng));
    return xy;
}

// Row by row, so point (c, r) has index r · cols + c. The four corners of each unit square lie on
// one circle, which leaves the choice of diagonal open.
Points grid(int cols, int rows) {
    Points xy;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            xy.push_back(static_cast<float>(c));
            xy.push_back(static_cast<float>(r));
        }
    return xy;
}

struct Case {
    std::string name;
    Points xy;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    all.push_back({"square", {0, 0, 1, 0, 1, 1, 0, 1}});
    all.push_back({"random", random_points(20261217u, 1500, 1000.0f)});
    all.push_back({"grid_cocircular", grid(24, 17)});
    Points doubled = grid(8, 8);
    // i runs 63, 60, ..., 0 and adds 22 repeats, so the input has 86 points of which 64 are
    // distinct.
    for (int i = 63; i >= 0; i -= 3) { // repeat every third point, later in the input
        doubled.push_back(doubled[2 * i]);
        doubled.push_back(doubled[2 * i + 1]);
    }
    all.push_back({"grid_with_duplicates", doubled});
    // (5, 5) stands at indices 0, 3 and 5. Triangles may only use index 0; the other two must stay
    // without a cell.
    Points duplicate_first = {5, 5, 0, 0, 10, 0, 5, 5, 0, 10, 5, 5, 10, 10};
    all.push_back({"duplicates_of_interior_point", duplicate_first});
    const double pi = std::acos(-1.0);
    Points circle;
    // 48 points, one every 7.5 degrees, cocircular except for the rounding to float.
    for (int i = 0; i < 48; ++i) {
        circle.push_back(static_cast<float>(100.0 * std::cos(i * pi / 24.0)));
        circle.push_back(static_cast<float>(100.0 * std::sin(i * pi / 24.0)));
    }
    all.push_back({"circle", circle});
    Points fan;
    for (int i = 0; i < 40; ++i) {
        fan.push_back(static_cast<float>(i));
        fan.push_back(0.0f);
    }
    fan.push_back(3.5f);
    fan.push_back(7.0f);
    all.push_back({"collinear_and_one_apex", fan});
    // Between 2^17 and 2^18 neighbouring floats are 1/64 apart, so an extent of 2 leaves 2 · 64 =
    // 128 steps per axis for the 300 points.
    Points tiny = random_points(7u, 300, 2.0f);
    for (float &v : tiny)
        v += 250000.0f; // far from the origin: 128 float steps per axis, many duplicates and cocircular points
    all.push_back({"tiny_extent_far_away", tiny});
    return all;
}

} // namespace

TEST(Delaunay2, TriangulationIsDelaunayWithConsistentIncidence) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        tq::Delaunay2 d;
        d.set_vertices(static_cast<unsigned int>(c.xy.size() / 2), c.xy.data());
        EXPECT_GT(d.nb_cells(), 0u);
        expect_delaunay(d, c.xy);
        expect_spliced_lists(d, static_cast<unsigned int>(c.xy.size() / 2));
    }
}

TEST(Delaunay2, LargeInputsGiveTheTablesOfTheirCells) {
    // Large enough for the threaded layout of the result; the second input reuses the object.
    const unsigned int distinct = 110000;
    Points with_duplicates = random_points(20261218u, static_cast<int>(distinct), 2000.0f);
    // Appends 2973 repeats behind the 110000 original points, so each index from distinct upwards
    // is a later duplicate of an earlier one.
    for (std::size_t i = 0; i < distinct; i += 37) {
        with_duplicates.push_back(with_duplicates[2 * i]);
        with_duplicates.push_back(with_duplicates[2 * i + 1]);
    }
    const Points lattice = grid(320, 320);
    const std::vector<const Points *> inputs = {&lattice, &with_duplicates};
    tq::Delaunay2 d;
    for (const Points *xy : inputs) {
        const unsigned int n = static_cast<unsigned int>(xy->size() / 2);
        d.set_vertices(n, xy->data());
        // The 320 by 320 grid, for example, splits into 2 · 319 · 319 = 203522 triangles for
        // 102400 points. The minimum keeps the appended repeats from raising the limit.
        ASSERT_GT(d.nb_cells(), std::min(n, distinct)); // about 2 n triangles
        expect_tables_of_the_cells(d);
    }
    // d still holds the result of the last loop pass, so with_duplicates has to stay the last of
    // the inputs.
    for (unsigned int v = distinct; v < with_duplicates.size() / 2; ++v)
        ASSERT_EQ(d.vertex_cell(v), -1) << "later duplicate " << v;
}

TEST(Delaunay2, SquareGivesTwoTrianglesAndDiagonalCornersHaveThreeNeighbours) {
    const Points xy = {0, 0, 1, 0, 1, 1, 0, 1};
    tq::Delaunay2 d;
    d.set_vertices(4, xy.data());
    ASSERT_EQ(d.nb_cells(), 2u);
    // Either diagonal is valid for four cocircular corners, so the test counts instead of naming
    // vertices: the two ends of the diagonal have three neighbours, the other two corners have
    // two.
    int three = 0;
    for (unsigned int v = 0; v < 4; ++v) {
        std::vector<unsigned int> n;
        d.get_neighbors(v, n);
        ASSERT_TRUE(n.size() == 2 || n.size() == 3);
        three += n.size() == 3 ? 1 : 0;
    }
    EXPECT_EQ(three, 2);
}

TEST(Delaunay2, CollinearCountsFollowEuler) {
    // Points on a line with one apex: every segment of the line makes one triangle with the apex.
    Points xy;
    for (int i = 0; i < 40; ++i) {
        xy.push_back(static_cast<float>(i));
        xy.push_back(0.0f);
    }
    xy.push_back(3.5f);
    xy.push_back(7.0f);
    tq::Delaunay2 d;
    d.set_vertices(41, xy.data());
    // Forty points on the line form 39 segments. Euler agrees: all 41 points lie on the boundary,
    // and 2 · 41 - 2 - 41 = 39.
    EXPECT_EQ(d.nb_cells(), 39u);
}

TEST(Delaunay2, DegenerateInputGivesNoTriangles) {
    const std::vector<Case> degenerate = {
        {"empty", {}},
        {"one", {1, 2}},
        {"two", {1, 2, 3, 4}},
        {"three_collinear", {0, 0, 1, 1, 2, 2}},
        {"all_duplicates", {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"many_collinear", grid(50, 1)},
        {"two_distinct_repeated", {0, 0, 1, 1, 0, 0, 1, 1, 0, 0}},
    };
    for (const Case &c : degenerate) {
        SCOPED_TRACE(c.name);
        tq::Delaunay2 d;
        // For the empty case the count is 0 and data() may be null.
        d.set_vertices(static_cast<unsigned int>(c.xy.size() / 2), c.xy.data());
        EXPECT_EQ(d.nb_cells(), 0u);
        for (unsigned int v = 0; v < c.xy.size() / 2; ++v) {
            EXPECT_EQ(d.vertex_cell(v), -1);
            // The entry 99 is there to be removed: get_neighbors() must clear the list even when a
            // vertex has no neighbours.
            std::vector<unsigned int> n = {99};
            d.get_neighbors(v, n);
            EXPECT_TRUE(n.empty());
        }
    }
}

TEST(Delaunay2, NonFiniteCoordinateIsLoggedAndGivesNoTriangles) {
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Points xy = random_points(3u, 50, 10.0f);
        // Index 61 is 2 · 30 + 1, the y coordinate of point 30, which the log message has to name.
        xy[61] = bad;
        // Created before set_vertices() so that the error it logs is recorded.
        delaunay_test::LogRecords log;
        tq::Delaunay2 d;
        d.set_vertices(50, xy.data());
        EXPECT_EQ(d.nb_cells(), 0u);
        EXPECT_TRUE(log.contains(el::Level::Error, "point 30 has a non-finite coordinate"));

        tq::internal::TriangulateIO2 in, out;
        in.points.assign(xy.begin(), xy.end());
        // Filled beforehand to show that a refused run empties the output and does not leave old
        // triangles behind.
        out.triangles = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(tq::internal::triangulate_2d(in, out, error));
        EXPECT_EQ(out.number_of_triangles(), 0u);
        EXPECT_FALSE(error.empty());
    }
}

TEST(Delaunay2, SecondSetVerticesReplacesTheTriangulation) {
    const Points first = random_points(11u, 200, 50.0f);
    const Points second = grid(6, 5);
    tq::Delaunay2 d;
    d.set_vertices(200, first.data());
    // The second input has 30 points against 200 before, so cells left over from the first run
    // would break the vertex range or the area check.
    d.set_vertices(30, second.data());
    expect_delaunay(d, second);
    EXPECT_EQ(d.nb_vertices(), 30u);
}

TEST(Delaunay2, NearestVertexMatchesBruteForceAndTiesKeepLowerIndex) {
    const Points xy = random_points(5u, 300, 100.0f);
    tq::Delaunay2 d;
    d.set_vertices(300, xy.data());
    std::mt19937 rng(99u);
    // The range reaches 10 beyond the points on each side, so queries can also fall outside the
    // triangulation.
    std::uniform_real_distribution<float> coord(-10.0f, 110.0f);
    for (int q = 0; q < 50; ++q) {
        const float p[2] = {coord(rng), coord(rng)};
        unsigned int best = 0;
        // The strict comparison lets a later point win only when it is closer, the same tie rule
        // as the one tested below.
        for (unsigned int i = 1; i < 300; ++i)
            if (tq::internal::squared_distance<float>(2, &xy[2 * i], p) <
                tq::internal::squared_distance<float>(2, &xy[2 * best], p))
                best = i;
        EXPECT_EQ(d.nearest_vertex(p), best);
    }

    const Points pair = {0, 0, 2, 0, 1, 5};
    tq::Delaunay2 tie;
    tie.set_vertices(3, pair.data());
    const float middle[2] = {1, 0};
    // Points 0 and 1 both have squared distance 1 from (1, 0), and point 2 has 25; the lower index
    // must win the tie.
    EXPECT_EQ(tie.nearest_vertex(middle), 0u);
}

TEST(Delaunay2, DuplicateCheckNeedsStoredNeighbours) {
    const Points xy = grid(3, 3);
    tq::Delaunay2 d;
    d.set_vertices(9, xy.data());
    delaunay_test::LogRecords log;
    // false alone does not tell whether duplicates were found to be absent or the check could not
    // run, so the test also looks for the warning.
    EXPECT_FALSE(d.check_duplicate_vertices());
    EXPECT_TRUE(log.contains(el::Level::Warning, "Failed checking duplicate vertices: neighbors not stored"));
}
