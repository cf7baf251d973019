#include <pcd_algorithm/chm_generator.h>

#include <pcd_algorithm/frame_bins.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tq {

namespace {

constexpr double kMaxCells = 16000000.0;
constexpr unsigned short kGroundClass = 2;
constexpr unsigned short kTreeClass = 3;

// A canopy point: local x, y and the height above the DTM.
struct CanopyPoint {
    float x;
    float y;
    float h;
};

Vec<3, double> cloud_translation(const PointCloud *cloud) {
    Vec3d offset;
    translation_of(*cloud, offset);
    return offset;
}

bool same_translation(const Vec<3, double> &a, const Vec<3, double> &b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The selected points with a DTM height under them and at least min_height above it, in cloud order.
std::vector<CanopyPoint> canopy_points(const PointCloud *cloud, const std::vector<unsigned short> &classes,
                                       const DtmGrid &dtm, const ChmGenerator::Options &options,
                                       ChmGenerator::Report &report) {
    const std::vector<Vec<3, float>> &points = cloud->points();
    const auto deleted = get_property(*cloud, prop::deleted);
    const bool skip_deleted = cloud->has_garbage() && deleted;
    const auto is_source = [&options](unsigned short c) {
        return options.source == 0 ? c == kTreeClass : c != kGroundClass;
    };
    // Reserved for every selected point: millions of them would otherwise be copied while growing.
    std::vector<CanopyPoint> kept;
    kept.reserve(static_cast<std::size_t>(std::count_if(classes.begin(), classes.end(), is_source)));
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!is_source(classes[i]) || (skip_deleted && deleted.vector()[i]))
            continue;
        const Vec<3, float> &p = points[i];
        if (!dtm.has_height_at(p.x, p.y)) {
            ++report.points_above_holes;
            continue;
        }
        const float h = p.z - dtm.height_at(p.x, p.y);
        if (h >= options.min_height)
            kept.push_back({p.x, p.y, h});
    }
    return kept;
}

// The lowest and highest of the absolute coordinates along an axis; NaN are passed over.
struct Span {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();

    void grow(double a) {
        low = std::min(low, a);
        high = std::max(high, a);
    }
};

// Whether the span and the origin lie within 2^50 cells of 0. There a quotient (a - origin) / size is off by
// less than half a cell, and a point's cell differs from the floor (closing edge from the ceiling) of its
// quotient by at most one, so no point more than three cells above the lowest can open a range of cells,
// nor one more than four below the highest close it.
bool ends_decide(const Span &span, double origin, double size) {
    const double limit = 1125899906842624.0 * size;
    return std::abs(span.low) < limit && std::abs(span.high) < limit && std::abs(origin) < limit;
}

// Sets the extent, origin and size of the empty grid; false when it would exceed kMaxCells (or is not finite).
// The grid spans the DTM and every kept point, each point binned as its cell is (cell_of); only the points
// near the ends of the span are binned for that where those decide.
bool size_grid(const std::vector<CanopyPoint> &kept, const frame_bins::Bands &bands, const DtmGrid &dtm,
               double resolution, DtmGrid &chm) {
    Span xs, ys;
    for (const CanopyPoint &p : kept) {
        xs.grow(p.x + chm.translation.x);
        ys.grow(p.y + chm.translation.y);
    }
    const double infinity = std::numeric_limits<double>::infinity();
    const double low_x = ends_decide(xs, 0.0, resolution) ? xs.low + 3.0 * resolution : infinity;
    const double low_y = ends_decide(ys, 0.0, resolution) ? ys.low + 3.0 * resolution : infinity;
    double first_col = std::floor(dtm.origin_x / resolution);
    double first_row = std::floor(dtm.origin_y / resolution);
    for (const CanopyPoint &p : kept) {
        const double x = p.x + chm.translation.x;
        const double y = p.y + chm.translation.y;
        if (x <= low_x)
            first_col = std::min(first_col, frame_bins::cell_of(x, 0.0, resolution, bands(0, p.x)));
        if (y <= low_y)
            first_row = std::min(first_row, frame_bins::cell_of(y, 0.0, resolution, bands(1, p.y)));
    }
    const double origin_x = first_col * resolution;
    const double origin_y = first_row * resolution;
    const double high_x = ends_decide(xs, origin_x, resolution) ? xs.high - 4.0 * resolution : -infinity;
    const double high_y = ends_decide(ys, origin_y, resolution) ? ys.high - 4.0 * resolution : -infinity;
    double cols = std::ceil((dtm.origin_x + dtm.cols * dtm.cell_size - origin_x) / resolution);
    double rows = std::ceil((dtm.origin_y + dtm.rows * dtm.cell_size - origin_y) / resolution);
    for (const CanopyPoint &p : kept) {
        const double x = p.x + chm.translation.x;
        const double y = p.y + chm.translation.y;
        if (x >= high_x)
            cols = std::max(cols, frame_bins::closing_edge(x, origin_x, resolution, bands(0, p.x)));
        if (y >= high_y)
            rows = std::max(rows, frame_bins::closing_edge(y, origin_y, resolution, bands(1, p.y)));
    }
    cols = std::max(1.0, cols);
    rows = std::max(1.0, rows);
    // Checked in double before any conversion to int; NaN fails the comparison too.
    if (!(cols * rows <= kMaxCells))
        return false;
    chm.origin_x = origin_x;
    chm.origin_y = origin_y;
    chm.cols = static_cast<int>(cols);
    chm.rows = static_cast<int>(rows);
    return true;
}

// NaN everywhere; cells whose centre lies over the terrain read 0 m unless empty cells are to stay empty.
void fill_background(const DtmGrid &dtm, int empty_cells, DtmGrid &chm) {
    std::fill(chm.heights.begin(), chm.heights.end(), std::numeric_limits<float>::quiet_NaN());
    if (empty_cells != 0)
        return;
    for (int r = 0; r < chm.rows; ++r) {
        const float y = static_cast<float>(chm.origin_y - chm.translation.y + (r + 0.5) * chm.cell_size);
        for (int c = 0; c < chm.cols; ++c) {
            const float x = static_cast<float>(chm.origin_x - chm.translation.x + (c + 0.5) * chm.cell_size);
            if (dtm.has_height_at(x, y))
                chm.heights[c + static_cast<std::size_t>(r) * chm.cols] = 0.0f;
        }
    }
}

// g clamped to 0..last as an int; NaN gives 0.
int clamped_index(double g, int last) {
    if (!(g > 0.0))
        return 0;
    return g >= last ? last : static_cast<int>(g);
}

// The cell of a point by its absolute position, alike in every frame; a point on the grid's closing edge
// goes to the last column (row).
std::size_t cell_of(const CanopyPoint &p, const frame_bins::Bands &bands, const DtmGrid &chm) {
    const double gx = frame_bins::cell_of(p.x + chm.translation.x, chm.origin_x, chm.cell_size, bands(0, p.x));
    const double gy = frame_bins::cell_of(p.y + chm.translation.y, chm.origin_y, chm.cell_size, bands(1, p.y));
    const int c = clamped_index(gx, chm.cols - 1);
    const int r = clamped_index(gy, chm.rows - 1);
    return static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * static_cast<std::size_t>(chm.cols);
}

// Groups the heights by cell (counting sort) and gives each occupied cell the m-th smallest height of its
// n points, m = ceil(percentile / 100 * n) within 1..n; the same value as sorting all (cell, h) pairs.
void bin_percentiles(const std::vector<CanopyPoint> &kept, const frame_bins::Bands &bands, double percentile,
                     DtmGrid &chm) {
    const std::size_t cell_count = chm.heights.size();
    std::vector<std::uint32_t> cells(kept.size());
    std::vector<std::uint32_t> offsets(cell_count + 1, 0);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        cells[i] = static_cast<std::uint32_t>(cell_of(kept[i], bands, chm));
        ++offsets[cells[i] + 1];
    }
    for (std::size_t c = 0; c < cell_count; ++c)
        offsets[c + 1] += offsets[c];
    std::vector<float> heights(kept.size());
    {
        std::vector<std::uint32_t> next(offsets.begin(), offsets.end() - 1);
        for (std::size_t i = 0; i < kept.size(); ++i)
            heights[next[cells[i]]++] = kept[i].h;
    }
    for (std::size_t c = 0; c < cell_count; ++c) {
        const std::size_t n = offsets[c + 1] - offsets[c];
        if (n == 0)
            continue;
        const double wanted = std::ceil(percentile / 100.0 * static_cast<double>(n));
        const std::size_t m = static_cast<std::size_t>(std::clamp(wanted, 1.0, static_cast<double>(n)));
        float *run = heights.data() + offsets[c];
        std::nth_element(run, run + (m - 1), run + n);
        chm.heights[c] = run[m - 1];
    }
}

// Insertion sort of at most nine values (std::sort here trips a false array-bounds warning).
void sort_window(float *values, int n) {
    for (int i = 1; i < n; ++i) {
        const float value = values[i];
        int j = i;
        for (; j > 0 && values[j - 1] > value; --j)
            values[j] = values[j - 1];
        values[j] = value;
    }
}

// One 3 x 3 median pass from grid into filtered; whether any value changed.
bool median_pass(const DtmGrid &grid, std::vector<float> &filtered) {
    filtered = grid.heights;
    bool changed = false;
    float window[9];
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < grid.cols; ++c) {
            const std::size_t index = c + static_cast<std::size_t>(r) * grid.cols;
            if (std::isnan(grid.heights[index]))
                continue;
            int n = 0;
            for (int rr = std::max(r - 1, 0); rr <= std::min(r + 1, grid.rows - 1); ++rr)
                for (int cc = std::max(c - 1, 0); cc <= std::min(c + 1, grid.cols - 1); ++cc) {
                    const float value = grid.heights[cc + static_cast<std::size_t>(rr) * grid.cols];
                    if (!std::isnan(value))
                        window[n++] = value;
                }
            sort_window(window, n);
            filtered[index] = window[n / 2];
            changed = changed || filtered[index] != grid.heights[index];
        }
    }
    return changed;
}

void collect_statistics(const DtmGrid &chm, double min_height, ChmGenerator::Report &report) {
    double sum = 0.0;
    for (const float value : chm.heights) {
        if (std::isnan(value))
            continue;
        ++report.cells;
        if (value >= min_height) {
            ++report.canopy_cells;
            report.max_height = std::max(report.max_height, value);
            sum += value;
        }
    }
    if (report.canopy_cells > 0)
        report.mean_height = static_cast<float>(sum / static_cast<double>(report.canopy_cells));
}

} // namespace

bool ChmGenerator::generate(const PointCloud *cloud, const DtmGrid &dtm, const Options &options, DtmGrid &chm,
                            Report &report, std::string &error) {
    report = Report();
    if (!(options.resolution > 0.0 && std::isfinite(options.resolution))) {
        error = "The resolution must be a positive number of metres.";
        return false;
    }
    if (!(options.percentile >= 0.0 && options.percentile <= 100.0)) {
        error = "The percentile must lie between 0 and 100.";
        return false;
    }
    const auto classification =
        cloud != nullptr ? get_property(*cloud, prop::classification) : PointCloud::VertexProperty<unsigned short>();
    if (!classification) {
        error = "The point cloud has no classification.";
        return false;
    }
    if (!same_translation(cloud_translation(cloud), dtm.translation)) {
        error = "The point cloud and the DTM do not share one origin (their translations differ).";
        return false;
    }

    const std::vector<CanopyPoint> kept = canopy_points(cloud, classification.vector(), dtm, options, report);
    if (kept.empty()) {
        error = options.source == 0 ? "There are no tree points (class 3) above the minimum height."
                                    : "There are no points above the minimum height.";
        return false;
    }
    report.points = kept.size();

    chm = DtmGrid();
    chm.cell_size = options.resolution;
    chm.translation = Vec<3, double>(dtm.translation.x, dtm.translation.y, 0.0);
    chm.crs = dtm.crs;
    const frame_bins::Bands bands(cloud->points());
    if (!size_grid(kept, bands, dtm, options.resolution, chm)) {
        error = "The resolution is too fine for this area.";
        return false;
    }
    chm.heights.resize(static_cast<std::size_t>(chm.cols) * static_cast<std::size_t>(chm.rows));
    fill_background(dtm, options.empty_cells, chm);
    bin_percentiles(kept, bands, options.percentile, chm);
    median_filter(chm, options.median_filter);
    collect_statistics(chm, options.min_height, report);
    return true;
}

void ChmGenerator::median_filter(DtmGrid &grid, int iterations) {
    std::vector<float> filtered;
    // A pass that changes nothing leaves every later pass nothing to change: stop there.
    for (int iteration = 0; iteration < iterations; ++iteration) {
        if (!median_pass(grid, filtered))
            break;
        grid.heights.swap(filtered);
    }
}

} // namespace tq
