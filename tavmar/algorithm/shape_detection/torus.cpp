/*
 * Finds a torus from points with normals, refines it by least squares and answers distance, normal
 * and projection queries. Both fit and queries reduce space to a half-plane through the axis,
 * where the tube is a circle described by distance from the axis and height along it.
 * InitFromSamples looks for an axis that meets the normal lines, since the normals of a torus pass
 * through its axis. Results are stored through Set, which also refreshes the spindle data the
 * queries read.
 */
#include <tavmar/algorithm/shape_detection/torus.h>

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>

#include <tavmar/algorithm/shape_detection/solvers.h>

namespace shape_detection {

namespace {

// Double precision for the axis equations, whose coefficients are differences of triple products
// and would lose many digits in float.
struct Vec3d {
    double x, y, z;
};
Vec3d D(const Vec3f &v) {
    return Vec3d{v[0], v[1], v[2]};
}
Vec3d Sub(const Vec3d &a, const Vec3d &b) {
    return Vec3d{a.x - b.x, a.y - b.y, a.z - b.z};
}
double DotD(const Vec3d &a, const Vec3d &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3d CrossD(const Vec3d &a, const Vec3d &b) {
    return Vec3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A circle in the half-plane: cx is the distance of its centre from the axis, cy its height along
// the axis.
struct Circle {
    float radius, cx, cy;
};

bool CircleThroughThreePoints(const Vec2f &q0, const Vec2f &q1, const Vec2f &q2, Circle *circle) {
    const auto dist = [](const Vec2f &a, const Vec2f &b) {
        const double du = static_cast<double>(a.u) - b.u, dv = static_cast<double>(a.v) - b.v;
        return static_cast<float>(std::sqrt(du * du + dv * dv));
    };
    const float e01 = dist(q0, q1), e12 = dist(q1, q2), e20 = dist(q2, q0);
    // Heron's product, 16 times the squared area. Sides 3, 4 and 5 give 576, so the radius is 60 /
    // 24 = 2.5. For collinear or coinciding points it is zero or, by rounding, negative, and no
    // circle exists.
    const float p = (e12 - e01 + e20) * (e20 + e12 + e01) * (e01 - e12 + e20) * (e12 + e01 - e20);
    if (!(p > 0.0f))
        return false;
    circle->radius = e12 * e01 * e20 / std::sqrt(p);
    const float d = 2.0f * (q0.u * (q1.v - q2.v) + q1.u * (q2.v - q0.v) + q2.u * (q0.v - q1.v));
    const float s0 = q0.u * q0.u + q0.v * q0.v, s1 = q1.u * q1.u + q1.v * q1.v, s2 = q2.u * q2.u + q2.v * q2.v;
    circle->cx = (s0 * (q1.v - q2.v) + s1 * (q2.v - q0.v) + s2 * (q0.v - q1.v)) / d;
    circle->cy = (s0 * (q2.u - q1.u) + s1 * (q0.u - q2.u) + s2 * (q1.u - q0.u)) / d;
    // The denominator d can round to zero although the product above was positive; the infinite or
    // NaN centre is caught here.
    return std::isfinite(circle->cx) && std::isfinite(circle->cy);
}

// Residuals and derivatives for the solver. x holds the centre in 0 to 2, the axis in 3 to 5, the
// major radius in 6 and the minor radius in 7.
struct TorusFit {
    const Vec3f *positions;
    mutable MiscLib::Vector<float> rho; // distance from the axis, kept by the residual pass
    float Residuals(const float *x, std::size_t count, float *r) const {
        const Vec3f c(x[0], x[1], x[2]), a(x[3], x[4], x[5]);
        rho.resize(count);
        float sum = 0.0f;
        for (std::size_t i = 0; i < count; ++i) {
            const Vec3f d = positions[i] - c;
            const float h = Dot(d, a);
            rho[i] = Length(Cross(a, d));
            // e and h are the offsets from the tube's centre circle, outward and along the axis.
            // With radii 3 and 1, a point at rho = 5 and h = 0 has e = 2 and residual 1.
            const float e = rho[i] - x[6];
            r[i] = std::sqrt(h * h + e * e) - x[7];
            sum += r[i] * r[i];
        }
        return sum;
    }
    // Reads rho as left by Residuals, so that must have run before with the same x and count.
    void Jacobian(const float *x, std::size_t count, float *j) const {
        const Vec3f c(x[0], x[1], x[2]), a(x[3], x[4], x[5]);
        for (std::size_t i = 0; i < count; ++i) {
            const Vec3f d = positions[i] - c;
            const float h = Dot(d, a);
            const float e = rho[i] - x[6];
            const float length = std::sqrt(h * h + e * e);
            // Points on the axis or on the tube's centre circle give zero terms instead of NaN.
            const float invD = length > 0.0f ? 1.0f / length : 0.0f;
            float *row = j + i * 8;
            for (std::size_t k = 0; k < 3; ++k) {
                // w is the derivative of rho by the centre. The axis terms reuse it and keep just
                // the part perpendicular to the axis, as its length is no free parameter.
                const float w = rho[i] > 0.0f ? (h * a[k] - d[k]) / rho[i] : 0.0f;
                row[k] = (e * w - h * a[k]) * invD;
                row[3 + k] = (w * h * e + (d[k] - h * a[k]) * h) * invD;
            }
            row[6] = -e * invD;
            row[7] = -1.0f;
        }
    }
    // The formulas for h and rho hold for a unit axis, so the length is restored here; a zero axis
    // is left as it is.
    void Normalize(float *x) const {
        Vec3f a(x[3], x[4], x[5]);
        const float len = Length(a);
        if (len > 0.0f)
            a /= len;
        x[3] = a[0];
        x[4] = a[1];
        x[5] = a[2];
    }
};

} // namespace

void Torus::ComputeSpindleData() {
    isSpindle_ = minorRadius_ > majorRadius_;
    if (isSpindle_) {
        const float c = std::max(-1.0f, std::min(1.0f, (2.0f * majorRadius_ - minorRadius_) / minorRadius_));
        spindleAngle_ = static_cast<float>(static_cast<double>(std::acos(c)) + 1.5707963267948966);
        spindleHeight_ = minorRadius_ * std::sin(spindleAngle_);
    } else {
        spindleAngle_ = 3.1415927f;
        spindleHeight_ = 0.0f;
    }
}

// Sets all base values together so that the spindle data cannot lag behind the radii. The axis
// must come in with unit length, because LocalCoordinates uses it for projections without
// dividing.
void Torus::Set(const Vec3f &axis, const Vec3f &center, float minorRadius, float majorRadius) {
    axis_ = axis;
    center_ = center;
    minorRadius_ = minorRadius;
    majorRadius_ = majorRadius;
    ComputeSpindleData();
}

bool Torus::InitFromSamples(const MiscLib::Vector<Vec3f> &samples) {
    const std::size_t m = samples.size();
    if (m < 8)
        return false;
    // Positions fill the first half and normals the second; at least four pairs are needed, and
    // the first four determine the axis.
    const std::size_t n = m / 2;
    Vec3d p[4], N[4];
    for (int i = 0; i < 4; ++i) {
        p[i] = D(samples[static_cast<std::size_t>(i)]);
        N[i] = D(samples[n + static_cast<std::size_t>(i)]);
    }
    double A[4], B[4], C[4], Dd[4];
    for (int i = 2; i < 4; ++i) {
        A[i] = DotD(N[i], CrossD(N[0], N[1]));
        B[i] = DotD(N[i], CrossD(Sub(p[0], p[i]), N[1]));
        C[i] = DotD(N[i], CrossD(Sub(p[0], p[i]), Sub(p[1], p[0])));
        Dd[i] = DotD(N[i], CrossD(Sub(p[i], p[1]), N[0]));
    }
    // Subtracting k times equation 2 from equation 3 removes the product t0 t1 and leaves t0 =
    // alpha t1 + beta. Put back into equation 2, this gives a quadratic in t1, with b as half its
    // linear coefficient.
    const double k = A[3] / A[2];
    const double denominator = Dd[3] - k * Dd[2];
    const double alpha = -(B[3] - k * B[2]) / denominator;
    const double beta = (k * C[2] - C[3]) / denominator;
    const double b = (alpha * Dd[2] + B[2] + beta * A[2]) / (2.0 * A[2] * alpha);
    const double q = b * b - (beta * Dd[2] + C[2]) / (alpha * A[2]);
    if (!std::isfinite(q) || q < -1e-8) // degenerate samples give non-finite terms
        return false;
    // A slightly negative q is taken as rounding of a double root and raised to zero.
    const double s = std::sqrt(std::max(q, 0.0));
    const double roots[2] = {s - b, -b - s};
    float errors[2];
    Vec3f axes[2], points[2];
    Circle circles[2];
    MiscLib::Vector<Vec2f> local(n);
    for (int r = 0; r < 2; ++r) {
        // Infinity marks a candidate without a circle, so it loses the comparison below.
        errors[r] = std::numeric_limits<float>::infinity();
        const float t1 = static_cast<float>(roots[r]);
        const float t0 = static_cast<float>(alpha * roots[r] + beta);
        const Vec3f a0 = samples[0] + t0 * samples[n];
        Vec3f g = a0 - (samples[1] + t1 * samples[n + 1]);
        NormalizePositive(g);
        axes[r] = g;
        points[r] = a0;
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3f d = samples[i] - a0;
            const float h = Dot(d, g);
            // Turns the point about the axis into one half-plane, where points of a torus lie on a
            // circle.
            local[i] = Vec2f{Length(d - h * g), h};
        }
        if (!CircleThroughThreePoints(local[0], local[1], local[2], &circles[r]))
            continue;
        float error = 0.0f;
        // The first three points define the circle, so the error is summed over the others; with n
        // of at least 4 there is one or more.
        for (std::size_t i = 3; i < n; ++i) {
            const float du = local[i].u - circles[r].cx, dv = local[i].v - circles[r].cy;
            const float e = std::sqrt(du * du + dv * dv) - circles[r].radius;
            error += e * e;
        }
        errors[r] = error;
    }
    int chosen = -1;
    if (std::isfinite(errors[0]) && errors[0] < errors[1])
        chosen = 0;
    else if (std::isfinite(errors[1]))
        chosen = 1;
    // A tube centre on or across the axis (major radius <= 0) describes no torus.
    if (chosen < 0 || !(circles[chosen].cx > 0.0f))
        return false;
    const Circle &c = circles[chosen];
    // With cx = 3, cy = 1 and radius 0.5 the torus gets major radius 3, minor radius 0.5 and a
    // centre one unit up the axis from the reference point.
    Set(axes[chosen], points[chosen] + c.cy * axes[chosen], c.radius, c.cx);
    return true;
}

bool Torus::RefitToIndexedPoints(const PointCloud &points, IndexIterator begin, IndexIterator end) {
    if (begin == end)
        return false;
    MiscLib::Vector<Vec3f> positions;
    positions.reserve(static_cast<std::size_t>(end - begin));
    for (IndexIterator i = begin; i != end; ++i)
        positions.push_back(points[*i].position);
    float x[8] = {center_[0], center_[1], center_[2], axis_[0], axis_[1], axis_[2], majorRadius_, minorRadius_};
    TorusFit fit{positions.data(), {}};
    if (!StagedLevenbergMarquardt<8>(positions.size(), x, fit) || !(x[6] > 0.0f))
        return false;
    // Set expects the minor radius first, while the fit keeps the major radius first. On failure
    // this line is not reached and the torus stays unchanged.
    Set(Vec3f(x[3], x[4], x[5]), Vec3f(x[0], x[1], x[2]), x[7], x[6]);
    return true;
}

// Splits p into height h and distance rho from the axis, then into x and h relative to the tube's
// centre circle. phi is the angle around the tube, 0 facing away from the axis. On the axis radial
// stays the zero vector.
Torus::Local Torus::LocalCoordinates(const Vec3f &p) const {
    Local l;
    const Vec3f d = p - center_;
    l.h = Dot(d, axis_);
    l.radial = d - l.h * axis_;
    l.rho = Length(l.radial);
    if (l.rho > 0.0f)
        l.radial /= l.rho;
    l.x = l.rho - majorRadius_;
    l.phi = std::atan2(l.h, l.x);
    l.length = std::sqrt(l.x * l.x + l.h * l.h);
    return l;
}

float Torus::Distance(const Vec3f &p) const {
    const Local l = LocalCoordinates(p);
    if (isSpindle_ && std::abs(l.phi) >= spindleAngle_) {
        const float sigma = l.phi >= 0.0f ? 1.0f : -1.0f;
        const float dx = l.x + 2.0f * majorRadius_ - minorRadius_, dh = l.h - sigma * spindleHeight_;
        return std::sqrt(dx * dx + dh * dh);
    }
    return std::abs(l.length - minorRadius_);
}

float Torus::SignedDistance(const Vec3f &p) const {
    const Local l = LocalCoordinates(p);
    if (isSpindle_ && std::abs(l.phi) >= spindleAngle_)
        return -Distance(p);
    // Negative inside the tube: with radii 3 and 1, rho = 3.5 at h = 0 gives 0.5 - 1 = -0.5.
    return l.length - minorRadius_;
}

void Torus::Normal(const Vec3f &p, Vec3f *normal) const {
    DistanceAndNormal(p, normal);
}

float Torus::DistanceAndNormal(const Vec3f &p, Vec3f *normal) const {
    const Local l = LocalCoordinates(p);
    if (isSpindle_ && std::abs(l.phi) > spindleAngle_) {
        const float sigma = l.phi >= 0.0f ? 1.0f : -1.0f;
        *normal = sigma * axis_;
        const float dx = l.x + 2.0f * majorRadius_ - minorRadius_, dh = l.h - sigma * spindleHeight_;
        return std::sqrt(dx * dx + dh * dh);
    }
    *normal = l.x * l.radial + l.h * axis_;
    // The vector built from x and h has exactly this length, so dividing makes it a unit vector;
    // on the tube's centre circle it stays zero.
    if (l.length > 0.0f)
        *normal /= l.length;
    return std::abs(l.length - minorRadius_);
}

void Torus::Project(const Vec3f &p, Vec3f *foot) const {
    const Local l = LocalCoordinates(p);
    if (isSpindle_ && std::abs(l.phi) > spindleAngle_) {
        // the spindle reference point of p's half-plane
        const float sigma = l.phi >= 0.0f ? 1.0f : -1.0f;
        *foot = center_ + (minorRadius_ - majorRadius_) * l.radial + sigma * spindleHeight_ * axis_;
        return;
    }
    // Stretches or shrinks the offset from the centre circle to the minor radius: an offset of 2
    // with minor radius 1 is halved.
    const float scale = l.length > 0.0f ? minorRadius_ / l.length : 0.0f;
    *foot = center_ + majorRadius_ * l.radial + (l.x * l.radial + l.h * axis_) * scale;
}

void Torus::ScaleAndShift(float scale, const Vec3f &shift) {
    center_ = center_ * scale + shift;
    minorRadius_ *= scale;
    majorRadius_ *= scale;
    // The spindle angle depends on the ratio of the radii and needs no change, whereas the height
    // is a length and scales along.
    spindleHeight_ *= scale;
}

void Torus::Write(std::ostream *out, bool raw) const {
    const float v[8] = {axis_[0], axis_[1], axis_[2], center_[0], center_[1], center_[2], minorRadius_, majorRadius_};
    WriteFloats(out, raw, v, 8);
}

bool Torus::Read(std::istream *in, bool raw) {
    float v[8] = {};
    ReadFloats(in, raw, v, 8);
    // The order matches Write, minor radius before major. Spindle data is not stored, so Set
    // derives it again.
    Set(Vec3f(v[0], v[1], v[2]), Vec3f(v[3], v[4], v[5]), v[6], v[7]);
    return true;
}

} // namespace shape_detection
