/*
 * Fixed-size matrix algebra and 3D transforms, with the elements held inside the object. A general
 * template does storage and arithmetic; the square types for sizes 2, 3 and 4 derive from it, add
 * no data and convert implicitly from it, so results of the general arithmetic can be assigned
 * straight to them. A default-constructed matrix is the identity, and the builders of 4 x 4
 * transforms write just the elements that differ. The inverses take a determinant first, log when
 * it is exactly 0, and divide by it regardless.
 */
#ifndef TAVMAR_BASIC_MAT_H
#define TAVMAR_BASIC_MAT_H

#include <cassert>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <type_traits>

#include <tavmar/basic/vec.h>
#include <tavmar/util/logging_light.h>

namespace tq {

// N rows and M columns of T, stored column by column: element (r, c) at position c * N + r.
// Vectors are columns and multiply from the right.
template <std::size_t N, std::size_t M, class T> class Mat {
public:
    using value_type = T;

    // The identity (ones on the main diagonal).
    Mat() { load_identity(); }
    // s on the main diagonal, 0 elsewhere.
    explicit Mat(T s) { load_identity(s); }
    // N * M values in storage (column) order.
    template <class T2> explicit Mat(const T2 *values) {
        for (std::size_t i = 0; i < N * M; ++i)
            m_[i] = static_cast<T>(values[i]);
    }
    // Converts between element types, such as double to float. Both sides share the same storage
    // order, so one flat loop is enough.
    template <class T2> explicit Mat(const Mat<N, M, T2> &m) {
        for (std::size_t i = 0; i < N * M; ++i)
            m_[i] = static_cast<T>(m[i]);
    }

    static Mat identity() { return Mat(T(1)); }
    static Mat zero() { return Mat(T(0)); }

    static constexpr std::size_t num_rows() { return N; }
    static constexpr std::size_t num_columns() { return M; }

    T *data() { return m_; }
    const T *data() const { return m_; }

    // Element i in storage order.
    T &operator[](std::size_t i) {
        assert(i < N * M);
        return m_[i];
    }
    const T &operator[](std::size_t i) const {
        assert(i < N * M);
        return m_[i];
    }

    T &operator()(std::size_t r, std::size_t c) {
        // Each index is checked on its own because a row that is too large can still land inside
        // the array: in a 3 x 3 matrix (3, 0) would give position 3, which is (0, 1). With NDEBUG
        // defined nothing is checked.
        assert(r < N && c < M);
        return m_[c * N + r];
    }
    const T &operator()(std::size_t r, std::size_t c) const {
        assert(r < N && c < M);
        return m_[c * N + r];
    }

    void load_zero() {
        for (std::size_t i = 0; i < N * M; ++i)
            m_[i] = T(0);
    }
    // Clears first, so old off-diagonal values do not survive. The diagonal stops at the shorter
    // side: for 3 x 4 the positions set are 0, 4 and 8, and the last column stays zero.
    void load_identity(T s = T(1)) {
        load_zero();
        for (std::size_t i = 0; i < N && i < M; ++i)
            m_[i * N + i] = s;
    }

    Vec<M, T> row(std::size_t r) const {
        Vec<M, T> v;
        for (std::size_t c = 0; c < M; ++c)
            v[c] = (*this)(r, c);
        return v;
    }
    Vec<N, T> col(std::size_t c) const {
        Vec<N, T> v;
        for (std::size_t r = 0; r < N; ++r)
            v[r] = (*this)(r, c);
        return v;
    }
    void set_row(std::size_t r, const Vec<M, T> &v) {
        for (std::size_t c = 0; c < M; ++c)
            (*this)(r, c) = v[c];
    }
    void set_col(std::size_t c, const Vec<N, T> &v) {
        for (std::size_t r = 0; r < N; ++r)
            (*this)(r, c) = v[r];
    }
    void swap_rows(std::size_t a, std::size_t b) {
        for (std::size_t c = 0; c < M; ++c) {
            const T t = (*this)(a, c);
            (*this)(a, c) = (*this)(b, c);
            (*this)(b, c) = t;
        }
    }
    void swap_cols(std::size_t a, std::size_t b) {
        for (std::size_t r = 0; r < N; ++r) {
            const T t = (*this)(r, a);
            (*this)(r, a) = (*this)(r, b);
            (*this)(r, b) = t;
        }
    }

    Mat<M, N, T> transpose() const {
        Mat<M, N, T> t;
        for (std::size_t r = 0; r < N; ++r)
            for (std::size_t c = 0; c < M; ++c)
                t(c, r) = (*this)(r, c);
        return t;
    }

    // Element (r, k) is row r of this matrix times column k of b, so a * b applies b first to a
    // column vector. Rows (1, 2), (3, 4) times rows (0, 1), (1, 0) give (2, 1), (4, 3).
    template <std::size_t K> Mat<N, K, T> operator*(const Mat<M, K, T> &b) const {
        Mat<N, K, T> p;
        for (std::size_t r = 0; r < N; ++r)
            for (std::size_t k = 0; k < K; ++k) {
                T s = T(0);
                for (std::size_t c = 0; c < M; ++c)
                    s += (*this)(r, c) * b(c, k);
                p(r, k) = s;
            }
        return p;
    }
    Vec<N, T> operator*(const Vec<M, T> &v) const {
        Vec<N, T> p;
        for (std::size_t r = 0; r < N; ++r) {
            T s = T(0);
            for (std::size_t c = 0; c < M; ++c)
                s += (*this)(r, c) * v[c];
            p[r] = s;
        }
        return p;
    }
    // b is square so that the shape stays N x M. The product is finished in a separate matrix
    // before the assignment, so m *= m is correct.
    Mat &operator*=(const Mat<M, M, T> &b) { return *this = (*this) * b; }

    Mat operator+(const Mat &b) const { return Mat(*this) += b; }
    Mat operator-(const Mat &b) const { return Mat(*this) -= b; }
    Mat operator-() const { return Mat(*this) *= T(-1); }
    Mat operator*(T s) const { return Mat(*this) *= s; }
    Mat operator/(T s) const { return Mat(*this) /= s; }
    Mat &operator+=(const Mat &b) {
        for (std::size_t i = 0; i < N * M; ++i)
            m_[i] += b.m_[i];
        return *this;
    }
    Mat &operator-=(const Mat &b) {
        for (std::size_t i = 0; i < N * M; ++i)
            m_[i] -= b.m_[i];
        return *this;
    }
    // s is passed by value, so m *= m(0, 0) scales every element by the original value even after
    // (0, 0) itself has changed.
    Mat &operator*=(T s) {
        for (std::size_t i = 0; i < N * M; ++i)
            m_[i] *= s;
        return *this;
    }
    Mat &operator/=(T s) {
        for (std::size_t i = 0; i < N * M; ++i)
            m_[i] /= s;
        return *this;
    }

    // Exact comparison without tolerance. A NaN element makes a matrix unequal even to itself,
    // while 0 and -0 compare equal.
    bool operator==(const Mat &b) const {
        for (std::size_t i = 0; i < N * M; ++i)
            if (m_[i] != b.m_[i])
                return false;
        return true;
    }
    bool operator!=(const Mat &b) const { return !(*this == b); }

protected:
    T m_[N * M];
};

template <std::size_t N, std::size_t M, class T> inline Mat<N, M, T> operator*(T s, const Mat<N, M, T> &m) {
    return m * s;
}

template <std::size_t N, std::size_t M, class T> inline Mat<M, N, T> transpose(const Mat<N, M, T> &m) {
    return m.transpose();
}

template <std::size_t N, class T> inline T trace(const Mat<N, N, T> &m) {
    T s = T(0);
    for (std::size_t i = 0; i < N; ++i)
        s += m(i, i);
    return s;
}

// The N x M matrix a b^T.
template <std::size_t N, std::size_t M, class T> inline Mat<N, M, T> outer(const Vec<N, T> &a, const Vec<M, T> &b) {
    Mat<N, M, T> m;
    for (std::size_t r = 0; r < N; ++r)
        for (std::size_t c = 0; c < M; ++c)
            m(r, c) = a[r] * b[c];
    return m;
}

template <std::size_t N, std::size_t M, class T>
inline std::ostream &operator<<(std::ostream &out, const Mat<N, M, T> &m) {
    for (std::size_t r = 0; r < N; ++r) {
        for (std::size_t c = 0; c < M; ++c)
            out << m(r, c) << (c + 1 < M ? " " : "");
        out << '\n';
    }
    return out;
}

// The bound is strict: with epsilon 0 even equal values fail. If a or b is NaN, both this and
// epsilon_not_equal return false, so neither is the exact negation of the other.
inline bool epsilon_equal(const float &a, const float &b, const float &epsilon) {
    return std::abs(a - b) < epsilon;
}
inline bool epsilon_not_equal(const float &a, const float &b, const float &epsilon) {
    return std::abs(a - b) >= epsilon;
}

template <class T> class Mat2 : public Mat<2, 2, T> {
public:
    Mat2() = default;
    explicit Mat2(T s) : Mat<2, 2, T>(s) {}
    // Must stay implicit: the product of two Mat2 below computes a general matrix and returns it
    // as Mat2 through this conversion.
    Mat2(const Mat<2, 2, T> &m) : Mat<2, 2, T>(m) {}
    // Values in row order, as written.
    Mat2(T s00, T s01, T s10, T s11) {
        (*this)(0, 0) = s00, (*this)(0, 1) = s01;
        (*this)(1, 0) = s10, (*this)(1, 1) = s11;
    }
};

template <class T> class Mat3 : public Mat<3, 3, T> {
public:
    Mat3() = default;
    explicit Mat3(T s) : Mat<3, 3, T>(s) {}
    Mat3(const Mat<3, 3, T> &m) : Mat<3, 3, T>(m) {}
    // The upper-left 3 x 3 block.
    explicit Mat3(const Mat<4, 4, T> &m) {
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c)
                (*this)(r, c) = m(r, c);
    }
    // Values in row order, as written.
    Mat3(T s00, T s01, T s02, T s10, T s11, T s12, T s20, T s21, T s22) {
        // The arguments arrive row by row while storage is by column, so they go through
        // operator() instead of a straight copy; (1, 2) takes v[5], which is s12.
        const T v[9] = {s00, s01, s02, s10, s11, s12, s20, s21, s22};
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c)
                (*this)(r, c) = v[r * 3 + c];
    }

    static Mat3 scale(T s) { return Mat3(s, 0, 0, 0, s, 0, 0, 0, s); }
    static Mat3 scale(T x, T y, T z) { return Mat3(x, 0, 0, 0, y, 0, 0, 0, z); }

    // Right-handed rotation by angle (radians) about axis; the axis is used as given (pass a unit axis).
    static Mat3 rotation(const Vec<3, T> &axis, T angle) {
        // Rodrigues' formula. A quarter turn about (0, 0, 1) has c = 0, s = 1 and t = 1, which
        // gives the rows (0, -1, 0), (1, 0, 0), (0, 0, 1) up to rounding and takes the x axis to
        // the y axis.
        const T c = std::cos(angle), s = std::sin(angle), t = T(1) - c;
        const T x = axis.x, y = axis.y, z = axis.z;
        return Mat3(c + t * x * x, t * x * y - s * z, t * x * z + s * y, //
                    t * x * y + s * z, c + t * y * y, t * y * z - s * x, //
                    t * x * z - s * y, t * y * z + s * x, c + t * z * z);
    }
};

template <class T> class Mat4 : public Mat<4, 4, T> {
public:
    Mat4() = default;
    explicit Mat4(T s) : Mat<4, 4, T>(s) {}
    Mat4(const Mat<4, 4, T> &m) : Mat<4, 4, T>(m) {}
    // m in the upper-left block, 1 in the corner, 0 elsewhere.
    explicit Mat4(const Mat<3, 3, T> &m) {
        // The base constructor has loaded the identity already, which supplies the 1 in the corner
        // and the zeros of the last row and column.
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c)
                (*this)(r, c) = m(r, c);
    }
    // Values in row order, as written.
    Mat4(T s00, T s01, T s02, T s03, T s10, T s11, T s12, T s13, T s20, T s21, T s22, T s23, T s30, T s31, T s32,
         T s33) {
        const T v[16] = {s00, s01, s02, s03, s10, s11, s12, s13, s20, s21, s22, s23, s30, s31, s32, s33};
        for (std::size_t r = 0; r < 4; ++r)
            for (std::size_t c = 0; c < 4; ++c)
                (*this)(r, c) = v[r * 4 + c];
    }

    // Leaves the corner at 1, unlike Mat4(s). That matters for points: Mat4(2) turns (1, 1, 1)
    // into (2, 2, 2, 2) before the division by w and so gives (1, 1, 1) back, while scale(2) gives
    // (2, 2, 2).
    static Mat4 scale(T s) { return scale(s, s, s); }
    static Mat4 scale(T x, T y, T z) {
        Mat4 m;
        m(0, 0) = x, m(1, 1) = y, m(2, 2) = z;
        return m;
    }
    static Mat4 scale(const Vec<3, T> &s) { return scale(s.x, s.y, s.z); }
    // The offset goes into the last column because vectors are columns. A translation times a
    // scale therefore scales first and then moves; the reverse order scales the offset as well.
    static Mat4 translation(T x, T y, T z) {
        Mat4 m;
        m(0, 3) = x, m(1, 3) = y, m(2, 3) = z;
        return m;
    }
    static Mat4 translation(const Vec<3, T> &t) { return translation(t.x, t.y, t.z); }

    // Right-handed rotation by angle (radians) about axis (pass a unit axis); no translation.
    static Mat4 rotation(const Vec<3, T> &axis, T angle) { return Mat4(Mat3<T>::rotation(axis, angle)); }
};

// Keeps the product in the derived type. The casts select the general product; without them the
// expression would pick this same function and recurse without end.
template <class T> inline Mat2<T> operator*(const Mat2<T> &a, const Mat2<T> &b) {
    return static_cast<const Mat<2, 2, T> &>(a) * static_cast<const Mat<2, 2, T> &>(b);
}
template <class T> inline Mat3<T> operator*(const Mat3<T> &a, const Mat3<T> &b) {
    return static_cast<const Mat<3, 3, T> &>(a) * static_cast<const Mat<3, 3, T> &>(b);
}
template <class T> inline Mat4<T> operator*(const Mat4<T> &a, const Mat4<T> &b) {
    return static_cast<const Mat<4, 4, T> &>(a) * static_cast<const Mat<4, 4, T> &>(b);
}

// The point (x, y, z, 1) transformed, then divided by the resulting w. A zero w gives non-finite values and
// is logged.
template <class T> inline Vec<3, T> operator*(const Mat<4, 4, T> &m, const Vec<3, T> &p) {
    // With w = 1 going in, the last column of m adds its offset to the point. A last row of (0, 0,
    // 0, 1) makes h.w 1, so the division changes nothing; a last row of (0, 0, 1, 0) divides by z.
    const Vec<4, T> h = m * Vec<4, T>(p, T(1));
    if (h.w == T(0))
        TAV_LOG_LIGHT_FIRST_N(3, ERROR, "point transformed to w = 0 (" << p << "); the result is not finite. ");
    return Vec<3, T>(h.x / h.w, h.y / h.w, h.z / h.w);
}

template <class T> inline T determinant(const Mat<2, 2, T> &m) {
    return m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
}

template <class T> inline T determinant(const Mat<3, 3, T> &m) {
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) - m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
           m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
}

namespace internal {

// The 2 x 2 minors of rows 0-1 (s) and rows 2-3 (c) of a 4 x 4 matrix, for the Laplace expansion.
template <class T> struct Minors4 {
    // Indices 0 to 5 stand for the column pairs 01, 02, 03, 12, 13, 23 in both arrays, so s[i] and
    // c[5 - i] together use each of the four columns once.
    T s[6], c[6];
    explicit Minors4(const Mat<4, 4, T> &a) {
        s[0] = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
        s[1] = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
        s[2] = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
        s[3] = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
        s[4] = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
        s[5] = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
        c[5] = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
        c[4] = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
        c[3] = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
        c[2] = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
        c[1] = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
        c[0] = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
    }
    // Pairs each upper minor with the lower minor of the other two columns; the sign is the parity
    // of that column order. For the identity just s[0] and c[5] are 1, so the result is 1.
    T determinant() const { return s[0] * c[5] - s[1] * c[4] + s[2] * c[3] + s[3] * c[2] - s[4] * c[1] + s[5] * c[0]; }
};

inline void report_singular(const char *kind) {
    TAV_LOG_LIGHT_FIRST_N(3, ERROR,
                          "inverse of a singular " << kind << " matrix (determinant 0); the result is not finite. ");
}

} // namespace internal

// By cofactor expansion.
template <class T> inline T determinant(const Mat<4, 4, T> &m) {
    return internal::Minors4<T>(m).determinant();
}

// Adjugate divided by the determinant. A singular matrix gives non-finite entries and is logged.
template <class T> inline Mat2<T> inverse(const Mat<2, 2, T> &m) {
    // Only exactly 0 is reported; a nearly singular matrix passes silently and can give very large
    // entries. For rows (1, 2), (3, 4), d is -2 and the result is (-2, 1), (1.5, -0.5).
    const T d = determinant(m);
    if (d == T(0))
        internal::report_singular("2x2");
    const T inv = T(1) / d;
    return Mat2<T>(m(1, 1) * inv, -m(0, 1) * inv, -m(1, 0) * inv, m(0, 0) * inv);
}

// Adjugate divided by the determinant. A singular matrix gives non-finite entries and is logged.
template <class T> inline Mat3<T> inverse(const Mat<3, 3, T> &m) {
    const T d = determinant(m);
    if (d == T(0))
        internal::report_singular("3x3");
    const T inv = T(1) / d;
    Mat3<T> r;
    // Entry (i, j) comes from the minor without row j and column i, which is the transposition in
    // the adjugate. The cofactor signs are folded into the order of the two products, as in r(0,
    // 1), where the minor's terms are swapped.
    r(0, 0) = (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) * inv;
    r(0, 1) = (m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2)) * inv;
    r(0, 2) = (m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1)) * inv;
    r(1, 0) = (m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2)) * inv;
    r(1, 1) = (m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0)) * inv;
    r(1, 2) = (m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2)) * inv;
    r(2, 0) = (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0)) * inv;
    r(2, 1) = (m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1)) * inv;
    r(2, 2) = (m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)) * inv;
    return r;
}

// The transposed matrix of cofactors divided by the determinant. A singular matrix gives non-finite entries
// and is logged.
template <class T> inline Mat4<T> inverse(const Mat<4, 4, T> &a) {
    // The minors are computed once and serve both the determinant and all sixteen entries. s and c
    // below point into k, so k must outlive their use.
    const internal::Minors4<T> k(a);
    const T d = k.determinant();
    if (d == T(0))
        internal::report_singular("4x4");
    const T inv = T(1) / d;
    const T *s = k.s, *c = k.c;
    Mat4<T> r;
    // Columns 0 and 1 of the result combine the lower-row minors c with rows 1 and 0 of a; columns
    // 2 and 3 combine the upper-row minors s with rows 3 and 2. For a translation by (1, 2, 3),
    // s[4] is -1 while s[3] and s[5] are 0, so r(0, 3) is a(2, 2) * s[4] = -1, the opposite
    // offset.
    r(0, 0) = (a(1, 1) * c[5] - a(1, 2) * c[4] + a(1, 3) * c[3]) * inv;
    r(0, 1) = (-a(0, 1) * c[5] + a(0, 2) * c[4] - a(0, 3) * c[3]) * inv;
    r(0, 2) = (a(3, 1) * s[5] - a(3, 2) * s[4] + a(3, 3) * s[3]) * inv;
    r(0, 3) = (-a(2, 1) * s[5] + a(2, 2) * s[4] - a(2, 3) * s[3]) * inv;
    r(1, 0) = (-a(1, 0) * c[5] + a(1, 2) * c[2] - a(1, 3) * c[1]) * inv;
    r(1, 1) = (a(0, 0) * c[5] - a(0, 2) * c[2] + a(0, 3) * c[1]) * inv;
    r(1, 2) = (-a(3, 0) * s[5] + a(3, 2) * s[2] - a(3, 3) * s[1]) * inv;
    r(1, 3) = (a(2, 0) * s[5] - a(2, 2) * s[2] + a(2, 3) * s[1]) * inv;
    r(2, 0) = (a(1, 0) * c[4] - a(1, 1) * c[2] + a(1, 3) * c[0]) * inv;
    r(2, 1) = (-a(0, 0) * c[4] + a(0, 1) * c[2] - a(0, 3) * c[0]) * inv;
    r(2, 2) = (a(3, 0) * s[4] - a(3, 1) * s[2] + a(3, 3) * s[0]) * inv;
    r(2, 3) = (-a(2, 0) * s[4] + a(2, 1) * s[2] - a(2, 3) * s[0]) * inv;
    r(3, 0) = (-a(1, 0) * c[3] + a(1, 1) * c[1] - a(1, 2) * c[0]) * inv;
    r(3, 1) = (a(0, 0) * c[3] - a(0, 1) * c[1] + a(0, 2) * c[0]) * inv;
    r(3, 2) = (-a(3, 0) * s[3] + a(3, 1) * s[1] - a(3, 2) * s[0]) * inv;
    r(3, 3) = (a(2, 0) * s[3] - a(2, 1) * s[1] + a(2, 2) * s[0]) * inv;
    return r;
}

using Mat2f = Mat2<float>;
using Mat3f = Mat3<float>;
using Mat4f = Mat4<float>;
using Mat2d = Mat2<double>;
using Mat3d = Mat3<double>;
using Mat4d = Mat4<double>;

} // namespace tq

#endif
