#include <pcd_algorithm/route_grid.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace tq {
namespace {

// Whether a move from cell (c, r) to its neighbour (nc, nr) is allowed: target free, no corner cutting.
bool legal_move(const RouteGrid &grid, int c, int r, int nc, int nr) {
    if (nc < 0 || nr < 0 || nc >= grid.cols() || nr >= grid.rows() || grid.is_blocked(nc + nr * grid.cols()))
        return false;
    if (nc != c && nr != r)
        return !grid.is_blocked(c + nr * grid.cols()) && !grid.is_blocked(nc + r * grid.cols());
    return true;
}

double step_length(const RouteGrid &grid, int a, int b) {
    const bool diagonal = a % grid.cols() != b % grid.cols() && a / grid.cols() != b / grid.cols();
    return (diagonal ? 1.4142135 : 1.0) * grid.cell_size();
}

// Plain Dijkstra over the same moves and step costs: the shortest path length from s to every cell.
std::vector<double> dijkstra(const RouteGrid &grid, int s) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> dist(static_cast<std::size_t>(grid.cols()) * grid.rows(), inf);
    using Item = std::pair<double, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    dist[s] = 0.0;
    queue.push({0.0, s});
    while (!queue.empty()) {
        const auto [d, u] = queue.top();
        queue.pop();
        if (d > dist[u])
            continue;
        const int c = u % grid.cols(), r = u / grid.cols();
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                if ((dr == 0 && dc == 0) || !legal_move(grid, c, r, c + dc, r + dr))
                    continue;
                const int v = c + dc + (r + dr) * grid.cols();
                const double nd = d + step_length(grid, u, v);
                if (nd < dist[v]) {
                    dist[v] = nd;
                    queue.push({nd, v});
                }
            }
    }
    return dist;
}

// Random blocked cells plus a few long walls with gaps, on a grid of cols x rows.
void add_walls(RouteGrid &grid, std::mt19937 &rng, double density) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int cell = 0; cell < grid.cols() * grid.rows(); ++cell)
        if (unit(rng) < density)
            grid.set_blocked(cell);
    std::uniform_int_distribution<int> col(0, grid.cols() - 1), row(0, grid.rows() - 1);
    for (int wall = 0; wall < 3; ++wall) {
        const int c = col(rng), gap = row(rng);
        for (int r = 0; r < grid.rows(); ++r)
            if (std::abs(r - gap) > 1)
                grid.set_blocked(c + r * grid.cols());
    }
}

TEST(RouteGrid, ShortestPathsMatchDijkstraOnWalledGrids) {
    const unsigned seed = 20261217u;
    std::mt19937 rng(seed);
    int reachable = 0, unreachable = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const int cols = 10 + trial % 23, rows = 8 + trial % 17;
        RouteGrid grid(-3.0f, 5.0f, 0.5f, cols, rows);
        add_walls(grid, rng, 0.05 + 0.01 * (trial % 30));
        std::uniform_int_distribution<int> any_cell(0, cols * rows - 1);
        for (int query = 0; query < 10; ++query) {
            const int s = any_cell(rng), t = any_cell(rng);
            if (grid.is_blocked(s) || grid.is_blocked(t))
                continue;
            const double expected = dijkstra(grid, s)[t];
            const std::vector<int> path = grid.shortest_path(s, t);
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", trial " << trial << ", " << s << " -> " << t);
            const std::size_t unlimited = static_cast<std::size_t>(cols) * rows;
            EXPECT_EQ(grid.separated(s, t, unlimited), !std::isfinite(expected));
            EXPECT_EQ(grid.separated(t, s, unlimited), !std::isfinite(expected));
            // A small budget may leave it undecided, but never calls joined cells apart.
            if (std::isfinite(expected)) {
                EXPECT_FALSE(grid.separated(s, t, 4));
            }
            if (!std::isfinite(expected)) {
                EXPECT_TRUE(path.empty());
                ++unreachable;
                continue;
            }
            ++reachable;
            ASSERT_FALSE(path.empty());
            EXPECT_EQ(path.front(), s);
            EXPECT_EQ(path.back(), t);
            double length = 0.0;
            for (std::size_t i = 1; i < path.size(); ++i) {
                const int a = path[i - 1], b = path[i];
                ASSERT_TRUE(std::abs(a % cols - b % cols) <= 1 && std::abs(a / cols - b / cols) <= 1 && a != b);
                ASSERT_TRUE(legal_move(grid, a % cols, a / cols, b % cols, b / cols));
                length += step_length(grid, a, b);
            }
            EXPECT_NEAR(length, expected, 1e-4);
        }
    }
    EXPECT_GT(reachable, 100);
    EXPECT_GT(unreachable, 10);
}

TEST(RouteGrid, NoCornerCutting) {
    // 2 x 2 cells with the off-diagonal pair blocked: the diagonal neighbours touch only at a corner.
    RouteGrid grid(0.0f, 0.0f, 1.0f, 2, 2);
    grid.set_blocked(1);
    grid.set_blocked(2);
    EXPECT_TRUE(grid.shortest_path(0, 3).empty());
    EXPECT_TRUE(grid.separated(0, 3, 4));
    EXPECT_EQ(grid.shortest_path(0, 0), std::vector<int>{0});
    EXPECT_FALSE(grid.separated(3, 3, 4));
}

TEST(RouteGrid, NearestFreeCellInBreadthFirstOrder) {
    // 5 x 5 cells, all blocked but (col 3, row 1) and (col 1, row 3), both next to the centre; the search
    // queues the row below first, so (3, 1) wins. With the ring closed, the corner (4, 4) is next.
    RouteGrid grid(0.0f, 0.0f, 1.0f, 5, 5);
    for (int cell = 0; cell < 25; ++cell)
        if (cell != 3 + 1 * 5 && cell != 1 + 3 * 5 && cell != 4 + 4 * 5)
            grid.set_blocked(cell);
    const int centre = 2 + 2 * 5;
    EXPECT_EQ(grid.nearest_free(centre), 3 + 1 * 5);
    grid.set_blocked(3 + 1 * 5);
    EXPECT_EQ(grid.nearest_free(centre), 1 + 3 * 5);
    grid.set_blocked(1 + 3 * 5);
    EXPECT_EQ(grid.nearest_free(centre), 4 + 4 * 5); // found across blocked cells
    grid.set_blocked(4 + 4 * 5);
    EXPECT_EQ(grid.nearest_free(centre), -1);
    EXPECT_EQ(grid.nearest_free(0), -1);
}

TEST(RouteGrid, CellsOfPoints) {
    RouteGrid grid(-2.0f, 1.0f, 0.5f, 8, 6);
    EXPECT_EQ(grid.cell_of(-2.0, 1.0), 0);
    EXPECT_EQ(grid.cell_of(-1.74, 1.6), 0 + 1 * 8);
    EXPECT_EQ(grid.cell_of(-2.4, 1.2), 0); // truncation towards zero, then the clamp
    EXPECT_EQ(grid.cell_of(100.0, -100.0), 7);
    EXPECT_EQ(grid.cell_of(std::nan(""), 100.0), 5 * 8);
    const Vec<2, float> centre = grid.center_of(3 + 2 * 8);
    EXPECT_FLOAT_EQ(centre.x, -0.25f);
    EXPECT_FLOAT_EQ(centre.y, 2.25f);
    EXPECT_EQ(grid.cell_of(centre.x, centre.y), 3 + 2 * 8);
}

TEST(RouteGrid, LineOfSightSamplesHalfACellApart) {
    RouteGrid grid(0.0f, 0.0f, 1.0f, 10, 10);
    grid.set_blocked(5 + 5 * 10);
    EXPECT_FALSE(grid.line_of_sight({0.5f, 5.5f}, {9.5f, 5.5f}));
    EXPECT_TRUE(grid.line_of_sight({0.5f, 4.5f}, {9.5f, 4.5f}));
    EXPECT_FALSE(grid.line_of_sight({5.5f, 5.5f}, {5.5f, 5.5f})); // a point in a blocked cell
    EXPECT_TRUE(grid.line_of_sight({4.2f, 4.2f}, {6.8f, 4.4f}));
    EXPECT_FALSE(grid.line_of_sight({0.0f, 0.0f}, {std::nanf(""), 1.0f}));
}

} // namespace
} // namespace tq
