/*
 * Keeps two corner vectors and derives size, centre and area from them at each call, so an edge
 * written through a mutable accessor shows in the next width() or area(). The corners are stored
 * as given, without sorting: if a maximum lies below its minimum, that size is negative and
 * contains() is false for every point.
 */
#ifndef TAVMAR_BASIC_RECT_H
#define TAVMAR_BASIC_RECT_H

#include <iostream>

#include <tavmar/basic/vec.h>

namespace tq {

// An axis-aligned rectangle: the minimum corner (x, y), then the maximum corner (x, y).
template <class T> class GenericRect {
public:
    // A zero-size rectangle at the origin, not a special empty state: contains() still accepts the
    // point (0, 0).
    GenericRect() : min_(T(0), T(0)), max_(T(0), T(0)) {}
    GenericRect(const Vec<2, T> &pmin, const Vec<2, T> &pmax) : min_(pmin), max_(pmax) {}
    GenericRect(T xmin, T ymin, T xmax, T ymax) : min_(xmin, ymin), max_(xmax, ymax) {}

    T x_min() const { return min_.x; }
    T y_min() const { return min_.y; }
    T x_max() const { return max_.x; }
    T y_max() const { return max_.y; }
    // Writing through these moves one edge and leaves the opposite one in place: on (0, 0, 4, 2),
    // x_min() = 1 makes width() 3.
    T &x_min() { return min_.x; }
    T &y_min() { return min_.y; }
    T &x_max() { return max_.x; }
    T &y_max() { return max_.y; }

    // The minimum corner and the size.
    T x() const { return min_.x; }
    T y() const { return min_.y; }
    // A plain difference even for integers: (0, 0, 4, 2) has width 4, though contains() accepts
    // the five columns 0 to 4.
    T width() const { return max_.x - min_.x; }
    T height() const { return max_.y - min_.y; }
    T w() const { return width(); }
    T h() const { return height(); }

    const Vec<2, T> &min_point() const { return min_; }
    const Vec<2, T> &max_point() const { return max_; }
    Vec<2, T> center() const { return (min_ + max_) * T(0.5); }
    T area() const { return width() * height(); }

    // Inclusive on every side.
    bool contains(const Vec<2, T> &p) const { return p.x >= min_.x && p.x <= max_.x && p.y >= min_.y && p.y <= max_.y; }

    bool operator==(const GenericRect &r) const { return min_ == r.min_ && max_ == r.max_; }
    bool operator!=(const GenericRect &r) const { return !(*this == r); }

private:
    Vec<2, T> min_;
    Vec<2, T> max_;
};

template <class T> inline std::ostream &operator<<(std::ostream &out, const GenericRect<T> &r) {
    return out << r.min_point() << " " << r.max_point();
}

using Rectf = GenericRect<float>;
using Recti = GenericRect<int>;

} // namespace tq

#endif
