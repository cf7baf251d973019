#ifndef TAVMAR_BASIC_LINE_H
#define TAVMAR_BASIC_LINE_H

#include <cstddef>

#include <tavmar/basic/vec.h>
#include <tavmar/util/logging_light.h>

namespace tq {

// An infinite line: a point and a unit direction (zero for a degenerate line).
template <std::size_t N, class T> class GenericLine {
public:
    using Point = Vec<N, T>;
    using Vector = Vec<N, T>;

    // The origin with a zero direction.
    GenericLine() = default;

    static GenericLine from_point_and_direction(const Point &p, const Vector &dir) { return GenericLine(p, dir); }
    static GenericLine from_two_points(const Point &p, const Point &q) { return GenericLine(p, q - p); }

    void set(const Point &p, const Vector &dir) { *this = GenericLine(p, dir); }

    const Point &point() const { return p_; }
    const Vector &direction() const { return dir_; }

    // point + t direction
    Point point(T t) const { return p_ + dir_ * t; }

    // The foot of p on the line.
    Point projection(const Point &p) const { return p_ + dir_ * dot(p - p_, dir_); }
    T squared_distance(const Point &p) const { return distance2(projection(p), p); }

private:
    GenericLine(const Point &p, const Vector &dir) : p_(p), dir_(normalize(dir)) {
        if (dir_.length() < T(1e-15))
            TAV_LOG_LIGHT(ERROR, "Degenerate line constructed from point (" << p << ") and direction (" << dir << ")");
    }

    Point p_;
    Vector dir_;
};

using Line2f = GenericLine<2, float>;
using Line3f = GenericLine<3, float>;
using Line3d = GenericLine<3, double>;

} // namespace tq

#endif
