#ifndef TAVMAR_BASIC_QUAT_H
#define TAVMAR_BASIC_QUAT_H

#include <algorithm>
#include <cmath>
#include <iostream>

#include <tavmar/basic/mat.h>
#include <tavmar/basic/vec.h>

namespace tq {

// A rotation quaternion stored x, y, z, w: the vector part first, the scalar part last. The rotation by angle a
// about the unit axis u is (u sin(a/2), cos(a/2)); the identity is (0, 0, 0, 1).
template <class T> class Quat {
public:
    using value_type = T;

    union {
        struct {
            T x, y, z, w;
        };
        T q_[4];
    };

    // The identity.
    Quat() : x(0), y(0), z(0), w(1) {}
    Quat(T qx, T qy, T qz, T qw) : x(qx), y(qy), z(qz), w(qw) {}
    // The rotation by angle (radians) about axis; the identity for an axis shorter than 1e-8.
    Quat(const Vec<3, T> &axis, T angle) { set_axis_angle(axis, angle); }
    // The rotation that turns the direction of from into the direction of to.
    Quat(const Vec<3, T> &from, const Vec<3, T> &to) { set_from_to(from, to); }
    explicit Quat(const Mat3<T> &m) { set_from_rotation_matrix(m); }

    T &operator[](std::size_t i) { return q_[i]; }
    const T &operator[](std::size_t i) const { return q_[i]; }

    void set_value(T qx, T qy, T qz, T qw) { x = qx, y = qy, z = qz, w = qw; }

    void set_axis_angle(const Vec<3, T> &axis, T angle) {
        const T norm = axis.length();
        if (norm < T(1e-8)) {
            set_value(0, 0, 0, 1);
            return;
        }
        const T s = std::sin(angle / T(2)) / norm;
        set_value(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / T(2)));
    }

    void set_from_to(const Vec<3, T> &from, const Vec<3, T> &to) {
        const T eps = T(1e-10);
        const T from_len2 = from.length2();
        const T to_len2 = to.length2();
        if (from_len2 < eps || to_len2 < eps) {
            set_value(0, 0, 0, 1);
            return;
        }
        const Vec<3, T> c = cross(from, to);
        const T cross_len2 = c.length2();
        Vec<3, T> axis = c;
        if (cross_len2 < eps) {
            const T ax = std::abs(from.x), ay = std::abs(from.y), az = std::abs(from.z);
            if (ay >= ax && az >= ax)
                axis = Vec<3, T>(T(0), -from.z, from.y);
            else if (ax >= ay && az >= ay)
                axis = Vec<3, T>(-from.z, T(0), from.x);
            else
                axis = Vec<3, T>(-from.y, from.x, T(0));
        }
        // Rounding can push the ratio just above 1.
        const T s = std::min(T(1), std::sqrt(cross_len2 / (from_len2 * to_len2)));
        T angle = std::asin(s);
        if (tq::dot(from, to) < T(0))
            angle = T(M_PI) - angle;
        set_axis_angle(axis, angle);
    }

    // Rows of m are rows of the rotation; the result is normalised.
    void set_from_rotation_matrix(const Mat<3, 3, T> &m) {
        const T t = T(1) + m(0, 0) + m(1, 1) + m(2, 2);
        if (t > T(1e-5)) {
            const T s = std::sqrt(t) * T(2);
            x = (m(2, 1) - m(1, 2)) / s;
            y = (m(0, 2) - m(2, 0)) / s;
            z = (m(1, 0) - m(0, 1)) / s;
            w = T(0.25) * s;
        } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
            const T s = std::sqrt(T(1) + m(0, 0) - m(1, 1) - m(2, 2)) * T(2);
            x = T(0.25) * s;
            y = (m(0, 1) + m(1, 0)) / s;
            z = (m(0, 2) + m(2, 0)) / s;
            w = (m(2, 1) - m(1, 2)) / s;
        } else if (m(1, 1) > m(2, 2)) {
            const T s = std::sqrt(T(1) + m(1, 1) - m(0, 0) - m(2, 2)) * T(2);
            x = (m(0, 1) + m(1, 0)) / s;
            y = T(0.25) * s;
            z = (m(1, 2) + m(2, 1)) / s;
            w = (m(0, 2) - m(2, 0)) / s;
        } else {
            const T s = std::sqrt(T(1) + m(2, 2) - m(0, 0) - m(1, 1)) * T(2);
            x = (m(0, 2) + m(2, 0)) / s;
            y = (m(1, 2) + m(2, 1)) / s;
            z = T(0.25) * s;
            w = (m(1, 0) - m(0, 1)) / s;
        }
        normalize();
    }

    // The rotation that maps the coordinate axes onto the directions X, Y and Z.
    void set_from_rotated_basis(const Vec<3, T> &X, const Vec<3, T> &Y, const Vec<3, T> &Z) {
        Mat3<T> m;
        m.set_col(0, X / X.length());
        m.set_col(1, Y / Y.length());
        m.set_col(2, Z / Z.length());
        set_from_rotation_matrix(m);
    }

    // The axis of the rotation by angle() in 0..pi; a quaternion with w > 1 is taken as normalised.
    Vec<3, T> axis() const {
        const Quat q = w > T(1) ? normalized() : *this;
        Vec<3, T> res(q.x, q.y, q.z);
        const T len = res.length();
        if (len > T(1e-8))
            res /= len;
        if (std::acos(std::max(T(-1), std::min(T(1), q.w))) > T(M_PI / 2))
            res = -res;
        return res;
    }

    // The rotation angle in radians, 0..pi; a quaternion with w > 1 is taken as normalised.
    T angle() const {
        const Quat q = w > T(1) ? normalized() : *this;
        const T a = T(2) * std::acos(std::max(T(-1), std::min(T(1), q.w)));
        return a <= T(M_PI) ? a : T(2 * M_PI) - a;
    }

    void get_axis_angle(Vec<3, T> &axis_out, T &angle_out) const {
        axis_out = axis();
        angle_out = angle();
    }

    T length2() const { return x * x + y * y + z * z + w * w; }
    T length() const { return std::sqrt(length2()); }

    // In place; a zero quaternion stays zero.
    Quat &normalize() {
        const T len = length();
        if (len > T(0)) {
            const T inv = T(1) / len;
            x *= inv, y *= inv, z *= inv, w *= inv;
        }
        return *this;
    }
    Quat normalized() const { return Quat(*this).normalize(); }

    // The conjugate, which undoes a unit rotation.
    Quat inverse() const { return Quat(-x, -y, -z, w); }
    void invert() { x = -x, y = -y, z = -z; }
    // Same rotation, opposite sign.
    void negate() { x = -x, y = -y, z = -z, w = -w; }

    // v rotated by this (unit) quaternion; equal to matrix() applied to v.
    Vec<3, T> rotate(const Vec<3, T> &v) const {
        const T xx = x * x, yy = y * y, zz = z * z;
        const T xy = x * y, xz = x * z, yz = y * z;
        const T xw = x * w, yw = y * w, zw = z * w;
        return Vec<3, T>((T(1) - T(2) * (yy + zz)) * v.x + T(2) * (xy - zw) * v.y + T(2) * (xz + yw) * v.z,
                         T(2) * (xy + zw) * v.x + (T(1) - T(2) * (xx + zz)) * v.y + T(2) * (yz - xw) * v.z,
                         T(2) * (xz - yw) * v.x + T(2) * (yz + xw) * v.y + (T(1) - T(2) * (xx + yy)) * v.z);
    }
    Vec<3, T> inverse_rotate(const Vec<3, T> &v) const { return inverse().rotate(v); }

    // The rotation matrix of this (unit) quaternion, no translation, 1 in the corner.
    Mat4<T> matrix() const {
        const T xx = x * x, yy = y * y, zz = z * z;
        const T xy = x * y, xz = x * z, yz = y * z;
        const T xw = x * w, yw = y * w, zw = z * w;
        return Mat4<T>(T(1) - T(2) * (yy + zz), T(2) * (xy - zw), T(2) * (xz + yw), T(0), //
                       T(2) * (xy + zw), T(1) - T(2) * (xx + zz), T(2) * (yz - xw), T(0), //
                       T(2) * (xz - yw), T(2) * (yz + xw), T(1) - T(2) * (xx + yy), T(0), //
                       T(0), T(0), T(0), T(1));
    }
    Mat4<T> inverse_matrix() const { return inverse().matrix(); }

    // Spherical interpolation from a (t = 0) to b (t = 1); with allow_flip the shorter arc. Not normalised.
    static Quat slerp(const Quat &a, const Quat &b, T t, bool allow_flip = true) {
        const T c = dot(a, b);
        T wa, wb;
        if (T(1) - std::abs(c) < T(0.01)) {
            wa = T(1) - t;
            wb = t;
        } else {
            const T theta = std::acos(std::abs(c));
            const T sin_theta = std::sin(theta);
            wa = std::sin((T(1) - t) * theta) / sin_theta;
            wb = std::sin(t * theta) / sin_theta;
        }
        if (allow_flip && c < T(0))
            wa = -wa;
        return Quat(wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w);
    }

    static T dot(const Quat &a, const Quat &b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

    Quat &operator*=(const Quat &q) { return *this = (*this) * q; }

    bool operator==(const Quat &q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quat &q) const { return !(*this == q); }

    // Hamilton product: b is applied first, then a.
    friend Quat operator*(const Quat &a, const Quat &b) {
        return Quat(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                    a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
    }
    friend Vec<3, T> operator*(const Quat &q, const Vec<3, T> &v) { return q.rotate(v); }
    friend Quat operator-(const Quat &q) { return Quat(-q.x, -q.y, -q.z, -q.w); }
};

template <class T> inline T dot(const Quat<T> &a, const Quat<T> &b) {
    return Quat<T>::dot(a, b);
}
template <class T> inline Quat<T> conjugate(const Quat<T> &q) {
    return q.inverse();
}

template <class T> inline std::ostream &operator<<(std::ostream &out, const Quat<T> &q) {
    return out << q.x << ' ' << q.y << ' ' << q.z << ' ' << q.w;
}
template <class T> inline std::istream &operator>>(std::istream &in, Quat<T> &q) {
    return in >> q.x >> q.y >> q.z >> q.w;
}

using Quatf = Quat<float>;
using Quatd = Quat<double>;

} // namespace tq

#endif
