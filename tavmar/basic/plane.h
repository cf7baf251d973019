#ifndef TAVMAR_BASIC_PLANE_H
#define TAVMAR_BASIC_PLANE_H

#include <cmath>
#include <iostream>

#include <tavmar/basic/line.h>
#include <tavmar/basic/vec.h>
#include <tavmar/util/logging_light.h>

namespace tq {

// The plane a x + b y + c z + d = 0 with (a, b, c) the unit normal (zero for a degenerate plane).
template <class T> class GenericPlane {
public:
    using Point = Vec<3, T>;
    using Vector = Vec<3, T>;

    // The degenerate plane 0 = 0.
    GenericPlane() : coeff_{T(0), T(0), T(0), T(0)} {}

    // The plane through point with the given normal (normalised here).
    GenericPlane(const Point &point, const Vector &normal) {
        const Vector n = tq::normalize(normal);
        set_coefficients(n, -dot(n, point));
        if (n.length() < T(1e-15))
            TAV_LOG_LIGHT(ERROR,
                          "Degenerate plane constructed from point (" << point << ") and normal (" << normal << ")");
    }

    // The plane through three points, counter-clockwise seen from the side its normal points to.
    GenericPlane(const Point &p1, const Point &p2, const Point &p3) : GenericPlane(p1, cross(p2 - p1, p3 - p1)) {}

    // The coefficients as given (no normalisation).
    GenericPlane(T a, T b, T c, T d) : coeff_{a, b, c, d} {}

    T a() const { return coeff_[0]; }
    T b() const { return coeff_[1]; }
    T c() const { return coeff_[2]; }
    T d() const { return coeff_[3]; }
    T operator[](std::size_t i) const { return coeff_[i]; }
    const T *data() const { return coeff_; }

    Vector normal() const { return Vector(coeff_[0], coeff_[1], coeff_[2]); }

    // The point of the plane closest to the origin.
    Point point() const {
        const Vector n = normal();
        const T n2 = n.length2();
        return n2 > T(0) ? n * (-coeff_[3] / n2) : Point();
    }

    // a x + b y + c z + d
    T value(const Point &p) const { return coeff_[0] * p.x + coeff_[1] * p.y + coeff_[2] * p.z + coeff_[3]; }

    // p - ((n . p + d) / (n . n)) n
    Point projection(const Point &p) const {
        const Vector n = normal();
        return p - n * (value(p) / n.length2());
    }

    T squared_distance(const Point &p) const {
        const T v = value(p);
        return v * v / normal().length2();
    }

    // 1 on the side the normal points to, -1 on the other side, 0 on the plane.
    int orient(const Point &p) const {
        const T v = value(p);
        return v > T(0) ? 1 : (v < T(0) ? -1 : 0);
    }

    // The intersection with a line; false when the line is parallel to the plane.
    bool intersect(const GenericLine<3, T> &line, Point &p) const {
        const Vector &dir = line.direction();
        const T c = dot(dir, normal());
        if (std::abs(c) < T(1e-15))
            return false;
        const Point &p0 = line.point();
        p = p0 - dir * (value(p0) / c);
        return true;
    }

private:
    void set_coefficients(const Vector &n, T d) {
        coeff_[0] = n.x;
        coeff_[1] = n.y;
        coeff_[2] = n.z;
        coeff_[3] = d;
    }

    T coeff_[4];
};

template <class T> inline std::ostream &operator<<(std::ostream &out, const GenericPlane<T> &p) {
    return out << p.a() << ' ' << p.b() << ' ' << p.c() << ' ' << p.d();
}

using Plane3f = GenericPlane<float>;
using Plane3d = GenericPlane<double>;

} // namespace tq

#endif
