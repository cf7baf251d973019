/*
 * Builds, refits, measures and stores a cone. A new cone takes its apex from the tangent planes of
 * the samples, its axis from the directions apex to sample, and its half angle from the normals. A
 * refit instead passes all seven parameters to the Levenberg-Marquardt solver through ConeFit. The
 * distance, normal, projection and parameter queries read cached sine, cosine and frame values, so
 * Settle must run after a change of axis or half angle. RotateFrame has to come after Settle,
 * which drops an earlier rotation.
 */
#include <tavmar/algorithm/shape_detection/cone.h>

#include <cmath>
#include <istream>
#include <ostream>

#include <tavmar/algorithm/shape_detection/solvers.h>

namespace shape_detection {

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kMaxInitAngle = 1.4835298f;           // 85 degrees
constexpr double kMaxRefitAngle = 1.5707953705062867; // pi/2 - 1e-6

// Gives asin |axis . normal| in [0, pi/2], so the sign of the normal does not matter. The clamp
// keeps a rounded product such as 1.0000001 inside the domain of acos. A product of -0.5 has acos
// 2.0944; less 1.5708 this is 0.5236, or 30 degrees.
float AngleToAxis(const Vec3f &axis, const Vec3f &normal) {
    const float x = std::max(-1.0f, std::min(1.0f, Dot(axis, normal)));
    const float phi = std::acos(x);
    return x < 0.0f ? phi - kHalfPi : kHalfPi - phi;
}

// Each plane gives one equation n . A = n . p. The system is stored column by column, with n[r][c]
// at r + 3c and the right side at 9 to 11, where the solution is read back. A singular system
// leaves *apex as it was.
bool ApexFromThreePlanes(const Vec3f *p, const Vec3f *n, Vec3f *apex) {
    double a[12];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            a[r + 3 * c] = static_cast<double>(n[r][static_cast<std::size_t>(c)]);
        a[r + 9] = static_cast<double>(Dot(n[r], p[r]));
    }
    if (!GaussJordanSolve(3, 1, a))
        return false;
    *apex = Vec3f(static_cast<float>(a[9]), static_cast<float>(a[10]), static_cast<float>(a[11]));
    return true;
}

// The residual n . A - t is linear in the apex A, so the Jacobian is just the row coefficients and
// ignores x. The rows are held by reference and must outlive the fit.
struct TangentPlaneFit {
    const MiscLib::Vector<std::pair<Vec3f, float>> &rows;
    float Residuals(const float *x, std::size_t count, float *r) const {
        float sum = 0.0f;
        const Vec3f a(x[0], x[1], x[2]);
        for (std::size_t i = 0; i < count; ++i) {
            r[i] = Dot(rows[i].first, a) - rows[i].second;
            sum += r[i] * r[i];
        }
        return sum;
    }
    void Jacobian(const float *, std::size_t count, float *j) const {
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t k = 0; k < 3; ++k)
                j[i * 3 + k] = rows[i].first[k];
    }
    void Normalize(float *) const {}
};

struct ConeFit {
    const Vec3f *positions;
    float Residuals(const float *x, std::size_t count, float *r) const {
        const Vec3f apex(x[0], x[1], x[2]), a(x[3], x[4], x[5]);
        const float c = std::cos(x[6]), s = std::sin(x[6]);
        float sum = 0.0f;
        for (std::size_t i = 0; i < count; ++i) {
            const Vec3f q = positions[i] - apex;
            const float h = Dot(q, a);
            const float rho = std::sqrt(std::max(0.0f, SqrLength(q) - h * h));
            // Offset from the cone line in the half plane through the axis and the point. With a
            // half angle of 30 degrees, h = 2 and rho = 2 this is 2 * 0.866 - 2 * 0.5 = 0.732; a
            // point on the surface gives 0.
            r[i] = rho * c - std::abs(h) * s;
            sum += r[i] * r[i];
        }
        return sum;
    }
    void Jacobian(const float *x, std::size_t count, float *j) const {
        const Vec3f apex(x[0], x[1], x[2]), a(x[3], x[4], x[5]);
        const float c = std::cos(x[6]), s = std::sin(x[6]);
        for (std::size_t i = 0; i < count; ++i) {
            const Vec3f q = positions[i] - apex;
            const float h = Dot(q, a), absH = std::abs(h);
            const float rho = std::sqrt(std::max(0.0f, SqrLength(q) - h * h));
            const Vec3f w = q - absH * a;
            Vec3f m;
            // m has rho as its divisor, so points on or very near the axis need a finite
            // substitute. For the axis (0, 0, 1) it is (1, 1, 0).
            if (static_cast<double>(rho) >= 1e-6)
                m = (absH * a - q) / rho;
            else // on the axis; rounding may leave 1 - a^2 slightly negative
                m = Vec3f(std::sqrt(std::max(0.0f, 1.0f - a[0] * a[0])), std::sqrt(std::max(0.0f, 1.0f - a[1] * a[1])),
                          std::sqrt(std::max(0.0f, 1.0f - a[2] * a[2])));
            // Seven columns for each point, in the order of ConeParameters: apex, axis, half
            // angle.
            float *row = j + i * 7;
            for (std::size_t k = 0; k < 3; ++k) {
                row[k] = s * a[k] + c * m[k];
                row[3 + k] = c * absH * m[k] - s * w[k];
            }
            row[6] = -s * rho - absH * c;
        }
    }
    void Normalize(float *x) const {
        ConeParameters p;
        std::copy(x, x + 7, p.v);
        NormalizeConeParameters(&p);
        std::copy(p.v, p.v + 7, x);
    }
};

} // namespace

// Brings equivalent parameters to one form. An angle of -0.3 wraps to 5.983, which is above pi, so
// the axis flips and 2.842 remains; that is above pi/2 and becomes 0.3.
void NormalizeConeParameters(ConeParameters *x) {
    float *v = x->v;
    Vec3f axis(v[3], v[4], v[5]);
    const float len = Length(axis);
    if (len > 0.0f) // a zero axis stays zero instead of becoming NaN
        axis /= len;
    float alpha = v[6];
    alpha -= std::floor(alpha / kTwoPi) * kTwoPi;
    if (static_cast<double>(alpha) > 3.141592653589793) {
        axis = -axis;
        alpha -= std::floor(alpha / 3.1415927f) * 3.1415927f;
    }
    if (alpha > kHalfPi)
        alpha = 3.1415927f - alpha;
    v[3] = axis[0];
    v[4] = axis[1];
    v[5] = axis[2];
    v[6] = alpha;
}

// *apex is the start value as well as the result, and it is written back even when the solver
// returns false.
bool FitApexToTangentPlanes(const MiscLib::Vector<std::pair<Vec3f, float>> &rows, Vec3f *apex) {
    float x[3] = {(*apex)[0], (*apex)[1], (*apex)[2]};
    TangentPlaneFit fit{rows};
    const bool ok = StagedLevenbergMarquardt<3>(rows.size(), x, fit);
    *apex = Vec3f(x[0], x[1], x[2]);
    return ok;
}

// The solver works directly on x->v, so *x must hold a usable start cone. A caller that needs the
// old values after a failure has to pass a copy.
bool FitConeToPositions(const Vec3f *begin, const Vec3f *end, ConeParameters *x) {
    ConeFit fit{begin};
    return StagedLevenbergMarquardt<7>(static_cast<std::size_t>(end - begin), x->v, fit);
}

bool FitConeToIndexedPoints(const PointCloud &points, IndexIterator begin, IndexIterator end, ConeParameters *x) {
    MiscLib::Vector<Vec3f> positions;
    positions.reserve(static_cast<std::size_t>(end - begin));
    for (IndexIterator i = begin; i != end; ++i)
        positions.push_back(points[*i].position);
    return FitConeToPositions(positions.data(), positions.data() + positions.size(), x);
}

// The surface normal is cos * radial - sin * axis; its axial part depends on the cone alone and is
// stored here. Calling this discards the angular frame, so phi values computed earlier no longer
// apply.
void Cone::Settle() {
    const float c = std::cos(halfAngle_), s = std::sin(halfAngle_);
    normalInPlane_ = Vec3f(c, -s, 0.0f);
    normalAxialPart_ = -s * axis_;
    cosHalfAngle_ = c;
    negSinHalfAngle_ = -s;
    MakeFrame(axis_, &frameX_, &frameY_);
    angularRotation_ = 0.0f;
}

bool Cone::InitFromThreeSamples(const Vec3f &p0, const Vec3f &p1, const Vec3f &p2, const Vec3f &n0, const Vec3f &n1,
                                const Vec3f &n2) {
    const Vec3f p[3] = {p0, p1, p2}, n[3] = {n0, n1, n2};
    if (!ApexFromThreePlanes(p, n, &apex_))
        return false;
    // Points at distance 1 from the apex along the cone lie on one circle whose plane is
    // perpendicular to the axis. The cross product of two chords of that circle therefore gives
    // the axis, whatever the distances of the samples were.
    Vec3f d[3], t[3];
    for (int i = 0; i < 3; ++i) {
        d[i] = p[i] - apex_;
        NormalizePositive(d[i]);
        t[i] = apex_ + d[i];
    }
    axis_ = Cross(t[1] - t[0], t[2] - t[1]);
    NormalizePositive(axis_);
    // The cross product may point either way; the first sample decides which side is the nappe in
    // use.
    if (Dot(axis_, d[0]) < 0.0f)
        axis_ = -axis_;
    halfAngle_ = (AngleToAxis(axis_, n0) + AngleToAxis(axis_, n1) + AngleToAxis(axis_, n2)) / 3.0f;
    // Written as a negated comparison so that a NaN angle is rejected too. On this return apex,
    // axis and half angle are already overwritten while the cached values are not.
    if (!(halfAngle_ >= 1e-6f) || halfAngle_ > kMaxInitAngle)
        return false;
    Settle();
    return true;
}

bool Cone::InitFromSampleList(const MiscLib::Vector<Vec3f> &samples) {
    if (samples.size() < 6)
        return false;
    // The first half of the list holds positions, the second half their normals: with 8 entries c
    // is 4 and the normals used are entries 4, 5 and 6.
    const std::size_t c = samples.size() / 2;
    return InitFromThreeSamples(samples[0], samples[1], samples[2], samples[c], samples[c + 1], samples[c + 2]);
}

bool Cone::InitFromManySamples(const MiscLib::Vector<Vec3f> &samples) {
    const std::size_t k = samples.size() / 2;
    if (k < 3)
        return false;
    // The first three planes only supply the start apex for the least-squares fit over all k
    // planes.
    const Vec3f p[3] = {samples[0], samples[1], samples[2]}, n[3] = {samples[k], samples[k + 1], samples[k + 2]};
    if (!ApexFromThreePlanes(p, n, &apex_))
        return false;
    MiscLib::Vector<std::pair<Vec3f, float>> rows(k);
    for (std::size_t j = 0; j < k; ++j)
        rows[j] = {samples[k + j], Dot(samples[k + j], samples[j])};
    FitApexToTangentPlanes(rows, &apex_);
    float m[3][3] = {};
    for (std::size_t j = 0; j < k; ++j) {
        Vec3f d = samples[j] - apex_;
        // A sample exactly at the apex has no direction; it adds zero instead of a NaN that would
        // spoil the whole matrix.
        if (SqrLength(d) != 0.0f)
            d /= Length(d);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] += d[static_cast<std::size_t>(r)] * d[static_cast<std::size_t>(c)] / static_cast<float>(k);
    }
    float values[3], vectors[3][3];
    axis_ = Vec3f();
    if (EigenDecomposeSymmetric3(m, values, vectors)) {
        // Index of the largest eigenvalue; on a tie the lower index wins.
        const int e = (values[2] > values[0] && values[2] > values[1]) ? 2 : (values[1] > values[0] ? 1 : 0);
        axis_ = Vec3f(vectors[e][0], vectors[e][1], vectors[e][2]);
    }
    float s = 0.0f;
    for (std::size_t j = 0; j < k; ++j)
        s += Dot(samples[j] - apex_, axis_);
    // An eigenvector has no preferred sign, so the summed axial offsets of the samples choose the
    // nappe.
    if (s < 0.0f)
        axis_ = -axis_;
    float sum = 0.0f;
    for (std::size_t j = 0; j < k; ++j)
        sum += AngleToAxis(axis_, samples[k + j]);
    halfAngle_ = sum / static_cast<float>(k);
    if (!(halfAngle_ >= 1e-6f) || halfAngle_ > kMaxInitAngle)
        return false;
    Settle();
    return true;
}

ConeParameters Cone::Parameters() const {
    return ConeParameters{{apex_[0], apex_[1], apex_[2], axis_[0], axis_[1], axis_[2], halfAngle_}};
}

// Leaves the cached sine, cosine and frame stale; the caller must finish with Settle.
void Cone::Assign(const ConeParameters &x) {
    apex_ = Vec3f(x.v[0], x.v[1], x.v[2]);
    axis_ = Vec3f(x.v[3], x.v[4], x.v[5]);
    halfAngle_ = x.v[6];
}

bool Cone::RefitToPositions(const Vec3f *begin, const Vec3f *end) {
    // The fit runs on a copy, and the cone is touched only after the angle check, which keeps it
    // intact on failure.
    ConeParameters x = Parameters();
    if (!FitConeToPositions(begin, end, &x))
        return false;
    if (static_cast<double>(x.v[6]) < 1e-6 || static_cast<double>(x.v[6]) > kMaxRefitAngle)
        return false;
    Assign(x);
    float s = 0.0f;
    for (const Vec3f *p = begin; p != end; ++p)
        s += Dot(*p - apex_, axis_);
    // The fit uses |h| and so cannot tell the two nappes apart. The flip has to precede Settle,
    // which derives the normal and frame from the axis.
    if (s < 0.0f)
        axis_ = -axis_;
    Settle();
    return true;
}

bool Cone::RefitToIndexedPoints(const PointCloud &points, IndexIterator begin, IndexIterator end) {
    MiscLib::Vector<Vec3f> positions;
    positions.reserve(static_cast<std::size_t>(end - begin));
    for (IndexIterator i = begin; i != end; ++i)
        positions.push_back(points[*i].position);
    return RefitToPositions(positions.data(), positions.data() + positions.size());
}

float Cone::SignedDistance(const Vec3f &p) const {
    const Vec3f q = p - apex_;
    const float h = Dot(q, axis_);
    // Pythagoras gives the squared distance from the axis; rounding can make it slightly negative,
    // hence the guard on the root.
    const float sqr = SqrLength(q) - h * h;
    const float rho = sqr > 0.0f ? std::sqrt(sqr) : 0.0f;
    // negSinHalfAngle_ is negative, so this tests rho * cos < |h| * sin behind the apex. At 30
    // degrees, h = -2 and rho = 1 give 0.866 - 1 < 0, and the result is |q| = 2.236.
    if (h < 0.0f && rho * cosHalfAngle_ - h * negSinHalfAngle_ < 0.0f)
        return Length(q);
    return rho * cosHalfAngle_ + h * negSinHalfAngle_;
}

float Cone::DistanceAndNormal(const Vec3f &p, Vec3f *normal) const {
    const Vec3f q = p - apex_;
    const float h = Dot(q, axis_);
    const float sqr = SqrLength(q) - h * h;
    const float rho = sqr > 0.0f ? std::sqrt(sqr) : 0.0f;
    Vec3f radial = q - h * axis_;
    const float len = Length(radial);
    // With no radial direction the normal is reduced to its axial part, whose length is sin of the
    // half angle rather than 1.
    if (len > 0.0f)
        radial /= len;
    *normal = cosHalfAngle_ * radial + normalAxialPart_;
    if (h < 0.0f && rho * cosHalfAngle_ - h * negSinHalfAngle_ < 0.0f)
        return Length(q);
    return std::abs(rho * cosHalfAngle_ + h * negSinHalfAngle_);
}

void Cone::Normal(const Vec3f &p, Vec3f *normal) const {
    const Vec3f q = p - apex_;
    // For a unit axis this double cross product equals q - (q . axis) * axis, the part of q
    // perpendicular to the axis.
    Vec3f radial = Cross(axis_, Cross(q, axis_));
    const float len = Length(radial);
    if (len > 0.0f)
        radial /= len;
    *normal = cosHalfAngle_ * radial + normalAxialPart_;
}

void Cone::Project(const Vec3f &p, Vec3f *foot) const {
    const Vec3f q = p - apex_;
    const float h = Dot(q, axis_);
    const float sqr = SqrLength(q) - h * h;
    const float rho = sqr > 0.0f ? std::sqrt(sqr) : 0.0f;
    if (h < 0.0f && rho * cosHalfAngle_ - h * negSinHalfAngle_ < 0.0f) {
        *foot = apex_;
        return;
    }
    Vec3f n;
    // Only the normal is taken from this call: its distance is absolute, while the step below
    // needs the sign so that inside points move outward. At 30 degrees with the apex at the origin
    // and axis z, (2, 0, 2) moves by 0.732 to (1.366, 0, 2.366).
    DistanceAndNormal(p, &n);
    *foot = p - (rho * cosHalfAngle_ + h * negSinHalfAngle_) * n;
}

void Cone::Parameters(const Vec3f &p, float *u, float *phi) const {
    const Vec3f q = p - apex_;
    // atan2 returns values in [-pi, pi]; adding a full turn to negative ones maps -pi/2 to 3 pi/2.
    float angle = std::atan2(Dot(q, frameY_), Dot(q, frameX_));
    if (angle < 0.0f)
        angle += kTwoPi;
    *phi = angle;
    const float h = Dot(q, axis_);
    const float sqr = SqrLength(q) - h * h;
    const float rho = sqr > 0.0f ? std::sqrt(sqr) : 0.0f;
    const float s2 = rho * cosHalfAngle_ + std::abs(h) * negSinHalfAngle_;
    *u = std::sqrt(SqrLength(q) + s2 * s2);
}

// Turning the frame by an angle lowers the phi of a fixed point by that angle, modulo a full turn.
// frameY_ is rebuilt from the cross product so the frame stays right-handed about the axis.
void Cone::RotateFrame(float angle) {
    frameX_ = RotateAboutAxis(frameX_, axis_, angle);
    frameY_ = Cross(axis_, frameX_);
    angularRotation_ += angle;
}

// out needs room for 8 floats. Read expects the same order.
void Cone::ParameterValues(float *out) const {
    const float v[8] = {apex_[0], apex_[1], apex_[2], axis_[0], axis_[1], axis_[2], halfAngle_, angularRotation_};
    std::copy(v, v + 8, out);
}

void Cone::Write(std::ostream *out, bool raw) const {
    float v[8];
    ParameterValues(v);
    WriteFloats(out, raw, v, 8);
}

bool Cone::Read(std::istream *in, bool raw) {
    float v[8] = {};
    ReadFloats(in, raw, v, 8);
    apex_ = Vec3f(v[0], v[1], v[2]);
    axis_ = Vec3f(v[3], v[4], v[5]);
    halfAngle_ = v[6];
    // Settle must come first, since it makes the base frame and zeroes the rotation; the stored
    // angle is then applied to that frame.
    Settle();
    RotateFrame(v[7]);
    return true;
}

} // namespace shape_detection
