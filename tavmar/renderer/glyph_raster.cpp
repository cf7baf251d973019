#include <tavmar/renderer/glyph_raster.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tq {
namespace internal {

namespace {

// Flatness of the flattened curves in pixels, and the deepest subdivision, as stb_truetype's.
constexpr float kFlatness = 0.35f;
constexpr int kMaxDepth = 16;
// Points of one flattened outline, and rows and columns its edges cross inside the bitmap: far above
// any real glyph (the resource fonts need at most 1224 points and 15772 steps at 1000 pixels), and
// some tens of milliseconds and megabytes at most.
constexpr std::size_t kMaxPoints = std::size_t(1) << 18;
constexpr std::uint64_t kMaxPixelSteps = std::uint64_t(1) << 24;
// Coverage cells accumulated at once: bitmaps taller than this over their width go in bands of rows.
constexpr std::size_t kBandCells = std::size_t(1) << 18;

struct Point {
    float x, y; // font units
};

// Flattens curves in font units with stb_truetype's float arithmetic, so that a glyph's polygon is the
// one its rasteriser fills: a quadratic is split at its midpoint while the midpoint lies farther than
// the flatness from the chord, a cubic while its control polygon is longer than its chord by more.
// Below the deepest level a piece is dropped, as there.
class Flattener {
public:
    explicit Flattener(float scale) : flatness2_((kFlatness / scale) * (kFlatness / scale)) {}

    // Contours from the outline's moves on; vertices before the first move belong to no contour.
    bool flatten(const stbtt_vertex *vertices, int count) {
        float x = 0.0f, y = 0.0f;
        for (int i = 0; i < count && points_.size() <= kMaxPoints; ++i) {
            const stbtt_vertex &v = vertices[i];
            if (v.type == STBTT_vmove)
                starts_.push_back(points_.size());
            if (starts_.empty()) {
                x = v.x, y = v.y;
                continue;
            }
            switch (v.type) {
            case STBTT_vmove:
            case STBTT_vline:
                add(v.x, v.y);
                break;
            case STBTT_vcurve:
                quadratic(x, y, v.cx, v.cy, v.x, v.y, 0);
                break;
            case STBTT_vcubic:
                cubic(x, y, v.cx, v.cy, v.cx1, v.cy1, v.x, v.y, 0);
                break;
            default:
                break;
            }
            x = v.x, y = v.y;
        }
        return points_.size() <= kMaxPoints;
    }

    const std::vector<Point> &points() const { return points_; }
    // The first point of each contour; a contour ends where the next starts.
    const std::vector<std::size_t> &starts() const { return starts_; }

private:
    void add(float x, float y) {
        if (points_.size() <= kMaxPoints)
            points_.push_back({x, y});
    }

    void quadratic(float x0, float y0, float x1, float y1, float x2, float y2, int depth) {
        const float mx = (x0 + 2 * x1 + x2) / 4, my = (y0 + 2 * y1 + y2) / 4;
        const float dx = (x0 + x2) / 2 - mx, dy = (y0 + y2) / 2 - my;
        if (depth > kMaxDepth || points_.size() > kMaxPoints)
            return;
        if (dx * dx + dy * dy > flatness2_) {
            quadratic(x0, y0, (x0 + x1) / 2.0f, (y0 + y1) / 2.0f, mx, my, depth + 1);
            quadratic(mx, my, (x1 + x2) / 2.0f, (y1 + y2) / 2.0f, x2, y2, depth + 1);
        } else {
            add(x2, y2);
        }
    }

    void cubic(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, int depth) {
        const float dx0 = x1 - x0, dy0 = y1 - y0, dx1 = x2 - x1, dy1 = y2 - y1, dx2 = x3 - x2, dy2 = y3 - y2;
        const float dx = x3 - x0, dy = y3 - y0;
        const float long_length =
            static_cast<float>(std::sqrt(double(dx0 * dx0 + dy0 * dy0)) + std::sqrt(double(dx1 * dx1 + dy1 * dy1)) +
                               std::sqrt(double(dx2 * dx2 + dy2 * dy2)));
        const float short_length = static_cast<float>(std::sqrt(double(dx * dx + dy * dy)));
        if (depth > kMaxDepth || points_.size() > kMaxPoints)
            return;
        if (long_length * long_length - short_length * short_length > flatness2_) {
            const float x01 = (x0 + x1) / 2, y01 = (y0 + y1) / 2, x12 = (x1 + x2) / 2, y12 = (y1 + y2) / 2;
            const float x23 = (x2 + x3) / 2, y23 = (y2 + y3) / 2;
            const float xa = (x01 + x12) / 2, ya = (y01 + y12) / 2, xb = (x12 + x23) / 2, yb = (y12 + y23) / 2;
            const float mx = (xa + xb) / 2, my = (ya + yb) / 2;
            cubic(x0, y0, x01, y01, xa, ya, mx, my, depth + 1);
            cubic(mx, my, xb, yb, x23, y23, x3, y3, depth + 1);
        } else {
            add(x3, y3);
        }
    }

    float flatness2_;
    std::vector<Point> points_;
    std::vector<std::size_t> starts_;
};

// An edge in bitmap pixels (y down), top end first, inside [0, width] across; `direction` is +1 for an
// edge that runs down in the outline's order and -1 for one that runs up.
struct Edge {
    double x_top, y_top, x_bottom, y_bottom;
    double direction;
};

// a + t (b - a) for t in [0, 1]: between a and b, and finite for finite a and b.
double lerp(double a, double b, double t) {
    return std::clamp(a + t * (b - a), std::min(a, b), std::max(a, b));
}

// The outline's edges clipped to the bitmap. Left of it an edge counts as if it lay on its left side
// (it covers every pixel of its rows to its right); right of it an edge covers nothing.
class EdgeList {
public:
    EdgeList(int width, int height) : width_(width), height_(height) {}

    // The edge from (xa, ya) to (xb, yb), in the order of the outline.
    void add(double xa, double ya, double xb, double yb) {
        if (ya == yb)
            return; // level: covers no height
        double direction = 1.0;
        if (ya > yb) {
            std::swap(xa, xb);
            std::swap(ya, yb);
            direction = -1.0;
        }
        if (yb <= 0.0 || ya >= height_)
            return;
        // The part between the top and bottom of the bitmap, cut where it crosses the bitmap's sides, so
        // that each piece lies on one side of each.
        double ys[4] = {std::max(ya, 0.0), 0.0, 0.0, 0.0};
        int count = 1;
        for (const double side : {0.0, static_cast<double>(width_)})
            if ((xa - side) * (xb - side) < 0.0)
                ys[count++] = lerp(ya, yb, (side - xa) / (xb - xa));
        ys[count++] = std::min(yb, static_cast<double>(height_));
        if (count == 4 && ys[1] > ys[2])
            std::swap(ys[1], ys[2]);
        for (int i = 0; i + 1 < count; ++i) {
            const double y_top = std::max(ys[i], ys[0]), y_bottom = std::min(ys[i + 1], ys[count - 1]);
            if (y_bottom <= y_top)
                continue;
            const double x_top = clamp_x(lerp(xa, xb, (y_top - ya) / (yb - ya)));
            const double x_bottom = clamp_x(lerp(xa, xb, (y_bottom - ya) / (yb - ya)));
            if (x_top == width_ && x_bottom == width_)
                continue;
            edges_.push_back({x_top, y_top, x_bottom, y_bottom, direction});
            steps_ += static_cast<std::uint64_t>(std::ceil(y_bottom) - std::floor(y_top)) +
                      static_cast<std::uint64_t>(std::fabs(x_bottom - x_top)) + 2;
        }
    }

    const std::vector<Edge> &edges() const { return edges_; }
    // Rows and columns the edges cross, a bound of the work of filling them in.
    std::uint64_t steps() const { return steps_; }

private:
    double clamp_x(double x) const { return std::clamp(x, 0.0, static_cast<double>(width_)); }

    int width_, height_;
    std::vector<Edge> edges_;
    std::uint64_t steps_ = 0;
};

// Signed coverage of a band of rows: each edge piece inside a pixel adds its height to that pixel,
// shared with the pixel to its right by where it lies across (what it leaves uncovered in its own
// pixel), so that a running sum along a row gives every pixel's covered area.
class Coverage {
public:
    Coverage(int width, int first_row, int rows)
        : stride_(static_cast<std::size_t>(width) + 2), first_row_(first_row), rows_(rows),
          cells_(stride_ * static_cast<std::size_t>(rows), 0.0) {}

    void add(const Edge &e) {
        const double row_begin = std::max(e.y_top, static_cast<double>(first_row_));
        const double row_end = std::min(e.y_bottom, static_cast<double>(first_row_ + rows_));
        if (row_end <= row_begin)
            return;
        const double height = e.y_bottom - e.y_top;
        for (int row = static_cast<int>(std::floor(row_begin)); row < row_end; ++row) {
            const double top = std::max(row_begin, static_cast<double>(row));
            const double bottom = std::min(row_end, row + 1.0);
            if (bottom <= top)
                continue;
            const double x_top = lerp(e.x_top, e.x_bottom, (top - e.y_top) / height);
            const double x_bottom = lerp(e.x_top, e.x_bottom, (bottom - e.y_top) / height);
            add_in_row(row - first_row_, x_top, x_bottom, e.direction * (bottom - top));
        }
    }

    // Coverage to bytes, 255 for a full pixel, into the bitmap rows of this band.
    void resolve(unsigned char *pixels, int width) const {
        for (int r = 0; r < rows_; ++r) {
            const double *cells = &cells_[stride_ * static_cast<std::size_t>(r)];
            unsigned char *out = pixels + static_cast<std::size_t>(first_row_ + r) * static_cast<std::size_t>(width);
            double sum = 0.0;
            for (int x = 0; x < width; ++x) {
                sum += cells[x];
                out[x] = static_cast<unsigned char>(std::min(255.0, std::fabs(sum) * 255.0 + 0.5));
            }
        }
    }

private:
    // A piece of an edge inside one row, from x_top to x_bottom (both in [0, width]), of signed height h.
    void add_in_row(int r, double x_top, double x_bottom, double h) {
        double *cells = &cells_[stride_ * static_cast<std::size_t>(r)];
        const double left = std::min(x_top, x_bottom), right = std::max(x_top, x_bottom);
        const double span = right - left;
        const int first = static_cast<int>(std::floor(left));
        if (span == 0.0 || first + 1 >= right) { // inside one column
            add_in_cell(cells, first, (left + right) / 2.0, h);
            return;
        }
        for (int c = first; c < right; ++c) {
            const double from = std::max(left, static_cast<double>(c)), to = std::min(right, c + 1.0);
            if (to > from)
                add_in_cell(cells, c, (from + to) / 2.0, h * ((to - from) / span));
        }
    }

    void add_in_cell(double *cells, int c, double mean_x, double h) const {
        const int last = static_cast<int>(stride_) - 2;
        if (c > last)
            return; // on the right side: covers nothing inside
        c = std::max(c, 0);
        const double across = std::clamp(mean_x - c, 0.0, 1.0);
        cells[c] += h * (1.0 - across);
        cells[c + 1] += h * across;
    }

    std::size_t stride_;
    int first_row_, rows_;
    std::vector<double> cells_;
};

} // namespace

bool rasterise_glyph(const stbtt_fontinfo &info, int glyph, float scale, int x0, int y0, int width, int height,
                     unsigned char *pixels) {
    if (width <= 0 || height <= 0 || pixels == nullptr)
        return false;
    std::memset(pixels, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Every scaled font unit (16-bit) finite.
    if (!(scale > 0.0f) || !std::isfinite(scale * 32768.0f))
        return false;

    stbtt_vertex *vertices = nullptr;
    const int count = stbtt_GetGlyphShape(&info, glyph, &vertices);
    Flattener flattener(scale);
    const bool flat = flattener.flatten(vertices, count);
    stbtt_FreeShape(&info, vertices);
    if (!flat)
        return false;

    // Edges in bitmap pixels, from the scaled font units as stb_truetype scales them (float).
    EdgeList edges(width, height);
    const std::vector<Point> &points = flattener.points();
    const std::vector<std::size_t> &starts = flattener.starts();
    const auto pixel = [&](const Point &p, double &x, double &y) {
        x = static_cast<double>(p.x * scale) - x0;
        y = static_cast<double>(p.y * -scale) - y0;
    };
    for (std::size_t c = 0; c < starts.size(); ++c) {
        const std::size_t begin = starts[c], end = c + 1 < starts.size() ? starts[c + 1] : points.size();
        for (std::size_t k = begin, j = end - 1; k < end; j = k++) {
            double xa = 0.0, ya = 0.0, xb = 0.0, yb = 0.0;
            pixel(points[j], xa, ya);
            pixel(points[k], xb, yb);
            edges.add(xa, ya, xb, yb);
        }
        if (edges.steps() > kMaxPixelSteps)
            return false;
    }

    const int band = static_cast<int>(std::clamp<std::size_t>(kBandCells / (static_cast<std::size_t>(width) + 2), 1,
                                                              static_cast<std::size_t>(height)));
    for (int first_row = 0; first_row < height; first_row += band) {
        Coverage coverage(width, first_row, std::min(band, height - first_row));
        for (const Edge &e : edges.edges())
            coverage.add(e);
        coverage.resolve(pixels, width);
    }
    return true;
}

} // namespace internal
} // namespace tq
