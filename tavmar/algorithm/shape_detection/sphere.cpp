/*
 * Builds a sphere from points with normals, refines it by least squares and maps its surface to
 * flat (u, v) coordinates and back. The first estimates rest on normal lines, since the normals of
 * a sphere meet at its centre; FitSphereToPositions then improves an estimate from positions
 * alone. SphereParametrization keeps a pointer to the sphere, so the sphere must outlive it and a
 * changed radius shows at once in u and v. Adjust moves the pole and seam, which makes parameters
 * computed earlier obsolete, and JoinLabelsAcrossSeam reconnects labelled components that the seam
 * cut apart.
 */
#include <tavmar/algorithm/shape_detection/sphere.h>

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>

#include <tavmar/algorithm/shape_detection/bitmap.h>
#include <tavmar/algorithm/shape_detection/solvers.h>

namespace shape_detection {

namespace {

constexpr float kPi = 3.1415927f;

// Closest points P (on p1 + a n1) and Q (on p2 + b n2) of two normal lines; false when nearly parallel.
bool ClosestPoints(const Vec3f &p1, const Vec3f &p2, const Vec3f &n1, const Vec3f &n2, Vec3f *P, Vec3f *Q) {
    const float n11 = Dot(n1, n1), n22 = Dot(n2, n2), n12 = Dot(n1, n2);
    const float det = n11 * n22 - n12 * n12;
    // For unit normals det is the squared sine of the angle between the lines, so the limit is
    // about 0.001 rad. A zero normal gives det 0 and also leaves here, before the division by n22.
    if (std::abs(static_cast<double>(det)) < 1e-6)
        return false;
    const Vec3f delta = p1 - p2;
    const float a = (n12 * Dot(n2, delta) - Dot(n1, delta) * n22) / det;
    const float b = (a * n12 + Dot(n2, delta)) / n22;
    *P = p1 + a * n1;
    *Q = p2 + b * n2;
    return true;
}

// Residuals and derivatives for the least squares solver, with x holding the centre in 0 to 2 and
// the radius in 3. The positions are borrowed and must outlive the fit.
struct SphereFit {
    const Vec3f *positions;
    float Residuals(const float *x, std::size_t count, float *r) const {
        const Vec3f c(x[0], x[1], x[2]);
        float sum = 0.0f;
        for (std::size_t i = 0; i < count; ++i) {
            r[i] = Length(positions[i] - c) - x[3];
            sum += r[i] * r[i];
        }
        return sum;
    }
    // Writes one row of four derivatives per point: moving the centre toward a point shortens its
    // distance, hence the negated unit direction, and a larger radius lowers the residual one for
    // one.
    void Jacobian(const float *x, std::size_t count, float *j) const {
        const Vec3f c(x[0], x[1], x[2]);
        for (std::size_t i = 0; i < count; ++i) {
            Vec3f d = positions[i] - c;
            const float len = Length(d);
            if (len > 0.0f) // a point at the centre gives a zero row instead of NaN
                d /= len;
            float *row = j + i * 4;
            row[0] = -d[0];
            row[1] = -d[1];
            row[2] = -d[2];
            row[3] = -1.0f;
        }
    }
    // Centre and radius are four free numbers with no constraint to restore after a step.
    void Normalize(float *) const {}
};

// Largest gap of ascending angles in (-pi, pi], the gap across +-pi first; the middle of it.
float LargestGapMiddle(const MiscLib::Vector<float> &a) {
    // Needs a sorted, non-empty list. For -1, 0 and 1 the gap across the seam is 5.283 - 1 =
    // 4.283, wider than the inner gaps of 1, and its middle is 3.1416. The result may exceed pi,
    // which is harmless to a caller that takes its sine and cosine.
    float lo = a.back(), hi = a.front() + 6.2831855f;
    float best = hi - lo;
    for (std::size_t j = 1; j < a.size(); ++j)
        if (a[j] - a[j - 1] > best) {
            best = a[j] - a[j - 1];
            lo = a[j - 1];
            hi = a[j];
        }
    return (lo + hi) / 2.0f;
}

} // namespace

// Writes centre and radius before the tolerance checks, so after a false result the sphere holds a
// rejected candidate.
bool Sphere::InitFromTwoSamples(const Vec3f &p1, const Vec3f &p2, const Vec3f &n1, const Vec3f &n2) {
    Vec3f P, Q;
    if (!ClosestPoints(p1, p2, n1, n2, &P, &Q))
        return false;
    center_ = (P + Q) / 2.0f;
    const float d1 = Length(p1 - center_), d2 = Length(p2 - center_);
    radius_ = (d1 + d2) / 2.0f;
    const float r1 = d1 / radius_, r2 = d2 / radius_;
    // Distances 1.0 and 1.2 give radius 1.1 and ratios 0.91 and 1.09, which pass; 1.0 and 1.3 give
    // 0.87 and 1.13, which fail. The negated form also rejects the NaN that a zero radius
    // produces.
    if (!(r1 >= 0.9f && r1 <= 1.1f && r2 >= 0.9f && r2 <= 1.1f))
        return false;
    return !(Length(P - Q) / radius_ > 0.1f);
}

bool Sphere::InitFromManySamples(const MiscLib::Vector<Vec3f> &samples) {
    if (samples.size() <= 3)
        return false;
    // The first half of samples holds positions and the second half the matching normals, so entry
    // j pairs with entry n + j.
    const std::size_t n = samples.size() / 2;
    Vec3f sum;
    std::size_t pairs = 0;
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = j + 1; k < n; ++k) {
            Vec3f P, Q;
            // Nearly parallel pairs are skipped and not counted, so the mean covers just the pairs
            // that gave a centre; four samples yield up to six.
            if (!ClosestPoints(samples[j], samples[k], samples[n + j], samples[n + k], &P, &Q))
                continue;
            sum += (P + Q) / 2.0f;
            ++pairs;
        }
    if (pairs == 0)
        return false;
    center_ = sum / static_cast<float>(pairs);
    float r = 0.0f;
    for (std::size_t i = 0; i < n; ++i)
        r += Length(samples[i] - center_);
    radius_ = r / static_cast<float>(n);
    return true;
}

bool FitSphereToPositions(const Vec3f *begin, const Vec3f *end, Sphere *sphere) {
    float x[4] = {sphere->Center()[0], sphere->Center()[1], sphere->Center()[2], sphere->Radius()};
    // The solver works on the local x, so the caller's sphere changes only after success.
    SphereFit fit{begin};
    if (!StagedLevenbergMarquardt<4>(static_cast<std::size_t>(end - begin), x, fit))
        return false;
    *sphere = Sphere(Vec3f(x[0], x[1], x[2]), x[3]);
    return true;
}

bool Sphere::RefitToIndexedPoints(const PointCloud &points, IndexIterator begin, IndexIterator end) {
    MiscLib::Vector<Vec3f> positions;
    positions.reserve(static_cast<std::size_t>(end - begin));
    for (IndexIterator i = begin; i != end; ++i)
        positions.push_back(points[*i].position);
    return FitSphereToPositions(positions.data(), positions.data() + positions.size(), this);
}

// Returns the distance from the centre, not from the surface; DistanceAndNormal and Project build
// on that. At the centre itself the normal stays the zero vector.
float Sphere::Normal(const Vec3f &p, Vec3f *normal) const {
    *normal = p - center_;
    const float rho = Length(*normal);
    if (rho > 0.0f)
        *normal /= rho;
    return rho;
}

float Sphere::DistanceAndNormal(const Vec3f &p, Vec3f *normal) const {
    return std::abs(Normal(p, normal) - radius_);
}

void Sphere::Project(const Vec3f &p, Vec3f *foot) const {
    Vec3f n;
    // From the centre all surface points are equally near, so the one in +x direction is taken.
    const float rho = Normal(p, &n);
    *foot = rho > 0.0f ? center_ + radius_ * n : center_ + Vec3f(radius_, 0.0f, 0.0f);
}

void Sphere::ScaleAndShift(float scale, const Vec3f &shift) {
    center_ = center_ * scale + shift;
    radius_ *= scale;
}

void Sphere::Write(std::ostream *out, bool raw) const {
    const float v[4] = {center_[0], center_[1], center_[2], radius_};
    WriteFloats(out, raw, v, 4);
}

bool Sphere::Read(std::istream *in, bool raw) {
    float v[4] = {};
    ReadFloats(in, raw, v, 4);
    center_ = Vec3f(v[0], v[1], v[2]);
    radius_ = v[3];
    return true;
}

void SphereParametrization::Reset(const Sphere *sphere) {
    sphere_ = sphere;
    frameX_ = Vec3f(1, 0, 0);
    frameY_ = Vec3f(0, 1, 0);
    pole_ = Vec3f(0, 0, 1);
}

void SphereParametrization::SetPole(const Vec3f &pole) {
    pole_ = pole;
    MakeFrame(pole_, &frameX_, &frameY_);
}

// Turns both axes about the pole, so a point at longitude phi moves to phi - angle. The old axes
// are copied first because the new frameY_ still needs the old frameX_.
void SphereParametrization::RotateFrame(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const Vec3f x = frameX_, y = frameY_;
    frameX_ = c * x + s * y;
    frameY_ = -s * x + c * y;
}

float SphereParametrization::PolarCosine(const Vec3f &q, float rho) const {
    const float c = rho > 0.0f ? Dot(q, pole_) / rho : Dot(q, pole_);
    // Rounding can push the quotient slightly past 1, where acos would return NaN.
    return std::max(-1.0f, std::min(1.0f, c));
}

void SphereParametrization::Parameters(const Vec3f &p, Vec2f *out) const {
    const Vec3f q = p - sphere_->Center();
    const float c = PolarCosine(q, Length(q));
    const float theta = std::acos(c);
    const float phi = std::atan2(Dot(q, frameY_), Dot(q, frameX_));
    // Scaling longitude by the ring radius r sin(theta) keeps arc lengths along v true. With r =
    // 2, a point on the equator at longitude pi/2 gets u = 3.14 and v = 3.14.
    const float r = sphere_->Radius();
    *out = Vec2f{r * theta, r * std::sqrt(std::max(0.0f, 1.0f - c * c)) * phi};
}

// Inverts Parameters. It accepts u and v outside the sphere's outline, where the angles wrap round
// instead of failing.
bool SphereParametrization::PointAtParameters(float u, float v, Vec3f *point, Vec3f *normal) const {
    const float r = sphere_->Radius();
    const float theta = u / r;
    const float ring = r * std::sin(theta);
    const float phi = ring != 0.0f ? v / ring : 0.0f; // the poles have no longitude
    const float st = std::sin(theta);
    *normal = st * std::cos(phi) * frameX_ + st * std::sin(phi) * frameY_ + std::cos(theta) * pole_;
    *point = sphere_->Center() + r * *normal;
    return true;
}

void SphereParametrization::Adjust(const PointCloud &points, std::size_t first, std::size_t last, float t) {
    if (last <= first + 1)
        return;
    const Vec3f &centre = sphere_->Center();
    const float r = sphere_->Radius();
    float thetaMax = 0.0f, thetaMin = kPi;
    for (std::size_t i = first; i < last; ++i) {
        const Vec3f q = points[i].position - centre;
        const float theta = std::acos(PolarCosine(q, Length(q)));
        thetaMax = std::max(thetaMax, theta);
        thetaMin = std::min(thetaMin, theta);
    }
    // Measures how far the middle of the polar band lies from the equator: a band from 0.2 to 0.8
    // has its middle at 0.5, which gives 1.0708.
    const float half = -((thetaMax + thetaMin) / 2.0f - 1.5707964f);
    SetPole(RotateAboutAxis(pole_, frameX_, 2.0f * half));
    // SetPole has rebuilt the frame, so polar angles and longitudes must be measured again against
    // the new axes.
    MiscLib::Vector<float> longitudes;
    for (std::size_t i = first; i < last; ++i) {
        const Vec3f q = points[i].position - centre;
        const float theta = std::acos(PolarCosine(q, Length(q)));
        // Close to the point opposite the pole a small shift swings the longitude widely, so
        // points within 2t of arc from there are left out. With r = 1 and t = 0.1 theta must stay
        // below 2.94.
        if (r * theta < r * kPi - 2.0f * t && r * theta > 2.0f * t - r * kPi)
            longitudes.push_back(std::atan2(Dot(q, frameY_), Dot(q, frameX_)));
    }
    if (longitudes.empty())
        return;
    std::sort(longitudes.begin(), longitudes.end());
    // The seam lies opposite frameX_, so turning frameX_ to pi past the gap's middle puts the seam
    // into the gap.
    RotateFrame(LargestGapMiddle(longitudes) + kPi);
}

void SphereParametrization::JoinLabelsAcrossSeam(const ParameterExtent &extent, float cellSize, std::size_t uCells,
                                                 std::size_t vCells, MiscLib::Vector<int> *labels,
                                                 MiscLib::Vector<ComponentRecord> *components) const {
    MiscLib::Vector<ComponentRecord> table(*components);
    const float r = sphere_->Radius();
    MiscLib::Vector<long> left(uCells), right(uCells);
    MiscLib::Vector<char> inside(uCells);
    // Turns a v value into a grid row, clamped to the grid. NaN and negative rows become 0, and
    // the cap at 2.0e9 keeps the cast within range of a 32-bit long.
    const auto row = [&](float v) {
        const float j = std::floor((v - extent.minV) / cellSize);
        if (!(j >= 0.0f))
            return 0L;
        return std::min(static_cast<long>(vCells) - 1, static_cast<long>(std::min(j, 2.0e9f)));
    };
    for (std::size_t i = 0; i < uCells; ++i) {
        const float theta = ((static_cast<float>(i) + 0.5f) * cellSize + extent.minU) / r;
        // The outline narrows toward the poles, so the seam's two edges fall on different rows in
        // each column. With r = 1, theta = pi/6, minV = -1.6 and cells of 0.1 they are v = -1.571
        // and 1.571, rows 0 and 31.
        const float vL = -kPi * r * std::sin(theta), vR = kPi * r * std::sin(theta);
        left[i] = row(vL);
        right[i] = row(vR);
        // A column takes part when the extent reaches to within one cell of both edges; otherwise
        // the clamped rows would not lie at the seam.
        inside[i] = extent.minV - cellSize < vL && vR < extent.maxV + cellSize;
    }
    const auto label = [&](std::size_t i, long j) { return (*labels)[static_cast<std::size_t>(j) * uCells + i]; };
    for (std::size_t i = 0; i < uCells; ++i) {
        if (!inside[i])
            continue;
        const int a = label(i, left[i]);
        if (a == 0)
            continue;
        // Label 0 means no component. The left cell is compared with the right cells of its own
        // and both neighbouring columns, so diagonal contacts join too.
        const auto unite = [&](std::size_t ci) {
            const int b = label(ci, right[ci]);
            if (b != 0)
                UniteLabels(a, b, &table);
        };
        unite(i);
        if (i > 0 && inside[i - 1])
            unite(i - 1);
        if (i + 1 < uCells && inside[i + 1])
            unite(i + 1);
    }
    CompactLabels(table, labels, components);
}

void SphereParametrization::Write(std::ostream *out, bool raw) const {
    Vec3f x0, y0;
    MakeFrame(pole_, &x0, &y0);
    const auto clamp = [](float v) { return std::max(-1.0f, std::min(1.0f, v)); };
    // One angle is enough to store the frame: it tells how far frameX_ is turned from the axes
    // that MakeFrame derives from the pole.
    const float angle = std::atan2(clamp(Dot(frameX_, y0)), clamp(Dot(frameX_, x0)));
    const float v[4] = {pole_[0], pole_[1], pole_[2], angle};
    WriteFloats(out, raw, v, 4);
}

bool SphereParametrization::Read(std::istream *in, bool raw) {
    float v[4] = {};
    ReadFloats(in, raw, v, 4);
    // SetPole must come first because it rebuilds the frame that RotateFrame then turns by the
    // stored angle.
    SetPole(Vec3f(v[0], v[1], v[2]));
    RotateFrame(v[3]);
    return true;
}

} // namespace shape_detection
