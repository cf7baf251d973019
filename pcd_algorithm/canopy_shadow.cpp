/*
 * Marks the grid cells covered by voxel cubes in a byte array, then walks one ray per light-raster
 * cell through that array towards the sun. set_voxels must have built a grid before compute, which
 * fails while occupancy_ is empty. The origin, cell size and dimensions carry meaning only while
 * occupancy_ holds cells. compute places the raster over the DTM and passes each start point to
 * light_at, which clips the ray to the grid box and steps from cell to cell.
 */
#include <pcd_algorithm/canopy_shadow.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace tq {

namespace {

constexpr std::uint64_t kMaxGridCells = 200000000;
constexpr double kMaxLightCells = 4000000.0;
// Direction components smaller than this count as zero, so a ray along an axis never divides by a
// vanishing number.
constexpr float kParallel = 1e-6f;
constexpr double kAboveGround = 0.05; // metres

using Voxel = PointCloudVoxelizer::Voxel;

bool finite(const Vec<3, float> &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// floor(v) clamped to 0 .. n - 1; a value that is not a number gives 0.
int clamped_index(float v, int n) {
    if (!(v >= 0.0f))
        return 0;
    // Compared as floats before the cast, because converting a float beyond the int range is
    // undefined.
    if (v >= static_cast<float>(n - 1))
        return n - 1;
    return static_cast<int>(v);
}

// Grid dimensions for cell size c over the extent of the voxel cubes; false when they exceed the cap or
// cannot be represented. The product is checked in 64 bits.
bool grid_dimensions(const Vec<3, float> &lower, const Vec<3, float> &upper, float c, int dims[3]) {
    std::uint64_t product = 1;
    for (int i = 0; i < 3; ++i) {
        const float n = std::max(1.0f, std::ceil((upper[i] - lower[i]) / c));
        // Tested before the cast to int; an infinite quotient fails here too.
        if (!(n <= static_cast<float>(kMaxGridCells)))
            return false;
        dims[i] = static_cast<int>(n);
        // Both factors are at most 200,000,000, so the product stays below 4.1e16 and cannot wrap
        // before the check.
        product *= static_cast<std::uint64_t>(dims[i]);
        if (product > kMaxGridCells)
            return false;
    }
    return true;
}

// The cells along one axis whose centres lie in [v - h, v + h]; on a grid coarser than the voxel, at least
// the cell of v itself.
void covered_cells(float v, float h, float origin, float c, int n, int &first, int &last) {
    // Cell i has its centre at origin + (i + 0.5) c, hence the shift by 0.5. With origin 0, c =
    // 0.5, h = 0.5 and v = 1.5 the interval 1 to 2 gives ceil(1.5) = 2 and floor(3.5) = 3, two
    // cells per axis.
    first = std::max(0, static_cast<int>(std::ceil((v - h - origin) / c - 0.5f)));
    last = std::min(n - 1, static_cast<int>(std::floor((v + h - origin) / c - 0.5f)));
    if (first > last)
        first = last = clamped_index(std::floor((v - origin) / c), n);
}

} // namespace

// Every early return leaves the grid empty, since the old one is dropped first.
void CanopyShadow::set_voxels(const std::vector<Voxel> &voxels, float voxel_size) {
    clear();
    // A size of 0 (coinciding points) would never let the doubling below reach the cap.
    if (voxels.empty() || !(voxel_size > 0.0f) || !std::isfinite(voxel_size))
        return;

    const float h = voxel_size / 2;
    const float big = std::numeric_limits<float>::max();
    Vec<3, float> min_center(big, big, big), max_center(-big, -big, -big);
    bool any = false;
    for (const Voxel &voxel : voxels) {
        // An infinite centre would stretch the extent so far that no cell size fits.
        if (!finite(voxel.center))
            continue;
        min_center = comp_min(min_center, voxel.center);
        max_center = comp_max(max_center, voxel.center);
        any = true;
    }
    if (!any)
        return;

    const Vec<3, float> lower = min_center - Vec<3, float>(h, h, h);
    const Vec<3, float> upper = max_center + Vec<3, float>(h, h, h);
    float c = h;
    int dims[3] = {0, 0, 0};
    // Doubling ends at the latest when c overflows; an extent that still does not fit leaves the grid empty.
    bool fits = grid_dimensions(lower, upper, c, dims);
    // Each doubling cuts the cell count to about an eighth. For 500 x 500 x 40 m and c = 0.1,
    // about 1e10 cells become 1.25e9 at 0.2 and 1.56e8 at 0.4, which fits.
    while (!fits && std::isfinite(c)) {
        c *= 2.0f;
        fits = std::isfinite(c) && grid_dimensions(lower, upper, c, dims);
    }
    if (!fits)
        return;

    const std::size_t nx = static_cast<std::size_t>(dims[0]), ny = static_cast<std::size_t>(dims[1]);
    try {
        occupancy_.assign(nx * ny * static_cast<std::size_t>(dims[2]), 0);
    } catch (const std::bad_alloc &) {
        clear();
        return;
    }
    // Set only once the allocation has succeeded, and needed by the marking loop below.
    origin_ = lower;
    cell_size_ = c;
    std::copy(dims, dims + 3, dims_);

    for (const Voxel &voxel : voxels) {
        if (!finite(voxel.center))
            continue;
        int first[3], last[3];
        for (int i = 0; i < 3; ++i)
            covered_cells(voxel.center[i], h, origin_[i], c, dims_[i], first[i], last[i]);
        for (int z = first[2]; z <= last[2]; ++z)
            for (int y = first[1]; y <= last[1]; ++y)
                for (int x = first[0]; x <= last[0]; ++x)
                    occupancy_[static_cast<std::size_t>(x) + nx * (static_cast<std::size_t>(y) + ny * z)] = 1;
    }
}

// Swapping with a temporary releases the memory, which vector::clear would keep as capacity.
void CanopyShadow::clear() {
    std::vector<unsigned char>().swap(occupancy_);
}

bool CanopyShadow::compute(const DtmGrid &dtm, const Options &options, DtmGrid &light, Report &report,
                           std::string &error) const {
    report = Report();
    if (occupancy_.empty()) {
        error = "There are no voxels.";
        return false;
    }

    light = DtmGrid();
    light.cell_size = options.resolution;
    light.origin_x = dtm.origin_x;
    light.origin_y = dtm.origin_y;
    light.translation = Vec<3, double>(dtm.translation.x, dtm.translation.y, 0.0);
    light.crs = dtm.crs;
    // Rounded up so that the raster reaches the far edge of the DTM: 101 cells of 0.25 m at a
    // resolution of 0.5 give 50.5, so 51 columns.
    const double cols = std::max(1.0, std::ceil(dtm.cols * dtm.cell_size / options.resolution));
    const double rows = std::max(1.0, std::ceil(dtm.rows * dtm.cell_size / options.resolution));
    const bool sized = options.resolution > 0.0 && cols <= INT_MAX && rows <= INT_MAX;
    if (sized) {
        light.cols = static_cast<int>(cols);
        light.rows = static_cast<int>(rows);
    }
    // Also refuses a resolution of 0, below 0 or not a number: the raster would have no finite size.
    if (!sized || !(cols * rows <= kMaxLightCells)) {
        error = "The resolution is too fine for this area.";
        return false;
    }
    light.heights.assign(static_cast<std::size_t>(light.cols) * static_cast<std::size_t>(light.rows),
                         std::numeric_limits<float>::quiet_NaN());

    const double degrees = std::atan(1.0) / 45.0;
    const double a = options.azimuth * degrees, e = options.elevation * degrees;
    // A unit vector, so ray parameters are distances in metres, as the extinction needs. Azimuth
    // 135 and elevation 45 give about (0.5, -0.5, 0.71).
    const Vec<3, float> sun(static_cast<float>(std::sin(a) * std::cos(e)),
                            static_cast<float>(std::cos(a) * std::cos(e)), static_cast<float>(std::sin(e)));

    double sum = 0.0;
    for (int r = 0; r < light.rows; ++r) {
        // The translation is subtracted in double and only the small local coordinate becomes a
        // float; large absolute coordinates would lose precision.
        const float y = static_cast<float>((r + 0.5) * options.resolution + light.origin_y - light.translation.y);
        for (int k = 0; k < light.cols; ++k) {
            const float x = static_cast<float>((k + 0.5) * options.resolution + light.origin_x - light.translation.x);
            if (!dtm.has_height_at(x, y))
                continue;
            const Vec<3, float> point(x, y, static_cast<float>(dtm.height_at(x, y) + kAboveGround));
            const float value = light_at(point, sun, options);
            light.heights[static_cast<std::size_t>(k) + static_cast<std::size_t>(r) * light.cols] = value;
            ++report.cells;
            sum += value;
            if (value < 1.0f)
                ++report.shaded_cells;
        }
    }
    if (report.cells == 0) {
        error = "The DTM has no cells.";
        return false;
    }
    report.mean_light = static_cast<float>(sum / report.cells);
    return true;
}

// Intersects the ray p + t s with the grid box, then visits the cells between entry t0 and exit t1
// in order, adding up the length inside occupied ones. A ray that misses the box gets full light.
float CanopyShadow::light_at(const Vec<3, float> &p, const Vec<3, float> &s, const Options &options) const {
    const float c = cell_size_;
    const float largest = std::numeric_limits<float>::max();

    // Slab test against the grid box [origin, origin + n c].
    float t0 = 0.0f, t1 = largest;
    for (int i = 0; i < 3; ++i) {
        const float low = origin_[i], high = origin_[i] + dims_[i] * c;
        if (std::abs(s[i]) < kParallel) {
            if (low > p[i] || p[i] >= high)
                return 1.0f;
            continue;
        }
        const float ta = (low - p[i]) / s[i], tb = (high - p[i]) / s[i];
        t0 = std::max(t0, std::min(ta, tb));
        t1 = std::min(t1, std::max(ta, tb));
    }
    if (t0 >= t1)
        return 1.0f;

    int idx[3], step[3];
    float next[3], delta[3];
    for (int i = 0; i < 3; ++i) {
        // Clamped because an entry on the upper face, or rounding, can give an index just outside
        // the grid.
        idx[i] = clamped_index(std::floor((s[i] * t0 + p[i] - origin_[i]) / c), dims_[i]);
        step[i] = s[i] >= 0.0f ? 1 : -1;
        if (std::abs(s[i]) < kParallel) {
            // A parallel axis never has the nearest boundary, so its index stays fixed.
            next[i] = delta[i] = largest;
        } else {
            delta[i] = c / std::abs(s[i]);
            // Distance along the ray to the next cell face on this axis, the upper one when moving
            // up, else the lower. With c = 0.5, origin 0, p = 0.2 and s = 0.5, next is 0.6 and
            // delta 1.
            next[i] = ((idx[i] + (s[i] >= 0.0f ? 1 : 0)) * c + origin_[i] - p[i]) / s[i];
        }
    }

    // Each pass moves one index by one cell, so the walk ends after at most nx + ny + nz passes.
    const std::size_t nx = static_cast<std::size_t>(dims_[0]), ny = static_cast<std::size_t>(dims_[1]);
    float t = t0, inside = 0.0f;
    for (;;) {
        // Ties go to z before y before x.
        const int axis = next[0] < next[1] ? (next[0] < next[2] ? 0 : 2) : (next[1] < next[2] ? 1 : 2);
        const float end = std::min(t1, next[axis]);
        const std::size_t cell =
            static_cast<std::size_t>(idx[0]) + nx * (static_cast<std::size_t>(idx[1]) + ny * idx[2]);
        if (occupancy_[cell]) {
            if (options.model == 0)
                return 0.0f;
            inside += end - t;
        }
        idx[axis] += step[axis];
        // Must precede the next pass, which reads occupancy_ at this index unchecked.
        if (idx[axis] < 0 || idx[axis] >= dims_[axis])
            break;
        next[axis] += delta[axis];
        if (!(t1 > end))
            break;
        t = end;
    }
    // Opaque rays arriving here have inside = 0 and get 1. In the porous model, 2 m at extinction
    // 0.5 give exp(-1), about 0.37.
    return static_cast<float>(std::exp(-options.extinction * inside));
}

} // namespace tq
