/*
 * Fits, evaluates and stores a cylinder given by a unit axis, an axis point and a radius. A
 * cylinder starts from oriented samples, whose normals yield the axis and whose pairwise circle
 * centres yield position and radius, and may then be refined by a least-squares fit over seven
 * parameters. Distance, normal and projection all remove the axial part of a point first, which is
 * correct only while the axis has unit length. The angular frame is rebuilt whenever the axis is
 * replaced, and its extra rotation is tracked separately so that it survives writing and reading.
 */
#include <tavmar/algorithm/shape_detection/cylinder.h>

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>

#include <tavmar/algorithm/shape_detection/solvers.h>

namespace shape_detection {

namespace {

constexpr float kTwoPi = 6.2831855f;

// Centre of the circle through p1 and p2 with normals n1, n2 across the axis a; false when n2 has no part
// across the axis direction w. t, o and s as in the two-sample construction.
bool CircleCentre(const Vec3f &p1, const Vec3f &n1, const Vec3f &p2, const Vec3f &n2, const Vec3f &a, double minDen,
                  Vec3f *c, float *radiusSum) {
    // Works in the plane across a with p1 as origin, m1 along the first normal and w at right
    // angles to it. There p2 lies at (o, s), and the line through p2 along n2 meets the m1 line at
    // t.
    Vec3f m1 = n1 - Dot(n1, a) * a;
    NormalizePositive(m1);
    Vec3f w = Cross(a, m1);
    NormalizePositive(w);
    const float den = Dot(n2, w);
    if (std::abs(static_cast<double>(den)) < minDen)
        return false;
    const Vec3f delta = p2 - p1;
    const float o = Dot(delta, m1), s = Dot(delta, w);
    // For a = (0,0,1), p1 = n1 = (1,0,0) and p2 = n2 = (0,1,0): den = 1, o = -1, s = 1, so t = -1
    // and the centre is the origin. The sum is 1 + 1 = 2, one radius from each point, so callers
    // halve it.
    const float t = (o * den - Dot(n2, m1) * s) / den;
    *c = p1 + t * m1;
    *radiusSum = std::abs(t) + std::sqrt(s * s + (t - o) * (t - o));
    return true;
}

// Least squares of |a x (p - P)| - r over (P, a, r). The derivative of the axis distance by the axis
// point is (h a - q) / d with h = q . a the axial coordinate, and by the axis direction h times that.
struct CylinderFit {
    const Vec3f *positions;
    // The cross product has the length of the axis distance only for a unit a, the state that
    // Normalize restores.
    float Residuals(const float *x, std::size_t count, float *r) const {
        const Vec3f position(x[0], x[1], x[2]), a(x[3], x[4], x[5]);
        float sum = 0.0f;
        for (std::size_t i = 0; i < count; ++i) {
            r[i] = Length(Cross(a, positions[i] - position)) - x[6];
            sum += r[i] * r[i];
        }
        return sum;
    }
    // Fills one row of seven floats for each point, in the order of x: axis point, axis direction,
    // radius.
    void Jacobian(const float *x, std::size_t count, float *j) const {
        const Vec3f position(x[0], x[1], x[2]), a(x[3], x[4], x[5]);
        for (std::size_t i = 0; i < count; ++i) {
            const Vec3f q = positions[i] - position;
            const float d = Length(Cross(a, q));
            const float h = Dot(q, a);
            float *row = j + i * 7;
            // Close to the axis the radial direction is undefined and the division by d would blow
            // up. The row then uses the length of each coordinate direction's part across the
            // axis; for a = (0,0,1) that is 1, 1, 0. The max keeps rounding in a[k] from giving a
            // negative root.
            if (static_cast<double>(d) < 1e-6) {
                for (std::size_t k = 0; k < 3; ++k) {
                    row[k] = std::sqrt(std::max(0.0f, 1.0f - a[k] * a[k]));
                    row[3 + k] = h * row[k];
                }
            } else {
                for (std::size_t k = 0; k < 3; ++k) {
                    row[k] = (h * a[k] - q[k]) / d;
                    row[3 + k] = h * row[k];
                }
            }
            row[6] = -1.0f;
        }
    }
    void Normalize(float *x) const {
        CylinderParameters p;
        std::copy(x, x + 7, p.v);
        NormalizeCylinderParameters(&p);
        std::copy(p.v, p.v + 7, x);
    }
};

} // namespace

// The axis must be scaled before the position is projected, because the projection assumes unit
// length. Axis (0,0,2) with position (1,0,5) becomes axis (0,0,1) with position (1,0,0). The
// radius in v[6] is left alone.
void NormalizeCylinderParameters(CylinderParameters *x) {
    Vec3f position(x->v[0], x->v[1], x->v[2]), a(x->v[3], x->v[4], x->v[5]);
    const float len = Length(a);
    if (len > 0.0f) // a zero axis stays zero instead of becoming NaN
        a /= len;
    position -= Dot(position, a) * a;
    const float v[6] = {position[0], position[1], position[2], a[0], a[1], a[2]};
    std::copy(v, v + 6, x->v);
}

// x is both the starting guess and the result, so it has to hold a usable cylinder on entry.
bool FitCylinderToPositions(const Vec3f *begin, const Vec3f *end, CylinderParameters *x) {
    CylinderFit fit{begin};
    return StagedLevenbergMarquardt<7>(static_cast<std::size_t>(end - begin), x->v, fit);
}

bool FitCylinderToIndexedPoints(const PointCloud &points, IndexIterator begin, IndexIterator end,
                                CylinderParameters *x) {
    // The fit walks a contiguous array of positions, so the indexed points are gathered first.
    MiscLib::Vector<Vec3f> positions;
    positions.reserve(static_cast<std::size_t>(end - begin));
    for (IndexIterator i = begin; i != end; ++i)
        positions.push_back(points[*i].position);
    return FitCylinderToPositions(positions.data(), positions.data() + positions.size(), x);
}

// The rotation is counted from the frame that MakeFrame derives from the axis, hence the reset to
// zero here.
void Cylinder::MakeFrameFromAxis() {
    MakeFrame(axis_, &frameX_, &frameY_);
    angularRotation_ = 0.0f;
}

// The list holds positions in its first half and normals in the second. A false return may come
// after axis_ or radius_ has been overwritten, so the object is then to be discarded, as
// FromSamples does.
bool Cylinder::InitFromTwoSamples(const MiscLib::Vector<Vec3f> &samples) {
    if (samples.size() < 4)
        return false;
    const std::size_t n = samples.size() / 2;
    const Vec3f &p1 = samples[0], &p2 = samples[1], &n1 = samples[n], &n2 = samples[n + 1];
    // Cylinder normals are perpendicular to the axis, so their cross product points along it. Its
    // length is the sine of the angle between unit normals, and nearly parallel ones leave the
    // direction undetermined.
    axis_ = Cross(n1, n2);
    if (static_cast<double>(NormalizePositive(axis_)) < 0.001)
        return false;
    Vec3f c;
    float sum = 0.0f;
    if (!CircleCentre(p1, n1, p2, n2, axis_, 1e-6, &c, &sum))
        return false;
    radius_ = sum / 2.0f;
    if (radius_ > 1e6f)
        return false;
    position_ = c - Dot(c, axis_) * axis_;
    MakeFrameFromAxis();
    return true;
}

// Uses every sample, at a cost of n(n-1)/2 circle constructions.
bool Cylinder::InitFromManySamples(const MiscLib::Vector<Vec3f> &samples) {
    if (samples.size() < 4)
        return false;
    const std::size_t n = samples.size() / 2;
    float m[3][3] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3f &nv = samples[n + i];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) // N N^T and (-N)(-N)^T alike
                m[r][c] += nv[static_cast<std::size_t>(r)] * nv[static_cast<std::size_t>(c)] / static_cast<float>(n);
    }
    float values[3], vectors[3][3];
    EigenDecomposeSymmetric3(m, values, vectors);
    // The axis is the direction in which the normals have the least extent, so the eigenvector of
    // the smallest eigenvalue is chosen. Values (0.5, 0.01, 0.49) give e = 1.
    const int e = std::min(values[0], values[1]) > values[2] ? 2 : (values[0] > values[1] ? 1 : 0);
    axis_ = Vec3f(vectors[e][0], vectors[e][1], vectors[e][2]);
    Vec3f centre;
    float radiusSum = 0.0f;
    std::size_t pairs = 0;
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = j + 1; k < n; ++k) {
            Vec3f c;
            float sum = 0.0f;
            // The limit is far stricter than in the two-sample case, because a pair with almost
            // parallel normals gives a badly placed centre that would spoil the average.
            if (!CircleCentre(samples[j], samples[n + j], samples[k], samples[n + k], axis_, 0.05, &c, &sum))
                continue;
            centre += c;
            radiusSum += sum;
            ++pairs;
        }
    if (pairs == 0)
        return false;
    centre /= static_cast<float>(pairs);
    // Each accepted pair added two radii, hence the factor 2.
    radius_ = radiusSum / (2.0f * static_cast<float>(pairs));
    if (radius_ > 1e6f)
        return false;
    position_ = centre - Dot(centre, axis_) * axis_;
    MakeFrameFromAxis();
    return true;
}

CylinderParameters Cylinder::Parameters() const {
    return CylinderParameters{{position_[0], position_[1], position_[2], axis_[0], axis_[1], axis_[2], radius_}};
}

// Takes the axis as given, without normalizing it, and drops any earlier frame rotation.
void Cylinder::Assign(const CylinderParameters &x) {
    position_ = Vec3f(x.v[0], x.v[1], x.v[2]);
    axis_ = Vec3f(x.v[3], x.v[4], x.v[5]);
    radius_ = x.v[6];
    MakeFrameFromAxis();
}

bool Cylinder::RefitToPositions(const Vec3f *begin, const Vec3f *end) {
    // Fitting a local copy keeps the cylinder intact when the fit fails.
    CylinderParameters x = Parameters();
    if (!FitCylinderToPositions(begin, end, &x))
        return false;
    Assign(x);
    return true;
}

bool Cylinder::RefitToIndexedPoints(const PointCloud &points, IndexIterator begin, IndexIterator end) {
    CylinderParameters x = Parameters();
    if (!FitCylinderToIndexedPoints(points, begin, end, &x))
        return false;
    Assign(x);
    return true;
}

// Negative inside. With the z axis and radius 2, the point (3,0,7) gives 3 - 2 = 1.
float Cylinder::SignedDistance(const Vec3f &p) const {
    const Vec3f q = p - position_;
    return Length(q - Dot(q, axis_) * axis_) - radius_;
}

float Cylinder::Normal(const Vec3f &p, Vec3f *normal) const {
    const Vec3f q = p - position_;
    *normal = q - Dot(q, axis_) * axis_;
    const float d = Length(*normal);
    if (d > 0.0f)
        *normal /= d;
    return d;
}

float Cylinder::DistanceAndNormal(const Vec3f &p, Vec3f *normal) const {
    return std::abs(Normal(p, normal) - radius_);
}

// Moves along the radial unit by radius_ - d: inward from outside, outward from inside.
void Cylinder::Project(const Vec3f &p, Vec3f *foot) const {
    Vec3f e;
    const float d = Normal(p, &e);
    if (d > 0.0f)
        *foot = p + (radius_ - d) * e;
    else // on the axis: the surface point in the direction of angle 0
        *foot = p + radius_ * frameX_;
}

void Cylinder::Parameters(const Vec3f &p, float *u, float *angle) const {
    const Vec3f q = p - position_;
    *u = Dot(q, axis_);
    float a = std::atan2(Dot(q, frameY_), Dot(q, frameX_));
    // atan2 gives negative angles for the half turn below frameX_; a full turn is added to these.
    if (a < 0.0f)
        a += kTwoPi;
    *angle = a;
}

// Measured angles drop by the given angle, modulo a full turn. Deriving frameY_ from the cross
// product keeps the frame right-angled.
void Cylinder::RotateFrame(float angle) {
    frameX_ = RotateAboutAxis(frameX_, axis_, angle);
    frameY_ = Cross(axis_, frameX_);
    angularRotation_ += angle;
}

void Cylinder::ScaleAndShift(float scale, const Vec3f &shift) {
    position_ = position_ * scale + shift;
    radius_ *= scale;
}

// The axis comes before the position here, the reverse of CylinderParameters. Read relies on this
// order.
void Cylinder::ParameterValues(float *out) const {
    const float v[8] = {axis_[0],     axis_[1],     axis_[2], position_[0],
                        position_[1], position_[2], radius_,  angularRotation_};
    std::copy(v, v + 8, out);
}

void Cylinder::Write(std::ostream *out, bool raw) const {
    float v[8];
    ParameterValues(v);
    WriteFloats(out, raw, v, 8);
}

bool Cylinder::Read(std::istream *in, bool raw) {
    float v[8] = {};
    ReadFloats(in, raw, v, 8);
    axis_ = Vec3f(v[0], v[1], v[2]);
    position_ = Vec3f(v[3], v[4], v[5]);
    radius_ = v[6];
    // The frame has to exist before it is turned, and MakeFrameFromAxis clears the rotation that
    // RotateFrame then restores from v[7].
    MakeFrameFromAxis();
    RotateFrame(v[7]);
    return true;
}

} // namespace shape_detection
