#include <pcd_algorithm/dtm_generator.h>

#include <pcd_algorithm/frame_bins.h>
#include <tavmar/algorithm/delaunay2d.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/principal_axes.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/tools/kdtree/kdtree_search_nanoflann.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <utility>

namespace tq {

namespace {

constexpr double kMaxCells = 100000000.0;

// The first sentence naming a bad option, or empty when all are usable.
std::string check_options(const DtmGenerator::Options &options) {
    if (!std::isfinite(options.resolution) || options.resolution <= 0.0)
        return "The resolution must be a finite number greater than 0.";
    if (options.neighbors < 1)
        return "The number of neighbours must be at least 1.";
    if (!(options.keep_percent >= 0.0))
        return "The percentage of points to keep must not be negative.";
    if (options.keep_lowest && (!std::isfinite(options.filter_cell) || options.filter_cell <= 0.0))
        return "The filter cell size must be a finite number greater than 0.";
    return std::string();
}

// Local centre of column c (row r) along one axis, computed in double.
float cell_centre(int index, double resolution, double origin, double translation) {
    return static_cast<float>((index + 0.5) * resolution + origin - translation);
}

// Filter-cell index of an absolute coordinate on multiples of filter_cell; far coordinates saturate instead
// of overflowing, NaN gives 0.
std::int64_t filter_index(double absolute, double filter_cell, double band) {
    const double f = frame_bins::cell_of(absolute, 0.0, filter_cell, band);
    if (std::isnan(f))
        return 0;
    return static_cast<std::int64_t>(std::clamp(f, -9.0e18, 9.0e18));
}

// Each point's threshold: the height of the m-th lowest of the n points of its filter cell (equal keys), m =
// ceil(n * keep_percent / 100) within 1..n; the cells found through a sort of the keys.
template <class Key>
void lowest_by_cell(const std::vector<Vec<3, float>> &points, const std::vector<Key> &keys,
                    const DtmGenerator::Options &options, std::vector<float> &threshold) {
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<float> group;
    for (std::size_t begin = 0; begin < order.size();) {
        std::size_t end = begin;
        group.clear();
        while (end < order.size() && keys[order[end]] == keys[order[begin]])
            group.push_back(points[order[end++]].z);
        const std::uint64_t n = group.size();
        const double wanted = std::ceil(static_cast<double>(n) * options.keep_percent / 100.0);
        std::uint64_t m = wanted < static_cast<double>(n) ? static_cast<std::uint64_t>(wanted) : n;
        if (m == 0)
            m = 1;
        std::nth_element(group.begin(), group.begin() + static_cast<std::ptrdiff_t>(m - 1), group.end());
        for (std::size_t i = begin; i < end; ++i)
            threshold[order[i]] = group[m - 1];
        begin = end;
    }
}

// axes: scratch, reset here (it allocates on construction, so one serves every cell).
float fit_plane_height(PrincipalAxes<3, double> &axes, const std::vector<Vec<3, float>> &points,
                       const std::vector<int> &neighbors, float x, float y) {
    axes.begin();
    float z_min = std::numeric_limits<float>::max();
    float z_max = -std::numeric_limits<float>::max();
    for (const int i : neighbors) {
        axes.add(points[i], 1.0f);
        z_min = std::min(z_min, points[i].z);
        z_max = std::max(z_max, points[i].z);
    }
    axes.end();
    const Vec<3, float> centre(axes.center());
    const Vec<3, float> normal(axes.axis(2));
    if (std::fabs(normal.z) < 0.1f)
        return centre.z;
    const float value = centre.z - ((y - centre.y) * normal.y + (x - centre.x) * normal.x) / normal.z;
    return std::clamp(value, z_min, z_max);
}

double idw_height(const std::vector<Vec<3, float>> &points, const std::vector<int> &neighbors,
                  const std::vector<float> &dist2, double power) {
    double sum = 0.0;
    double weight_total = 0.0;
    for (std::size_t i = 0; i < neighbors.size(); ++i) {
        if (dist2[i] < 1e-12f)
            return points[neighbors[i]].z;
        const double weight = std::pow(static_cast<double>(dist2[i]), -power / 2.0);
        sum += weight * points[neighbors[i]].z;
        weight_total += weight;
    }
    return sum / weight_total; // NaN without neighbours
}

double planar_distance2(const Vec<3, float> &a, const Vec<3, float> &b) {
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    return dx * dx + dy * dy;
}

std::vector<Vec<3, float>> flattened(const std::vector<Vec<3, float>> &points) {
    std::vector<Vec<3, float>> flat(points);
    for (Vec<3, float> &p : flat)
        p.z = 0.0f;
    return flat;
}

// Whether any point lies within the squared limit (x, y only, float arithmetic as the kd-tree's) of a
// cell centre, for the few cells of long triangles. Points are bucketed on a grid of buckets no smaller than
// the limit, so a query scans at most 3 x 3 buckets; a query whose buckets hold too many points (clustered
// data) falls back to a kd-tree. Built on first use.
class NearTest {
public:
    NearTest(const std::vector<Vec<3, float>> &points, float squared_limit)
        : points_(points), squared_limit_(squared_limit) {}

    // Not farther than the limit, as the generator's rule "d2 > limit keeps no height" reads.
    bool is_near(float x, float y) {
        if (std::isnan(squared_limit_))
            return true;
        if (!built_)
            build();
        const double r = reach_;
        const int c0 = bucket(x - r, min_x_, columns_), c1 = bucket(x + r, min_x_, columns_);
        const int r0 = bucket(y - r, min_y_, rows_), r1 = bucket(y + r, min_y_, rows_);
        std::size_t candidates = 0;
        for (int row = r0; row <= r1; ++row)
            candidates += start_[row * columns_ + c1 + 1] - start_[row * columns_ + c0];
        if (candidates > kMaxScan)
            return !(nearest_by_tree(x, y) > squared_limit_);
        for (int row = r0; row <= r1; ++row)
            for (std::uint32_t k = start_[row * columns_ + c0]; k < start_[row * columns_ + c1 + 1]; ++k) {
                const Vec<3, float> &p = points_[order_[k]];
                const float dx = x - p.x, dy = y - p.y;
                if (dx * dx + dy * dy <= squared_limit_)
                    return true;
            }
        return false;
    }

private:
    static constexpr std::size_t kMaxScan = 4096;

    int bucket(double v, double origin, int count) const {
        const double b = std::floor((v - origin) / size_);
        if (!(b > 0.0))
            return 0;
        return b >= count - 1 ? count - 1 : static_cast<int>(b);
    }

    void build() {
        built_ = true;
        double max_x = -std::numeric_limits<double>::max(), max_y = max_x;
        min_x_ = std::numeric_limits<double>::max();
        min_y_ = min_x_;
        for (const Vec<3, float> &p : points_) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                continue;
            min_x_ = std::min(min_x_, static_cast<double>(p.x));
            max_x = std::max(max_x, static_cast<double>(p.x));
            min_y_ = std::min(min_y_, static_cast<double>(p.y));
            max_y = std::max(max_y, static_cast<double>(p.y));
        }
        // Reach: the limit with a margin for float rounding; buckets at least that big.
        reach_ = std::sqrt(static_cast<double>(squared_limit_)) * 1.0001 + 1e-6;
        const double width = std::max(max_x - min_x_, 0.0), height = std::max(max_y - min_y_, 0.0);
        const double n = static_cast<double>(points_.size());
        size_ = std::max({reach_, std::sqrt((width + 1e-6) * (height + 1e-6) / n), 1e-6});
        while ((width / size_ + 1.0) * (height / size_ + 1.0) > 4.0 * n + 16.0)
            size_ *= 2.0;
        columns_ = static_cast<int>(width / size_) + 1;
        rows_ = static_cast<int>(height / size_) + 1;

        // Counting sort of the point indices by bucket (row-major).
        start_.assign(static_cast<std::size_t>(columns_) * rows_ + 1, 0);
        std::vector<std::uint32_t> bucket_of(points_.size(), 0);
        for (std::size_t i = 0; i < points_.size(); ++i) {
            const Vec<3, float> &p = points_[i];
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                bucket_of[i] = std::numeric_limits<std::uint32_t>::max();
                continue;
            }
            bucket_of[i] =
                static_cast<std::uint32_t>(bucket(p.y, min_y_, rows_) * columns_ + bucket(p.x, min_x_, columns_));
            ++start_[bucket_of[i] + 1];
        }
        for (std::size_t b = 1; b < start_.size(); ++b)
            start_[b] += start_[b - 1];
        order_.resize(start_.back());
        std::vector<std::uint32_t> next(start_.begin(), start_.end() - 1);
        for (std::size_t i = 0; i < points_.size(); ++i)
            if (bucket_of[i] != std::numeric_limits<std::uint32_t>::max())
                order_[next[bucket_of[i]]++] = static_cast<std::uint32_t>(i);
    }

    float nearest_by_tree(float x, float y) {
        if (!tree_) {
            flat_ = flattened(points_);
            tree_ = std::make_unique<KdTreeSearch_NanoFLANN>(flat_);
        }
        float dist2 = 0.0f;
        tree_->find_closest_point(Vec<3, float>(x, y, 0.0f), dist2);
        return dist2;
    }

    const std::vector<Vec<3, float>> &points_;
    const float squared_limit_;
    bool built_ = false;
    double min_x_ = 0.0, min_y_ = 0.0, size_ = 1.0, reach_ = 0.0;
    int columns_ = 1, rows_ = 1;
    std::vector<std::uint32_t> start_; // first entry of each bucket in order_, one past the end at the back
    std::vector<std::uint32_t> order_;
    std::vector<Vec<3, float>> flat_;
    std::unique_ptr<KdTreeSearch_NanoFLANN> tree_;
};

// Plane fit (method 0) or IDW (other methods except 2) at every cell centre within the limit.
void interpolate_neighbors(const std::vector<Vec<3, float>> &points, const DtmGenerator::Options &options,
                           float squared_limit, DtmGrid &dtm) {
    const std::vector<Vec<3, float>> flat = flattened(points);
    const KdTreeSearch_NanoFLANN tree(flat);
    const int k = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(options.neighbors), points.size()));
    std::vector<int> neighbors;
    std::vector<float> dist2;
    PrincipalAxes<3, double> axes;
    for (int r = 0; r < dtm.rows; ++r) {
        const float y = cell_centre(r, dtm.cell_size, dtm.origin_y, dtm.translation.y);
        for (int c = 0; c < dtm.cols; ++c) {
            const float x = cell_centre(c, dtm.cell_size, dtm.origin_x, dtm.translation.x);
            // The first of the k nearest is the nearest point: one search decides the limit and the value.
            tree.find_closest_k_points(Vec<3, float>(x, y, 0.0f), k, neighbors, dist2);
            if (neighbors.empty() || dist2.front() > squared_limit)
                continue;
            const std::size_t cell = static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * dtm.cols;
            if (options.method == 0)
                dtm.heights[cell] = fit_plane_height(axes, points, neighbors, x, y);
            else
                dtm.heights[cell] = static_cast<float>(idw_height(points, neighbors, dist2, options.power));
        }
    }
}

std::uint64_t count_heights(const DtmGrid &dtm) {
    return static_cast<std::uint64_t>(
        std::count_if(dtm.heights.begin(), dtm.heights.end(), [](float h) { return !std::isnan(h); }));
}

// First and last cell index whose centre lies in [lo, hi] along one axis, clamped to 0..count-1.
void cell_range(double lo, double hi, double first_centre, double resolution, int count, int &first, int &last) {
    const double f = std::ceil((lo - first_centre) / resolution);
    const double l = std::floor((hi - first_centre) / resolution);
    first = f > 0.0 ? (f < count ? static_cast<int>(f) : count) : 0;
    last = l < count - 1 ? (l >= 0.0 ? static_cast<int>(l) : -1) : count - 1;
}

// Origin on multiples of the cell size below the absolute extent of the ground points, and the size, each
// point binned alike in every frame (a point on an edge opens the cell above it and closes the one below).
// False, with cols and rows left 0, when the grid would exceed the cell limit; the sizes stay in double
// until they are known to fit.
bool lay_out_grid(const std::vector<Vec<3, float>> &ground, const frame_bins::Bands &bands, DtmGrid &dtm) {
    const double resolution = dtm.cell_size;
    // Without a finite point the origin is the far one the extent of nothing gives.
    double first_col = std::floor(std::numeric_limits<double>::max() / resolution), first_row = first_col;
    for (const Vec<3, float> &p : ground) {
        first_col = std::min(first_col, frame_bins::cell_of(p.x + dtm.translation.x, 0.0, resolution, bands(0, p.x)));
        first_row = std::min(first_row, frame_bins::cell_of(p.y + dtm.translation.y, 0.0, resolution, bands(1, p.y)));
    }
    dtm.origin_x = first_col * resolution;
    dtm.origin_y = first_row * resolution;
    double cols = 1.0, rows = 1.0;
    for (const Vec<3, float> &p : ground) {
        cols =
            std::max(cols, frame_bins::closing_edge(p.x + dtm.translation.x, dtm.origin_x, resolution, bands(0, p.x)));
        rows =
            std::max(rows, frame_bins::closing_edge(p.y + dtm.translation.y, dtm.origin_y, resolution, bands(1, p.y)));
    }
    if (!(cols * rows <= kMaxCells))
        return false;
    dtm.cols = static_cast<int>(cols);
    dtm.rows = static_cast<int>(rows);
    return true;
}

} // namespace

std::vector<Vec<3, float>> DtmGenerator::ground_points(const PointCloud *cloud) {
    std::vector<Vec<3, float>> ground;
    const auto classification = get_property(*cloud, prop::classification);
    if (!classification)
        return ground;
    const std::vector<Vec<3, float>> &points = cloud->points();
    const std::vector<unsigned short> &classes = classification.vector();
    const std::size_t count = std::min(points.size(), classes.size());
    ground.reserve(static_cast<std::size_t>(std::count(classes.begin(), classes.begin() + count, 2)));
    for (std::size_t i = 0; i < count; ++i)
        if (classes[i] == 2)
            ground.push_back(points[i]);
    return ground;
}

std::vector<Vec<3, float>> DtmGenerator::keep_lowest_points(const std::vector<Vec<3, float>> &points,
                                                            const Vec<3, double> &translation,
                                                            const frame_bins::Bands &bands, const Options &options) {
    const auto cell = [&](std::size_t i) {
        const Vec<3, float> &p = points[i];
        return std::make_pair(filter_index(p.x + translation.x, options.filter_cell, bands(0, p.x)),
                              filter_index(p.y + translation.y, options.filter_cell, bands(1, p.y)));
    };
    // The filter cells of a tile lie within 2^31 of the first point's on both axes: each cell then packs into
    // 64 bits in the same order, which sort faster than the pairs.
    std::vector<float> threshold(points.size());
    std::vector<std::uint64_t> packed(points.size());
    constexpr std::int64_t kHalfRange = std::int64_t(1) << 31;
    const std::pair<std::int64_t, std::int64_t> first =
        points.empty() ? std::make_pair(std::int64_t(0), std::int64_t(0)) : cell(0);
    bool fits = true;
    for (std::size_t i = 0; i < points.size() && fits; ++i) {
        // Compared with bounds, as indices saturate far apart and their differences would overflow.
        const std::pair<std::int64_t, std::int64_t> c = cell(i);
        fits = c.first >= first.first - kHalfRange && c.first < first.first + kHalfRange &&
               c.second >= first.second - kHalfRange && c.second < first.second + kHalfRange;
        if (fits)
            packed[i] = static_cast<std::uint64_t>(c.first - first.first + kHalfRange) << 32 |
                        static_cast<std::uint64_t>(c.second - first.second + kHalfRange);
    }
    if (fits) {
        lowest_by_cell(points, packed, options, threshold);
    } else {
        std::vector<std::uint64_t>().swap(packed);
        std::vector<std::pair<std::int64_t, std::int64_t>> keys(points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            keys[i] = cell(i);
        lowest_by_cell(points, keys, options, threshold);
    }

    std::vector<Vec<3, float>> kept;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (points[i].z <= threshold[i])
            kept.push_back(points[i]);
    return kept;
}

void DtmGenerator::interpolate_tin(const std::vector<Vec<3, float>> &points, float squared_limit,
                                   std::vector<char> &near, DtmGrid &dtm) {
    std::vector<float> xy(points.size() * 2);
    for (std::size_t i = 0; i < points.size(); ++i) {
        xy[2 * i] = points[i].x;
        xy[2 * i + 1] = points[i].y;
    }
    Delaunay2 triangulation;
    static_cast<Delaunay &>(triangulation).set_vertices(static_cast<unsigned int>(points.size()), xy.data());

    // A nearest-point test is needed only for cells of triangles with an edge near the limit: inside a
    // triangle every point is within its longest edge of a corner.
    NearTest near_test(points, squared_limit);
    const double resolution = dtm.cell_size;
    const double first_x = dtm.origin_x - dtm.translation.x + resolution / 2.0;
    const double first_y = dtm.origin_y - dtm.translation.y + resolution / 2.0;
    for (unsigned int t = 0; t < triangulation.nb_cells(); ++t) {
        const Vec<3, float> &p0 = points[triangulation.cell_vertex(t, 0)];
        const Vec<3, float> &p1 = points[triangulation.cell_vertex(t, 1)];
        const Vec<3, float> &p2 = points[triangulation.cell_vertex(t, 2)];
        const float e = (p2.y - p0.y) * (p1.x - p0.x) - (p2.x - p0.x) * (p1.y - p0.y);
        if (std::fabs(e) < 1e-12f)
            continue;
        int c_first, c_last, r_first, r_last;
        cell_range(std::min({p0.x, p1.x, p2.x}), std::max({p0.x, p1.x, p2.x}), first_x, resolution, dtm.cols, c_first,
                   c_last);
        cell_range(std::min({p0.y, p1.y, p2.y}), std::max({p0.y, p1.y, p2.y}), first_y, resolution, dtm.rows, r_first,
                   r_last);
        const double edge2 = std::max({planar_distance2(p0, p1), planar_distance2(p1, p2), planar_distance2(p2, p0)});
        const bool all_near = edge2 <= 0.99 * static_cast<double>(squared_limit);
        for (int r = r_first; r <= r_last; ++r) {
            const double py = (r + 0.5) * resolution + dtm.origin_y - dtm.translation.y - p0.y;
            for (int c = c_first; c <= c_last; ++c) {
                const double px = (c + 0.5) * resolution + dtm.origin_x - dtm.translation.x - p0.x;
                const double l1 = ((p2.y - p0.y) * px - (p2.x - p0.x) * py) / e;
                const double l2 = ((p1.x - p0.x) * py - (p1.y - p0.y) * px) / e;
                if (l1 < -1e-9 || l2 < -1e-9 || l1 + l2 > 1.000000001)
                    continue;
                const std::size_t cell = static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * dtm.cols;
                if (near[cell] == 0) {
                    if (all_near) {
                        near[cell] = 1;
                    } else {
                        near[cell] = near_test.is_near(cell_centre(c, resolution, dtm.origin_x, dtm.translation.x),
                                                       cell_centre(r, resolution, dtm.origin_y, dtm.translation.y))
                                         ? 1
                                         : 2;
                    }
                }
                if (near[cell] == 1)
                    dtm.heights[cell] = static_cast<float>(p0.z + (p1.z - p0.z) * l1 + (p2.z - p0.z) * l2);
            }
        }
    }
}

bool DtmGenerator::generate(const PointCloud *cloud, const Options &options, DtmGrid &dtm, Report &report,
                            std::string &error) {
    report = Report();
    const std::string option_error = check_options(options);
    if (!option_error.empty()) {
        error = option_error;
        return false;
    }
    const std::vector<Vec<3, float>> ground = cloud ? ground_points(cloud) : std::vector<Vec<3, float>>();
    report.ground_points = ground.size();
    if (ground.empty()) {
        error = "The point cloud has no ground points (class 2).";
        return false;
    }
    Vec<3, double> translation;
    translation_of(*cloud, translation);
    const frame_bins::Bands bands(cloud->points());
    std::vector<Vec<3, float>> thinned;
    if (options.keep_lowest)
        thinned = keep_lowest_points(ground, translation, bands, options);
    const std::vector<Vec<3, float>> &points = options.keep_lowest ? thinned : ground;
    report.used_points = points.size();

    dtm = DtmGrid();
    dtm.cell_size = options.resolution;
    dtm.translation = translation;
    crs_of(*cloud, dtm.crs);
    if (!lay_out_grid(ground, bands, dtm)) {
        error = "The resolution is too fine for this area.";
        return false;
    }
    report.cells = static_cast<std::uint64_t>(dtm.cols) * static_cast<std::uint64_t>(dtm.rows);
    std::vector<char> near;
    try {
        dtm.heights.assign(report.cells, std::numeric_limits<float>::quiet_NaN());
        if (options.method == 2)
            near.assign(report.cells, 0);
    } catch (const std::bad_alloc &) {
        error = "There is not enough memory for a DTM of this resolution.";
        return false;
    }

    const float squared_limit = static_cast<float>(options.max_distance * options.max_distance);
    if (options.method == 2) {
        if (points.size() < 3) {
            error = "A TIN needs at least three points.";
            return false;
        }
        interpolate_tin(points, squared_limit, near, dtm);
    } else {
        interpolate_neighbors(points, options, squared_limit, dtm);
    }

    report.interpolated = count_heights(dtm);
    if (report.interpolated == 0) {
        error = "No cell of the DTM received a height.";
        return false;
    }
    if (options.fill_holes) {
        fill_holes(dtm);
        report.filled = count_heights(dtm) - report.interpolated;
    }
    if (options.smoothing > 0)
        smooth(dtm, options.smoothing);
    return true;
}

} // namespace tq
