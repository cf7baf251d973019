#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_BASICS_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_BASICS_H

// Foundation of the shape-detection engine: 3-float vectors, the point record and point set, reference
// counting, the symmetric 3x3 eigen-decomposition and the frame and quaternion helpers. Nothing here is
// thread-aware or logs. The engine lives in namespace shape_detection so that its short class names
// (Point, Plane, Sphere, ...) never meet other engines of this library.

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <vector>

#include <tavmar/algorithm/export.h>

namespace shape_detection {

struct Vec3f {
    float v[3];
    Vec3f() : v{0.0f, 0.0f, 0.0f} {}
    Vec3f(float x, float y, float z) : v{x, y, z} {}
    float &operator[](std::size_t i) { return v[i]; }
    float operator[](std::size_t i) const { return v[i]; }
    Vec3f operator+(const Vec3f &o) const { return Vec3f(v[0] + o.v[0], v[1] + o.v[1], v[2] + o.v[2]); }
    Vec3f operator-(const Vec3f &o) const { return Vec3f(v[0] - o.v[0], v[1] - o.v[1], v[2] - o.v[2]); }
    Vec3f operator-() const { return Vec3f(-v[0], -v[1], -v[2]); }
    Vec3f operator*(float s) const { return Vec3f(v[0] * s, v[1] * s, v[2] * s); }
    Vec3f operator/(float s) const { return Vec3f(v[0] / s, v[1] / s, v[2] / s); }
    Vec3f &operator+=(const Vec3f &o) {
        v[0] += o.v[0];
        v[1] += o.v[1];
        v[2] += o.v[2];
        return *this;
    }
    Vec3f &operator-=(const Vec3f &o) {
        v[0] -= o.v[0];
        v[1] -= o.v[1];
        v[2] -= o.v[2];
        return *this;
    }
    Vec3f &operator*=(float s) {
        v[0] *= s;
        v[1] *= s;
        v[2] *= s;
        return *this;
    }
    Vec3f &operator/=(float s) {
        v[0] /= s;
        v[1] /= s;
        v[2] /= s;
        return *this;
    }
};

inline Vec3f operator*(float s, const Vec3f &a) {
    return a * s;
}
inline float Dot(const Vec3f &a, const Vec3f &b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline Vec3f Cross(const Vec3f &a, const Vec3f &b) {
    return Vec3f(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}
inline float SqrLength(const Vec3f &a) {
    return Dot(a, a);
}
inline float Length(const Vec3f &a) {
    return std::sqrt(Dot(a, a));
}

// Divides v by its length when the squared length is not 0 (a NaN length divides too); returns the length.
inline float NormalizeNonZero(Vec3f &v) {
    const float sqr = SqrLength(v);
    const float len = std::sqrt(sqr);
    if (sqr != 0.0f)
        v /= len;
    return len;
}

// Divides v by its length when the length is > 0; returns the length.
inline float NormalizePositive(Vec3f &v) {
    const float len = Length(v);
    if (len > 0.0f)
        v /= len;
    return len;
}

// Quaternion (w, x, y, z), w the scalar part.
struct Quat4f {
    float w, x, y, z;
};

// The Hamilton product a * b.
inline Quat4f QuaternionProduct(const Quat4f &a, const Quat4f &b) {
    return Quat4f{a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                  a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// v turned about the unit axis by angle (radians), as the vector part of Q (0, v) conj(Q) with the
// quaternion Q = (cos(angle/2), sin(angle/2) axis) divided by its norm.
TAV_ALGORITHM_EXPORT Vec3f RotateAboutAxis(const Vec3f &v, const Vec3f &axis, float angle);

// Two unit vectors perpendicular to the unit direction n and to each other: frameX = aux x n with aux
// (0, 1, 0) when n is close to the z axis, else (0, 0, 1); frameY = n x frameX.
TAV_ALGORITHM_EXPORT void MakeFrame(const Vec3f &n, Vec3f *frameX, Vec3f *frameY);

// Cyclic Jacobi method on a symmetric matrix (read only). Row k of vectors is the unit eigenvector of
// values[k]; values are unsorted. True when the off-diagonal part became exactly zero within 200 sweeps.
TAV_ALGORITHM_EXPORT bool EigenDecomposeSymmetric3(const float matrix[3][3], float values[3], float vectors[3][3],
                                                   int *rotations = nullptr);
// Descending order, the rows of vectors moved with the values; a later equal value wins a tie.
TAV_ALGORITHM_EXPORT void SortEigenDescending3(float values[3], float vectors[3][3]);

// The engine's point record: sourceIndex is the index of the point in the caller's cloud.
struct Point {
    Vec3f position;
    Vec3f normal;
    std::size_t sourceIndex = 0;
};

namespace MiscLib {

// The engine's arrays.
template <class T> using Vector = std::vector<T>;

// Gives storage back when a vector holds less than half of its capacity.
template <class T> void ShrinkIfSparse(std::vector<T> &v) {
    if (v.capacity() >= 2 * v.size())
        v.shrink_to_fit();
}

// Intrusive reference count; starts at 1 (the creator's reference). The object deletes itself when its
// last reference goes.
class RefCount {
public:
    RefCount() = default;
    RefCount(const RefCount &) : count_(1) {}
    RefCount &operator=(const RefCount &) { return *this; }
    virtual ~RefCount() = default;
    void IncrementRefCount() const { ++count_; }
    void DecrementRefCount() const {
        if (count_ == 1) {
            count_ = 0;
            delete this;
        } else {
            --count_;
        }
    }
    int RefCountValue() const { return count_; }

private:
    mutable int count_ = 1;
};

// A value type made reference counted.
template <class T> class RefCounted : public T {
public:
    RefCounted() = default;
    virtual ~RefCounted() = default;
    void IncrementRefCount() const { ++count_; }
    void DecrementRefCount() const {
        if (count_ == 1) {
            count_ = 0;
            delete this;
        } else {
            --count_;
        }
    }
    int RefCountValue() const { return count_; }

private:
    mutable int count_ = 1;
};

// One pointer with one reference on its object, or null.
template <class T> class RefCountPtr {
public:
    RefCountPtr() = default;
    RefCountPtr(T *p) : ptr_(p) {
        if (ptr_)
            ptr_->IncrementRefCount();
    }
    RefCountPtr(const RefCountPtr &o) : RefCountPtr(o.ptr_) {}
    RefCountPtr(RefCountPtr &&o) noexcept : ptr_(o.ptr_) { o.ptr_ = nullptr; }
    ~RefCountPtr() {
        if (ptr_)
            ptr_->DecrementRefCount();
    }
    RefCountPtr &operator=(T *p) {
        if (p == ptr_)
            return *this;
        T *old = ptr_;
        ptr_ = p;
        if (ptr_)
            ptr_->IncrementRefCount();
        if (old)
            old->DecrementRefCount();
        return *this;
    }
    RefCountPtr &operator=(const RefCountPtr &o) { return *this = o.ptr_; }
    RefCountPtr &operator=(RefCountPtr &&o) noexcept {
        if (this != &o) {
            if (ptr_)
                ptr_->DecrementRefCount();
            ptr_ = o.ptr_;
            o.ptr_ = nullptr;
        }
        return *this;
    }
    T *Ptr() const { return ptr_; }
    T *operator->() const { return ptr_; }
    T &operator*() const { return *ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    T *ptr_ = nullptr;
};

// A pointer that takes over the creator's one reference of a new object.
template <class T> RefCountPtr<T> Adopt(T *p) {
    RefCountPtr<T> r(p);
    if (p)
        p->DecrementRefCount();
    return r;
}

} // namespace MiscLib

// The engine's point set (not tq::PointCloud): the points and a bounding box.
class PointCloud {
public:
    PointCloud() : boxMin(FLT_MAX, FLT_MAX, FLT_MAX), boxMax(-FLT_MAX, -FLT_MAX, -FLT_MAX) {}
    std::size_t size() const { return points_.size(); }
    void resize(std::size_t n) { points_.resize(n); }
    void reserve(std::size_t n) { points_.reserve(n); }
    void push_back(const Point &p) { points_.push_back(p); }
    Point &operator[](std::size_t i) { return points_[i]; }
    const Point &operator[](std::size_t i) const { return points_[i]; }
    void swap(std::size_t i, std::size_t j) { std::swap(points_[i], points_[j]); }

    Vec3f boxMin, boxMax;

private:
    MiscLib::Vector<Point> points_;
};

} // namespace shape_detection

#endif
