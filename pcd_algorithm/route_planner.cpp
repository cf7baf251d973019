#include <pcd_algorithm/route_planner.h>

#include <pcd_algorithm/route_grid.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tq {

namespace {

constexpr float kMargin = 25.0f; // metres around the waypoints
constexpr double kTargetCells = 4000000.0;
constexpr float kMinCell = 0.25f;          // metres
constexpr std::size_t kProbeCells = 65536; // cells each side of the reachability probe may visit

using Point2 = Vec<2, float>;

// The grid over the waypoints' box widened by the margin; null when a coordinate or the box is not finite.
std::unique_ptr<RouteGrid> make_grid(const std::vector<Vec<3, float>> &waypoints) {
    for (const Vec<3, float> &p : waypoints)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return nullptr;
    float min_x = waypoints[0].x, max_x = min_x, min_y = waypoints[0].y, max_y = min_y;
    for (const Vec<3, float> &p : waypoints) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    min_x -= kMargin;
    min_y -= kMargin;
    const float width = (max_x + kMargin) - min_x, height = (max_y + kMargin) - min_y;
    if (!std::isfinite(width) || !std::isfinite(height))
        return nullptr;
    // The second term only matters for a box more than 4,000,000 times longer than wide, where the first
    // would still leave millions of cells along the long side.
    const double cell =
        std::max({static_cast<double>(kMinCell), std::sqrt(static_cast<double>(width) * height / kTargetCells),
                  std::max(width, height) / kTargetCells});
    const float cell_size = static_cast<float>(cell);
    const int cols = static_cast<int>(std::ceil(width / cell_size)) + 1;
    const int rows = static_cast<int>(std::ceil(height / cell_size)) + 1;
    return std::make_unique<RouteGrid>(min_x, min_y, cell_size, cols, rows);
}

// Marks the widened footprints of the voxels in the walking band. The rectangles are summed in a difference
// array, so the cost does not grow with the clearance.
void block_voxels(const std::vector<PointCloudVoxelizer::Voxel> &voxels, float voxel_size,
                  const std::function<float(float, float)> &ground_height, const RoutePlanner::Options &options,
                  RouteGrid &grid) {
    const int cols = grid.cols(), rows = grid.rows();
    std::vector<int> coverage(static_cast<std::size_t>(cols + 1) * static_cast<std::size_t>(rows + 1), 0);
    const auto at = [cols](int c, int r) {
        return static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * (cols + 1);
    };
    const float h = voxel_size / 2;
    const double band = options.eye_height + options.clearance;
    const double reach = options.clearance + h;
    bool any = false;
    for (const PointCloudVoxelizer::Voxel &voxel : voxels) {
        const Vec<3, float> &v = voxel.center;
        const float g = ground_height(v.x, v.y);
        if (g > v.z + h || v.z - h > g + band)
            continue;
        const int c0 = grid.column_of(v.x - reach), c1 = grid.column_of(v.x + reach);
        const int r0 = grid.row_of(v.y - reach), r1 = grid.row_of(v.y + reach);
        if (c0 > c1 || r0 > r1)
            continue;
        ++coverage[at(c0, r0)];
        --coverage[at(c1 + 1, r0)];
        --coverage[at(c0, r1 + 1)];
        ++coverage[at(c1 + 1, r1 + 1)];
        any = true;
    }
    if (!any)
        return;
    // Prefix sums in place: a cell is blocked when any rectangle covers it.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            int &sum = coverage[at(c, r)];
            if (c > 0)
                sum += coverage[at(c - 1, r)];
            if (r > 0)
                sum += coverage[at(c, r - 1)];
            if (c > 0 && r > 0)
                sum -= coverage[at(c - 1, r - 1)];
            if (sum > 0)
                grid.set_blocked(c + r * cols);
        }
}

// The waypoints' x, y, each moved out of a blocked cell to the nearest free cell where there is one.
std::vector<Point2> free_waypoints(const std::vector<Vec<3, float>> &waypoints, RouteGrid &grid, int &moved) {
    std::vector<Point2> points;
    points.reserve(waypoints.size());
    for (const Vec<3, float> &p : waypoints) {
        Point2 point(p.x, p.y);
        const int cell = grid.cell_of(p.x, p.y);
        if (grid.is_blocked(cell)) {
            const int free_cell = grid.nearest_free(cell);
            if (free_cell >= 0)
                point = grid.center_of(free_cell);
            ++moved;
        }
        points.push_back(point);
    }
    return points;
}

// Keeps P0, then from each kept point the farthest later point in sight (at least the next one).
std::vector<Point2> shorten(const std::vector<Point2> &points, const RouteGrid &grid) {
    std::vector<Point2> result = {points.front()};
    const std::size_t last = points.size() - 1;
    std::size_t a = 0;
    while (a < last) {
        std::size_t next = a + 1;
        for (std::size_t i = last; i > a + 1; --i)
            if (grid.line_of_sight(points[a], points[i])) {
                next = i;
                break;
            }
        result.push_back(points[next]);
        a = next;
    }
    return result;
}

// Appends the way from a to b (a already in the route): straight when in sight, else a shortened detour,
// else straight and counted as blocked.
void append_segment(const Point2 &a, const Point2 &b, RouteGrid &grid, std::vector<Point2> &route,
                    RoutePlanner::Report &report) {
    if (grid.line_of_sight(a, b)) {
        route.push_back(b);
        return;
    }
    const int start = grid.cell_of(a.x, a.y), goal = grid.cell_of(b.x, b.y);
    // An enclosed goal would make A* flood everything reachable from the start; the bounded two-sided probe
    // finds it at the cost of the enclosure. Undecided cases go to A*, whose result stands.
    const std::vector<int> cells =
        grid.separated(start, goal, kProbeCells) ? std::vector<int>() : grid.shortest_path(start, goal);
    if (cells.empty()) {
        route.push_back(b);
        ++report.blocked_segments;
        return;
    }
    std::vector<Point2> detour;
    detour.reserve(cells.size() + 2);
    detour.push_back(a);
    for (const int cell : cells)
        detour.push_back(grid.center_of(cell));
    detour.push_back(b);
    const std::vector<Point2> shortened = shorten(detour, grid);
    route.insert(route.end(), shortened.begin() + 1, shortened.end());
    ++report.detours;
}

} // namespace

std::vector<Vec<3, float>> RoutePlanner::plan(const std::vector<Vec<3, float>> &waypoints,
                                              const std::vector<PointCloudVoxelizer::Voxel> &voxels, float voxel_size,
                                              const std::function<float(float, float)> &ground_height,
                                              const Options &options, Report &report) {
    report = Report();
    if (waypoints.size() < 2)
        return waypoints;
    const std::unique_ptr<RouteGrid> grid = make_grid(waypoints);
    if (!grid)
        return waypoints;

    block_voxels(voxels, voxel_size, ground_height, options, *grid);
    const std::vector<Point2> points = free_waypoints(waypoints, *grid, report.moved_points);

    std::vector<Point2> route = {points.front()};
    for (std::size_t i = 1; i < points.size(); ++i)
        append_segment(points[i - 1], points[i], *grid, route, report);

    std::vector<Vec<3, float>> grounded;
    grounded.reserve(route.size());
    for (const Point2 &p : route)
        grounded.emplace_back(p.x, p.y, ground_height(p.x, p.y));
    return grounded;
}

} // namespace tq
