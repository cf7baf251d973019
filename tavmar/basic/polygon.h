#ifndef TAVMAR_BASIC_POLYGON_H
#define TAVMAR_BASIC_POLYGON_H

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include <tavmar/basic/rect.h>
#include <tavmar/basic/vec.h>

namespace tq {

// An ordered sequence of 2D points; the last point connects back to the first.
template <class T> class GenericPolygon : public std::vector<Vec<2, T>> {
public:
    using Point = Vec<2, T>;

    GenericPolygon() = default;
    explicit GenericPolygon(std::size_t n) : std::vector<Point>(n) {}
    GenericPolygon(std::initializer_list<Point> points) : std::vector<Point>(points) {}
    template <class InputIt> GenericPolygon(InputIt first, InputIt last) : std::vector<Point>(first, last) {}

    // The sum over every edge (p, q), the closing edge included, of (p.y + q.y)(q.x - p.x) is negative: with y
    // up a counter-clockwise polygon, with y down (screen) one that runs clockwise on the screen. False for
    // fewer than three points.
    bool is_clockwise() const {
        const std::size_t n = this->size();
        if (n < 3)
            return false;
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const Point &p = (*this)[i];
            const Point &q = (*this)[(i + 1) % n];
            const float term = static_cast<float>(p.y + q.y) * static_cast<float>(q.x - p.x);
            sum += static_cast<double>(term);
        }
        return sum < 0.0;
    }

    // Shoelace area; positive for a counter-clockwise polygon with y up.
    T signed_area() const {
        const std::size_t n = this->size();
        T sum = T(0);
        for (std::size_t i = 0; i < n; ++i) {
            const Point &p = (*this)[i];
            const Point &q = (*this)[(i + 1) % n];
            sum += p.x * q.y - q.x * p.y;
        }
        return sum / T(2);
    }
    T area() const {
        const T a = signed_area();
        return a < T(0) ? -a : a;
    }

    void reverse_orientation() { std::reverse(this->begin(), this->end()); }

    // Even-odd rule; points on the border may fall either way.
    bool contains(const Point &p) const {
        const std::size_t n = this->size();
        bool inside = false;
        for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
            const Point &a = (*this)[i];
            const Point &b = (*this)[j];
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
                inside = !inside;
        }
        return inside;
    }

    // The bounding rectangle; all zeros for an empty polygon.
    GenericRect<T> bbox() const {
        if (this->empty())
            return GenericRect<T>();
        Point lo = this->front(), hi = this->front();
        for (const Point &p : *this) {
            lo = comp_min(lo, p);
            hi = comp_max(hi, p);
        }
        return GenericRect<T>(lo, hi);
    }
};

using Polygon2f = GenericPolygon<float>;
using Polygon2d = GenericPolygon<double>;

} // namespace tq

#endif
