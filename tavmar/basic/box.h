#ifndef TAVMAR_BASIC_BOX_H
#define TAVMAR_BASIC_BOX_H

#include <cfloat>
#include <cstddef>
#include <iostream>

#include <tavmar/basic/vec.h>

namespace tq {

// An axis-aligned box: the minimum corner, then the maximum corner. The cleared (empty) box has every minimum
// at FLT_MAX and every maximum at -FLT_MAX and is not valid.
template <std::size_t N, class T> class GenericBox {
public:
    using Point = Vec<N, T>;

    // The cleared box.
    GenericBox() { clear(); }
    GenericBox(const Point &pmin, const Point &pmax) : min_(pmin), max_(pmax) {}
    // The cube of half edge radius around c.
    GenericBox(const Point &c, T radius) {
        for (std::size_t i = 0; i < N; ++i) {
            min_[i] = c[i] - radius;
            max_[i] = c[i] + radius;
        }
    }

    void clear() {
        for (std::size_t i = 0; i < N; ++i) {
            min_[i] = static_cast<T>(FLT_MAX);
            max_[i] = static_cast<T>(-FLT_MAX);
        }
    }

    // Valid when on at least one axis max >= min - FLT_EPSILON.
    bool is_valid() const {
        for (std::size_t i = 0; i < N; ++i)
            if (max_[i] >= min_[i] - static_cast<T>(FLT_EPSILON))
                return true;
        return false;
    }

    const Point &min_point() const { return min_; }
    const Point &max_point() const { return max_; }
    Point &min_point() { return min_; }
    Point &max_point() { return max_; }

    // 0 for an invalid box.
    T min_coord(std::size_t axis) const { return is_valid() ? min_[axis] : T(0); }
    T max_coord(std::size_t axis) const { return is_valid() ? max_[axis] : T(0); }
    T range(std::size_t axis) const { return is_valid() ? max_[axis] - min_[axis] : T(0); }

    T max_range() const {
        T r = range(0);
        for (std::size_t i = 1; i < N; ++i)
            r = r < range(i) ? range(i) : r;
        return r;
    }
    T min_range() const {
        T r = range(0);
        for (std::size_t i = 1; i < N; ++i)
            r = range(i) < r ? range(i) : r;
        return r;
    }
    std::size_t max_range_axis() const {
        std::size_t a = 0;
        for (std::size_t i = 1; i < N; ++i)
            if (range(a) < range(i))
                a = i;
        return a;
    }

    // The midpoint of the corners; the origin for an invalid box.
    Point center() const { return is_valid() ? (min_ + max_) * T(0.5) : Point(); }
    Point diagonal_vector() const { return is_valid() ? max_ - min_ : Point(); }
    T diagonal_length() const { return diagonal_vector().length(); }
    T radius() const { return diagonal_length() * T(0.5); }

    // The first point of an invalid box sets both corners.
    void grow(const Point &p) {
        if (is_valid()) {
            for (std::size_t i = 0; i < N; ++i) {
                min_[i] = p[i] < min_[i] ? p[i] : min_[i];
                max_[i] = max_[i] < p[i] ? p[i] : max_[i];
            }
        } else {
            min_ = p;
            max_ = p;
        }
    }
    void grow(const GenericBox &b) {
        if (!b.is_valid())
            return;
        if (is_valid()) {
            min_ = comp_min(min_, b.min_);
            max_ = comp_max(max_, b.max_);
        } else {
            *this = b;
        }
    }

    // Inclusive on every side.
    bool contains(const Point &p) const {
        for (std::size_t i = 0; i < N; ++i)
            if (p[i] < min_[i] || max_[i] < p[i])
                return false;
        return true;
    }
    bool contains(const GenericBox &b) const { return contains(b.min_) && contains(b.max_); }
    bool intersects(const GenericBox &b) const {
        for (std::size_t i = 0; i < N; ++i)
            if (b.max_[i] < min_[i] || max_[i] < b.min_[i])
                return false;
        return true;
    }

    GenericBox operator+(const GenericBox &b) const {
        GenericBox r(*this);
        r.grow(b);
        return r;
    }
    GenericBox &operator+=(const GenericBox &b) {
        grow(b);
        return *this;
    }

private:
    Point min_;
    Point max_;
};

template <std::size_t N, class T> inline std::ostream &operator<<(std::ostream &out, const GenericBox<N, T> &b) {
    return out << b.min_point() << " " << b.max_point();
}

using Box2f = GenericBox<2, float>;
using Box3f = GenericBox<3, float>;
using Box3d = GenericBox<3, double>;

} // namespace tq

#endif
