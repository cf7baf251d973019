#include <pcd_algorithm/canopy_projection.h>

#include <pcd_algorithm/point_cloud_voxelizer.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace tq {

namespace {

constexpr double kCoverCell = 0.1;             // metres
constexpr double kMaxCoverCells = 400000000.0; // one byte each

// The cover raster: one byte per 0.1 m cell, lower-left corner at the smallest x, y of the tree points.
struct CoverRaster {
    float min_x = 0.0f;
    float min_y = 0.0f;
    int cols = 1;
    int rows = 1;
    std::vector<unsigned char> cells;
};

double cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// Whether (px, py) lies inside or on the border of a counter-clockwise convex polygon.
bool inside(const std::vector<Vec<2, float>> &outline, float px, float py) {
    const std::size_t n = outline.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Vec<2, float> &a = outline[k];
        const Vec<2, float> &b = outline[(k + 1) % n];
        const double value = (static_cast<double>(b.x) - a.x) * (static_cast<double>(py) - a.y) -
                             (static_cast<double>(b.y) - a.y) * (static_cast<double>(px) - a.x);
        if (value < 0.0)
            return false;
    }
    return true;
}

// Cell index (truncated towards zero) of an offset from the raster corner.
int cell_index(float offset) {
    return static_cast<int>(static_cast<double>(offset) / kCoverCell);
}

float cell_centre(int index, float corner) {
    return static_cast<float>((index + 0.5) * kCoverCell) + corner;
}

// The columns whose centres the row at height py should have inside the crown, from the crossings of its
// edges: {first, last}, or {1, 0} when the row misses the polygon. Only a guess: the exact test decides.
std::pair<int, int> estimated_run(const std::vector<Vec<2, float>> &outline, float py, const CoverRaster &raster) {
    double left = HUGE_VAL;
    double right = -HUGE_VAL;
    const std::size_t n = outline.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Vec<2, float> &a = outline[k];
        const Vec<2, float> &b = outline[(k + 1) % n];
        if (a.y == b.y || py < std::min(a.y, b.y) || py > std::max(a.y, b.y))
            continue;
        const double x =
            a.x + (static_cast<double>(py) - a.y) * (static_cast<double>(b.x) - a.x) / (static_cast<double>(b.y) - a.y);
        left = std::min(left, x);
        right = std::max(right, x);
    }
    if (!(left <= right))
        return {1, 0};
    return {static_cast<int>(std::ceil((left - raster.min_x) / kCoverCell - 0.5)),
            static_cast<int>(std::floor((right - raster.min_x) / kCoverCell - 0.5))};
}

// Marks the cells of one row whose centres lie in the crown; returns how many were newly marked. Each edge
// test is monotone along a row (also in floating point), so the inside cells form one run: from a cell found
// inside (near the estimated middle, else by a scan), its ends are found by bisection.
std::size_t mark_row(const std::vector<Vec<2, float>> &outline, int r, int first, int last, CoverRaster &raster) {
    const float py = cell_centre(r, raster.min_y);
    auto is_inside = [&](int c) { return inside(outline, cell_centre(c, raster.min_x), py); };
    const std::pair<int, int> estimate = estimated_run(outline, py, raster);
    int seed = std::clamp(estimate.first + (estimate.second - estimate.first) / 2, first, last);
    if (!is_inside(seed)) {
        seed = first;
        while (seed <= last && !is_inside(seed))
            ++seed;
        if (seed > last)
            return 0;
    }
    int begin = seed; // the lowest inside column: low is outside, begin inside
    for (int low = first - 1; begin - low > 1;) {
        const int mid = low + (begin - low) / 2;
        (is_inside(mid) ? begin : low) = mid;
    }
    int end = seed; // the highest inside column: end is inside, high outside
    for (int high = last + 1; high - end > 1;) {
        const int mid = end + (high - end) / 2;
        (is_inside(mid) ? end : high) = mid;
    }
    std::size_t marked = 0;
    unsigned char *row = raster.cells.data() + static_cast<std::size_t>(r) * raster.cols;
    for (int c = begin; c <= end; ++c) {
        marked += row[c] == 0 ? 1 : 0;
        row[c] = 1;
    }
    return marked;
}

std::size_t mark_crown(const std::vector<Vec<2, float>> &outline, CoverRaster &raster) {
    GenericBox<2, float> box;
    for (const Vec<2, float> &p : outline)
        box.grow(p);
    const int first_col = std::max(0, cell_index(box.min_coord(0) - raster.min_x));
    const int last_col = std::min(raster.cols - 1, cell_index(box.max_coord(0) - raster.min_x));
    const int first_row = std::max(0, cell_index(box.min_coord(1) - raster.min_y));
    const int last_row = std::min(raster.rows - 1, cell_index(box.max_coord(1) - raster.min_y));
    std::size_t marked = 0;
    for (int r = first_row; r <= last_row; ++r)
        if (first_col <= last_col)
            marked += mark_row(outline, r, first_col, last_col, raster);
    return marked;
}

} // namespace

bool CanopyProjection::compute(const PointCloud *cloud, std::vector<Crown> &crowns, Report &report,
                               std::string &error) {
    report = Report();
    crowns.clear();
    const std::vector<PointCloudVoxelizer::TreePoints> trees = PointCloudVoxelizer::tree_points(cloud);
    if (trees.empty()) {
        error = "The point cloud has no tree points (class 3).";
        return false;
    }

    GenericBox<2, float> extent;
    for (const PointCloudVoxelizer::TreePoints &tree : trees)
        for (const Vec<3, float> &p : tree.points)
            extent.grow(Vec<2, float>(p.x, p.y));
    const float width = extent.range(0);
    const float depth = extent.range(1);
    // Sized in double and checked before any conversion or allocation; NaN fails the comparison too.
    const double cols = std::max(1.0, std::ceil(static_cast<double>(width) / kCoverCell));
    const double rows = std::max(1.0, std::ceil(static_cast<double>(depth) / kCoverCell));
    if (!(cols * rows <= kMaxCoverCells)) {
        error = "The trees spread over too large an area for the canopy cover raster.";
        return false;
    }
    CoverRaster raster;
    raster.min_x = extent.min_coord(0);
    raster.min_y = extent.min_coord(1);
    raster.cols = static_cast<int>(cols);
    raster.rows = static_cast<int>(rows);
    try {
        raster.cells.assign(static_cast<std::size_t>(cols * rows), 0);
    } catch (const std::bad_alloc &) {
        error = "There is not enough memory for the canopy cover raster.";
        return false;
    }

    crowns.reserve(trees.size());
    std::vector<Vec<2, float>> footprint;
    for (const PointCloudVoxelizer::TreePoints &tree : trees) {
        footprint.clear();
        for (const Vec<3, float> &p : tree.points)
            footprint.emplace_back(p.x, p.y);
        Crown crown;
        crown.color = tree.color;
        crown.outline = convex_hull(footprint);
        crown.area = polygon_area(crown.outline);
        report.crowns_area += crown.area;
        crowns.push_back(std::move(crown));
    }

    std::size_t covered = 0;
    for (const Crown &crown : crowns)
        if (crown.outline.size() >= 3)
            covered += mark_crown(crown.outline, raster);
    report.cover_area = static_cast<double>(covered) * kCoverCell * kCoverCell;
    report.extent_area = static_cast<double>(depth) * static_cast<double>(width);
    return true;
}

std::vector<Vec<2, float>> CanopyProjection::convex_hull(std::vector<Vec<2, float>> points) {
    // A NaN would break the sort's ordering; infinite points have no place on a finite outline.
    points.erase(std::remove_if(points.begin(), points.end(),
                                [](const Vec<2, float> &p) { return !std::isfinite(p.x) || !std::isfinite(p.y); }),
                 points.end());
    std::sort(points.begin(), points.end(),
              [](const Vec<2, float> &a, const Vec<2, float> &b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    points.erase(std::unique(points.begin(), points.end(),
                             [](const Vec<2, float> &a, const Vec<2, float> &b) { return a.x == b.x && a.y == b.y; }),
                 points.end());
    if (points.size() < 3)
        return points;

    // Non-positive turns are dropped: the hull keeps only strict left turns.
    auto turn = [](const Vec<2, float> &o, const Vec<2, float> &a, const Vec<2, float> &b) {
        return cross(static_cast<double>(a.x) - o.x, static_cast<double>(a.y) - o.y, static_cast<double>(b.x) - o.x,
                     static_cast<double>(b.y) - o.y);
    };
    std::vector<Vec<2, float>> hull;
    hull.reserve(points.size() + 1);
    for (const Vec<2, float> &p : points) {
        while (hull.size() >= 2 && turn(hull[hull.size() - 2], hull.back(), p) <= 0.0)
            hull.pop_back();
        hull.push_back(p);
    }
    const std::size_t lower_size = hull.size();
    for (std::size_t i = points.size() - 1; i-- > 0;) {
        while (hull.size() > lower_size && turn(hull[hull.size() - 2], hull.back(), points[i]) <= 0.0)
            hull.pop_back();
        hull.push_back(points[i]);
    }
    hull.pop_back();
    return hull;
}

double CanopyProjection::polygon_area(const std::vector<Vec<2, float>> &polygon) {
    if (polygon.size() < 3)
        return 0.0;
    const Vec<2, float> &origin = polygon[0];
    double sum = 0.0;
    for (std::size_t i = 2; i < polygon.size(); ++i)
        sum += cross(static_cast<double>(polygon[i - 1].x) - origin.x, static_cast<double>(polygon[i - 1].y) - origin.y,
                     static_cast<double>(polygon[i].x) - origin.x, static_cast<double>(polygon[i].y) - origin.y);
    return 0.5 * std::abs(sum);
}

double CanopyProjection::cover_percentage(const Report &report) {
    if (!(report.extent_area > 0.0) || !std::isfinite(report.extent_area))
        return 0.0;
    return report.cover_area * 100.0 / report.extent_area;
}

} // namespace tq
