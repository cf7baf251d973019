/*
 * Implements small fixed-size vectors as plain value types, with the elements held inside the
 * object and no heap allocation. The compound operators do the element-wise work; the binary ones
 * copy their left operand and apply the compound form to the copy, so operands stay unchanged.
 * Scalar overloads are limited to arithmetic types, which keeps them apart from the vector
 * overloads. Results are converted back to the element type T, so integer vectors drop fractions.
 * The free functions either forward to the methods or work through the indexed elements.
 */
#ifndef TAVMAR_BASIC_VEC_H
#define TAVMAR_BASIC_VEC_H

#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <limits>
#include <type_traits>

namespace tq {

namespace internal {

// Element storage of a vector: N contiguous values and nothing else. The small sizes also name their
// elements (x, y, z, w; r, g, b, a for colours) over the same storage.
template <std::size_t N, class T> struct VecStorage { T data_[N]; };

// The union lets x and y name the same memory as data_[0] and data_[1], so the loops in Vec and
// code using the names see each other's writes. The order of the names must match the array order.
template <class T> struct VecStorage<2, T> {
    union {
        struct {
            T x, y;
        };
        T data_[2];
    };
};

// Three views of one storage: r, g, b are x, y, z under other names, so writing r also changes x.
template <class T> struct VecStorage<3, T> {
    union {
        struct {
            T x, y, z;
        };
        struct {
            T r, g, b;
        };
        T data_[3];
    };
};

template <class T> struct VecStorage<4, T> {
    union {
        struct {
            T x, y, z, w;
        };
        struct {
            T r, g, b, a;
        };
        T data_[4];
    };
};

} // namespace internal

// A fixed-size vector of N values of T. The default vector is all zeros.
template <std::size_t N, class T> class Vec : public internal::VecStorage<N, T> {
public:
    using value_type = T;
    using internal::VecStorage<N, T>::data_;

    Vec() {
        // The storage has no initialisers of its own, so without this loop the elements would be
        // indeterminate.
        for (std::size_t i = 0; i < N; ++i)
            data_[i] = T(0);
    }

    // Every element set to s.
    explicit Vec(const T &s) {
        for (std::size_t i = 0; i < N; ++i)
            data_[i] = s;
    }

    // One value per element: Vec<3,float>(1, 2, 3).
    template <class... Args,
              typename std::enable_if<(N > 1) && sizeof...(Args) == N && (std::is_arithmetic<Args>::value && ...),
                                      int>::type = 0>
    Vec(const Args &...values) {
        // The pack is gathered in an array so that the loop can index it. The explicit cast allows
        // narrowing inside the braces: Vec<3, int>(1.9, 2, 3) holds (1, 2, 3).
        const T tmp[N] = {static_cast<T>(values)...};
        for (std::size_t i = 0; i < N; ++i)
            data_[i] = tmp[i];
    }

    // A vector one element longer: (v, last).
    template <std::size_t M, typename std::enable_if<M + 1 == N, int>::type = 0>
    Vec(const Vec<M, T> &v, const T &last) {
        for (std::size_t i = 0; i < M; ++i)
            data_[i] = v[i];
        data_[N - 1] = last;
    }

    // Element-wise conversion from another value type.
    template <class T2> explicit Vec(const Vec<N, T2> &v) {
        for (std::size_t i = 0; i < N; ++i)
            data_[i] = static_cast<T>(v[i]);
    }

    // N values read from an array.
    template <class T2> explicit Vec(const T2 *values) {
        // The caller must supply at least N readable values; the pointer is not tested and carries
        // no length.
        for (std::size_t i = 0; i < N; ++i)
            data_[i] = static_cast<T>(values[i]);
    }

    static constexpr std::size_t dimension() { return N; }
    static constexpr std::size_t size() { return N; }

    T *data() { return data_; }
    const T *data() const { return data_; }

    T &operator[](std::size_t i) {
        // The bound is checked only where assert is active; with NDEBUG defined the caller alone
        // must keep i below N.
        assert(i < N);
        return data_[i];
    }
    const T &operator[](std::size_t i) const {
        assert(i < N);
        return data_[i];
    }

    T length2() const {
        // Summed in T, so the squares must fit the element type: with 32-bit int a single element
        // of 50000 already gives 2.5e9, beyond the range.
        T s = T(0);
        for (std::size_t i = 0; i < N; ++i)
            s += data_[i] * data_[i];
        return s;
    }
    // The cast truncates for integer elements: the length of (1, 1) is 1.
    T length() const { return static_cast<T>(std::sqrt(length2())); }
    T norm() const { return length(); }
    T distance2(const Vec &v) const { return (v - *this).length2(); }

    // In place; a vector whose length is not above the smallest normal float becomes zero.
    Vec &normalize() {
        const T len = length();
        // The float limit applies to double vectors too. A NaN length fails this comparison and
        // therefore also ends in the zero branch.
        if (len > static_cast<T>(FLT_MIN)) {
            const T inv = T(1) / len;
            for (std::size_t i = 0; i < N; ++i)
                data_[i] *= inv;
        } else {
            for (std::size_t i = 0; i < N; ++i)
                data_[i] = T(0);
        }
        return *this;
    }

    // The first two (three) elements.
    Vec<2, T> xy() const {
        // Checked only when xy() is used, so a one-element Vec can still be instantiated.
        static_assert(N >= 2, "xy() needs two elements");
        return Vec<2, T>(data_[0], data_[1]);
    }
    Vec<3, T> xyz() const {
        static_assert(N >= 3, "xyz() needs three elements");
        return Vec<3, T>(data_[0], data_[1], data_[2]);
    }

    // v may be this same vector, here and in the other compound operators, because each step reads
    // and writes a single index.
    Vec &operator+=(const Vec &v) {
        for (std::size_t i = 0; i < N; ++i)
            data_[i] += v.data_[i];
        return *this;
    }
    Vec &operator-=(const Vec &v) {
        for (std::size_t i = 0; i < N; ++i)
            data_[i] -= v.data_[i];
        return *this;
    }
    // Component-wise.
    Vec &operator*=(const Vec &v) {
        for (std::size_t i = 0; i < N; ++i)
            data_[i] *= v.data_[i];
        return *this;
    }
    Vec &operator/=(const Vec &v) {
        for (std::size_t i = 0; i < N; ++i)
            data_[i] /= v.data_[i];
        return *this;
    }
    template <class T2, typename std::enable_if<std::is_arithmetic<T2>::value, int>::type = 0> Vec &operator*=(T2 s) {
        // The product is formed before the cast, so a fractional factor works on integers: 3 * 0.5
        // is 1.5, stored as 1. Casting s to T first would give 0.
        for (std::size_t i = 0; i < N; ++i)
            data_[i] = static_cast<T>(data_[i] * s);
        return *this;
    }
    template <class T2, typename std::enable_if<std::is_arithmetic<T2>::value, int>::type = 0> Vec &operator/=(T2 s) {
        // Divides each element instead of multiplying by a reciprocal, which would be 0 for
        // integers: 7 / 2 gives 3. An integer s must not be zero.
        for (std::size_t i = 0; i < N; ++i)
            data_[i] = static_cast<T>(data_[i] / s);
        return *this;
    }

    Vec operator+(const Vec &v) const { return Vec(*this) += v; }
    Vec operator-(const Vec &v) const { return Vec(*this) -= v; }
    Vec operator*(const Vec &v) const { return Vec(*this) *= v; }
    Vec operator/(const Vec &v) const { return Vec(*this) /= v; }
    template <class T2, typename std::enable_if<std::is_arithmetic<T2>::value, int>::type = 0>
    Vec operator*(T2 s) const {
        return Vec(*this) *= s;
    }
    template <class T2, typename std::enable_if<std::is_arithmetic<T2>::value, int>::type = 0>
    Vec operator/(T2 s) const {
        return Vec(*this) /= s;
    }
    Vec operator-() const {
        Vec r;
        for (std::size_t i = 0; i < N; ++i)
            r.data_[i] = -data_[i];
        return r;
    }

    // Exact comparison without a tolerance; a vector holding a NaN is unequal even to itself.
    bool operator==(const Vec &v) const {
        for (std::size_t i = 0; i < N; ++i)
            if (data_[i] != v.data_[i])
                return false;
        return true;
    }
    bool operator!=(const Vec &v) const { return !(*this == v); }
    // Lexicographic, for ordered containers.
    bool operator<(const Vec &v) const {
        // The first differing element decides, so (1, 5) comes before (2, 0). A NaN compares as
        // neither smaller nor larger and is passed over, so keys of ordered containers must not
        // hold one.
        for (std::size_t i = 0; i < N; ++i) {
            if (data_[i] < v.data_[i])
                return true;
            if (v.data_[i] < data_[i])
                return false;
        }
        return false;
    }
};

template <class T2, std::size_t N, class T, typename std::enable_if<std::is_arithmetic<T2>::value, int>::type = 0>
inline Vec<N, T> operator*(T2 s, const Vec<N, T> &v) {
    return v * s;
}

template <std::size_t N, class T> inline T dot(const Vec<N, T> &a, const Vec<N, T> &b) {
    T s = T(0);
    for (std::size_t i = 0; i < N; ++i)
        s += a[i] * b[i];
    return s;
}

// Right-handed.
template <class T> inline Vec<3, T> cross(const Vec<3, T> &a, const Vec<3, T> &b) {
    // The order of the operands sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), swapped
    // (0, 0, -1). Parallel vectors give zero.
    return Vec<3, T>(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The z component of the 3D cross product of two 2D vectors.
template <class T> inline T det(const Vec<2, T> &a, const Vec<2, T> &b) {
    // Positive when the turn from a to b is counter-clockwise with y up: (1, 0) and (0, 1) give 1.
    return a.x * b.y - a.y * b.x;
}

template <std::size_t N, class T> inline T length2(const Vec<N, T> &v) {
    return v.length2();
}
template <std::size_t N, class T> inline T length(const Vec<N, T> &v) {
    return v.length();
}
template <std::size_t N, class T> inline T norm(const Vec<N, T> &v) {
    return v.length();
}
template <std::size_t N, class T> inline T distance2(const Vec<N, T> &a, const Vec<N, T> &b) {
    return (b - a).length2();
}
template <std::size_t N, class T> inline T distance(const Vec<N, T> &a, const Vec<N, T> &b) {
    return (b - a).length();
}

// The normalised copy; zero for a vector whose length is not above the smallest normal float.
template <std::size_t N, class T> inline Vec<N, T> normalize(const Vec<N, T> &v) {
    Vec<N, T> r(v);
    return r.normalize();
}

// (1 - w) a + w b
template <std::size_t N, class T> inline Vec<N, T> mix(const Vec<N, T> &a, const Vec<N, T> &b, T w) {
    // w is not clamped, so values outside 0..1 extrapolate along the line. For (0, 0) and (10,
    // 20), w = 0.25 gives (2.5, 5).
    return a * (T(1) - w) + b * w;
}

// Chosen per element, so the result may equal neither input: (1, 5) and (3, 2) give (1, 2).
// GenericPolygon::bbox() folds its points through this and comp_max(); in both, a NaN in b is
// ignored while one in a stays.
template <std::size_t N, class T> inline Vec<N, T> comp_min(const Vec<N, T> &a, const Vec<N, T> &b) {
    Vec<N, T> r;
    for (std::size_t i = 0; i < N; ++i)
        r[i] = b[i] < a[i] ? b[i] : a[i];
    return r;
}
template <std::size_t N, class T> inline Vec<N, T> comp_max(const Vec<N, T> &a, const Vec<N, T> &b) {
    Vec<N, T> r;
    for (std::size_t i = 0; i < N; ++i)
        r[i] = a[i] < b[i] ? b[i] : a[i];
    return r;
}

template <std::size_t N, class T> inline T min_coord(const Vec<N, T> &v) {
    T m = v[0];
    for (std::size_t i = 1; i < N; ++i)
        m = v[i] < m ? v[i] : m;
    return m;
}
template <std::size_t N, class T> inline T max_coord(const Vec<N, T> &v) {
    T m = v[0];
    for (std::size_t i = 1; i < N; ++i)
        m = m < v[i] ? v[i] : m;
    return m;
}

// Infinities count as well, so false means that every element is finite. The cast to double lets
// integer vectors use the same test.
template <std::size_t N, class T> inline bool has_nan(const Vec<N, T> &v) {
    for (std::size_t i = 0; i < N; ++i)
        if (std::isnan(static_cast<double>(v[i])) || std::isinf(static_cast<double>(v[i])))
            return true;
    return false;
}

// A vector perpendicular to v (not normalised); zero only for a zero v.
template <class T> inline Vec<3, T> orthogonal(const Vec<3, T> &v) {
    // Zeroes the component of smallest magnitude and swaps the other two with one sign changed,
    // which makes the dot product cancel. Keeping the largest component prevents a zero result:
    // (0, 0, 5) gives (0, -5, 0), whereas dropping z would leave nothing.
    const T ax = std::abs(v.x), ay = std::abs(v.y), az = std::abs(v.z);
    if (ax <= ay && ax <= az)
        return Vec<3, T>(T(0), -v.z, v.y);
    if (ay <= az)
        return Vec<3, T>(-v.z, T(0), v.x);
    return Vec<3, T>(-v.y, v.x, T(0));
}

// Values separated by single blanks. Bytes are written as numbers.
template <std::size_t N, class T> inline std::ostream &operator<<(std::ostream &out, const Vec<N, T> &v) {
    using Print = typename std::conditional<sizeof(T) == 1 && std::is_integral<T>::value, int, T>::type;
    for (std::size_t i = 0; i < N; ++i)
        out << static_cast<Print>(v[i]) << (i + 1 < N ? " " : "");
    return out;
}

template <std::size_t N, class T> inline std::istream &operator>>(std::istream &in, Vec<N, T> &v) {
    using Read = typename std::conditional<sizeof(T) == 1 && std::is_integral<T>::value, int, T>::type;
    // Bytes are parsed as numbers through int and then narrowed, so 300 read into an unsigned char
    // becomes 44. After a failed read the loop goes on and the later elements become 0 from the
    // initialiser, so callers must test the stream.
    for (std::size_t i = 0; i < N; ++i) {
        Read value{};
        in >> value;
        v[i] = static_cast<T>(value);
    }
    return in;
}

namespace geom {

// Unsigned angle between a and b in radians, 0..pi; 0 when either is zero.
template <class T> inline double angle(const Vec<3, T> &a, const Vec<3, T> &b) {
    // Computed in float whatever T is. Cross length and dot product both carry the factor |a||b|,
    // so the inputs need no normalising: (1, 0, 0) and (0, 2, 0) give atan2(2, 0), pi/2. Near 0
    // and pi this stays more accurate than an arc cosine, and it needs no clamping.
    const Vec<3, float> fa(a), fb(b);
    return static_cast<double>(std::atan2(cross(fa, fb).length(), dot(fa, fb)));
}

} // namespace geom

using Vec2f = Vec<2, float>;
using Vec3f = Vec<3, float>;
using Vec4f = Vec<4, float>;
using Vec2d = Vec<2, double>;
using Vec3d = Vec<3, double>;
using Vec4d = Vec<4, double>;
using Vec2i = Vec<2, int>;
using Vec3i = Vec<3, int>;
using Vec4i = Vec<4, int>;
using Vec4uc = Vec<4, unsigned char>;

} // namespace tq

#endif
