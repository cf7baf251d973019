/*
 * Maps points near a torus to flat bitmap coordinates and back, and fits, stores and compares the
 * torus as one kind of primitive shape. The parametrisation keeps a pointer to the torus inside
 * its shape plus two rotations, one about the axis and one around the tube, which decide where the
 * surface is cut open. Adjust picks these rotations from the points and should come before
 * parameters are computed, since it changes them. Connected regions are labelled on the unwrapped
 * bitmap, and JoinLabelsAcrossSeam then unites the labels that meet across a cut. Fitting goes
 * through the torus class, and spindle results are turned down here.
 */
#include <tavmar/algorithm/shape_detection/torus_shape.h>

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>

#include <tavmar/algorithm/shape_detection/agreement_tests.h>
#include <tavmar/algorithm/shape_detection/bitmap.h>
#include <tavmar/algorithm/shape_detection/simpler_shapes.h>

namespace shape_detection {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// Rounding can push the dot product of two unit vectors slightly past 1, so 1.0000001 comes back
// as 1. A NaN also becomes 1, because the inner comparison fails.
float Clamp1(float v) {
    return std::max(-1.0f, std::min(1.0f, v));
}

// Middle of the largest gap of ascending angles, the gap across +-pi first.
float LargestGapMiddle(const MiscLib::Vector<float> &a) {
    // The list must be sorted and not empty. For -3, 0 and 3 the gap across the seam is 0.283, so
    // the gap from -3 to 0 wins with middle -1.5; the equal gap from 0 to 3 does not replace it.
    // The result may exceed pi, which is harmless to callers that only take its sine and cosine.
    float lo = a.back(), hi = a.front() + kTwoPi;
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

// The torus is held by pointer, so it must outlive this object. The frame is not updated when the
// axis changes later; call this again after such a change.
void TorusParametrization::Reset(const Torus *torus) {
    torus_ = torus;
    MakeFrame(torus_->AxisDirection(), &frameX_, &frameY_);
    m00_ = 1.0f;
    m01_ = 0.0f;
    m10_ = 0.0f;
    m11_ = 1.0f;
}

// Both angles are absolute: the rotation starts from the frame MakeFrame gives for the axis, not
// from the current one, so repeated calls do not add up. The minor matrix subtracts gamma from a
// tube angle: with gamma = pi/2, a point straight above the tube centre (s = 0, h = 1) gets angle
// 0.
void TorusParametrization::SetAngles(float beta, float gamma) {
    Vec3f u0, v0;
    MakeFrame(torus_->AxisDirection(), &u0, &v0);
    frameX_ = std::cos(beta) * u0 + std::sin(beta) * v0;
    frameY_ = -std::sin(beta) * u0 + std::cos(beta) * v0;
    m00_ = std::cos(gamma);
    m01_ = std::sin(gamma);
    m10_ = -std::sin(gamma);
    m11_ = std::cos(gamma);
}

// Recovers beta from its cosine and sine against the same base frame SetAngles uses. The result
// lies within +-pi, so it can differ from the angle set by full turns.
float TorusParametrization::FrameAngle() const {
    Vec3f u0, v0;
    MakeFrame(torus_->AxisDirection(), &u0, &v0);
    return std::atan2(Clamp1(Dot(frameX_, v0)), Clamp1(Dot(frameX_, u0)));
}

float TorusParametrization::MinorRotationAngle() const {
    return std::atan2(Clamp1(m01_), Clamp1(m00_));
}

// For major radius 3, minor radius 1 and no minor rotation, a point on frameY at distance 4 from
// the centre has theta = pi/2, s = 1 and h = 0, giving u = (1 + 3) * pi/2 = 6.28 and v = 0.
void TorusParametrization::Parameters(const Vec3f &p, Vec2f *out) const {
    const Torus &t = *torus_;
    const Vec3f d = p - t.Center();
    const float x = Dot(d, frameX_), y = Dot(d, frameY_);
    const float theta = std::atan2(y, x);
    const float s = std::sqrt(x * x + y * y) - t.MajorRadius();
    const float h = Dot(d, t.AxisDirection());
    // The unrotated tube angle is needed for the arc length about the axis, since the ring radius
    // depends on the real position on the tube and not on where the seam was put.
    const float phi0 = std::atan2(h, s);
    float phi = std::atan2(m10_ * s + m11_ * h, m00_ * s + m01_ * h);
    if (t.IsSpindle() && std::abs(phi) > t.SpindleAngle())
        phi = phi < 0.0f ? -t.SpindleAngle() : t.SpindleAngle();
    *out = Vec2f{(t.MinorRadius() * std::cos(phi0) + t.MajorRadius()) * theta, t.MinorRadius() * phi};
}

bool TorusParametrization::PointAtParameters(float u, float v, Vec3f *point, Vec3f *normal) const {
    const Torus &t = *torus_;
    const float r = t.MinorRadius(), R = t.MajorRadius();
    const float angle = r != 0.0f ? v / r : 0.0f;
    // Multiplying by the transposed matrix adds gamma back, so (x, y) is the cosine and sine of
    // the unrotated tube angle.
    const float x = std::cos(angle) * m00_ + std::sin(angle) * m10_;
    const float y = std::cos(angle) * m01_ + std::sin(angle) * m11_;
    const Vec3f p0 = (r * x + R) * frameX_ + (r * y) * t.AxisDirection();
    const Vec3f n0 = x * frameX_ + y * t.AxisDirection();
    // This must be the same ring radius that Parameters multiplies theta by, or u would not
    // convert back to the same major angle.
    const float ring = r * std::cos(std::atan2(y, x)) + R;
    // A zero ring puts the point on the axis, where turning about the axis does not move it, so
    // angle 0 is used instead of dividing by zero.
    const float psi = ring != 0.0f ? u / ring : 0.0f;
    *point = RotateAboutAxis(p0, t.AxisDirection(), psi) + t.Center();
    *normal = RotateAboutAxis(n0, t.AxisDirection(), psi);
    return true;
}

// The angles are measured in the base frame, so the outcome does not depend on an earlier
// adjustment. An empty range keeps the current seams, and the early return also protects
// LargestGapMiddle from an empty list.
void TorusParametrization::Adjust(const PointCloud &points, std::size_t first, std::size_t last) {
    if (last <= first)
        return;
    const Torus &t = *torus_;
    Vec3f u0, v0;
    MakeFrame(t.AxisDirection(), &u0, &v0);
    MiscLib::Vector<float> thetas, phis;
    thetas.reserve(last - first);
    phis.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
        const Vec3f d = points[i].position - t.Center();
        const float x = Dot(d, u0), y = Dot(d, v0);
        thetas.push_back(std::atan2(y, x));
        float phi0 = std::atan2(Dot(d, t.AxisDirection()), std::sqrt(x * x + y * y) - t.MajorRadius());
        if (t.IsSpindle() && std::abs(phi0) > t.SpindleAngle())
            phi0 = phi0 < 0.0f ? -t.SpindleAngle() : t.SpindleAngle();
        phis.push_back(phi0);
    }
    std::sort(thetas.begin(), thetas.end());
    std::sort(phis.begin(), phis.end());
    // The seam lies half a turn from the zero direction, so pi is added to bring it into the gap:
    // a gap middle of 1 gives beta = 1 + pi, and beta - pi is 1 again.
    SetAngles(LargestGapMiddle(thetas) + kPi, LargestGapMiddle(phis) + kPi);
}

void TorusParametrization::JoinLabelsAcrossSeam(const ParameterExtent &extent, float cellSize, std::size_t uCells,
                                                std::size_t vCells, MiscLib::Vector<int> *labels,
                                                MiscLib::Vector<ComponentRecord> *components) const {
    const Torus &t = *torus_;
    // Unions are collected in a copy of the component table, and the labels are left alone until
    // CompactLabels at the end, so the lookups in between see the original labels. Label 0 marks
    // an empty cell and is never united.
    MiscLib::Vector<ComponentRecord> table(*components);
    const auto label = [&](std::size_t i, std::size_t j) { return (*labels)[j * uCells + i]; };
    const auto unite = [&](int a, int b) {
        if (b != 0)
            UniteLabels(a, b, &table);
    };
    const std::size_t lastRow = vCells - 1;
    // The first and last rows touch only when the extent goes nearly all the way round the tube,
    // with two cells of slack. With minor radius 1 and cell size 0.1, a v range of at least 6.083
    // counts as closed.
    if (static_cast<double>(extent.maxV) - extent.minV >=
        6.283185307179586 * t.MinorRadius() - 2.0 * static_cast<double>(cellSize)) {
        for (std::size_t i = 0; i < uCells; ++i) {
            const int a = label(i, 0);
            if (a == 0)
                continue;
            unite(a, label(i, lastRow));
            if (i > 0)
                unite(a, label(i - 1, lastRow));
            if (i > 0 && i + 1 < uCells)
                unite(a, label(i + 1, lastRow));
        }
    }
    const float gamma = MinorRotationAngle();
    MiscLib::Vector<std::size_t> left(vCells), right(vCells);
    MiscLib::Vector<char> spans(vCells);
    // Columns are clamped into the bitmap. The negated test also sends NaN to column 0, and the
    // cap at 2.0e9 keeps the conversion to an integer in range.
    const auto column = [&](float u) {
        const float c = std::trunc((u - extent.minU) / cellSize);
        if (!(c >= 0.0f))
            return std::size_t(0);
        return std::min(uCells - 1, static_cast<std::size_t>(std::min(c, 2.0e9f)));
    };
    for (std::size_t j = 0; j < vCells; ++j) {
        // The major seam is not a straight column: u ends at +-pi times the ring radius, which
        // changes from row to row. For radii 3 and 1 it ends at +-12.57 on the outer side and
        // +-6.28 on the inner side. Gamma is added back because rows count rotated tube angles.
        const float phi = ((static_cast<float>(j) + 0.5f) * cellSize + extent.minV) / t.MinorRadius() + gamma;
        const float rho = t.MinorRadius() * std::cos(phi) + t.MajorRadius();
        left[j] = column(-kPi * rho);
        right[j] = column(kPi * rho);
        // A row takes part only if the extent reaches both of its ends to within one cell;
        // otherwise the clamped columns would join cells that are not neighbours on the torus.
        spans[j] = extent.minU - cellSize < -kPi * rho && kPi * rho < extent.maxU + cellSize;
    }
    // Each left end cell is joined with the right end cells of its own row and of the rows before
    // and after, so diagonal contact across the seam counts as connected.
    for (std::size_t j = 0; j < vCells; ++j) {
        if (!spans[j])
            continue;
        const int a = label(left[j], j);
        if (a == 0)
            continue;
        unite(a, label(right[j], j));
        if (j > 0 && spans[j - 1])
            unite(a, label(right[j - 1], j - 1));
        if (j + 1 < vCells && spans[j + 1])
            unite(a, label(right[j + 1], j + 1));
    }
    CompactLabels(table, labels, components);
}

// Two angles are enough, because the frame can be rebuilt from the axis. Reading therefore needs
// the torus to hold its final axis already.
void TorusParametrization::Write(std::ostream *out, bool raw) const {
    const float v[2] = {FrameAngle(), MinorRotationAngle()};
    WriteFloats(out, raw, v, 2);
}

bool TorusParametrization::Read(std::istream *in, bool raw) {
    float v[2] = {};
    ReadFloats(in, raw, v, 2);
    SetAngles(v[0], v[1]);
    return true;
}

float TorusPrimitiveShape::NormalAgreement(const Vec3f &p, const Vec3f &n) const {
    Vec3f normal;
    torus_.Normal(p, &normal);
    return Dot(normal, n);
}

void TorusPrimitiveShape::DistanceAndAgreement(const Vec3f &p, const Vec3f &n, float result[2]) const {
    Vec3f normal;
    result[0] = torus_.DistanceAndNormal(p, &normal);
    result[1] = Dot(normal, n);
}

unsigned TorusPrimitiveShape::RandomAgreementTests(std::size_t tests, float maxDistance, float minNormalCosine,
                                                   const PointCloud &points,
                                                   const MiscLib::Vector<std::size_t> &indices) const {
    // The fit used here is the bare InitFromSamples, which does not turn down spindle tori as
    // FromSamples does.
    return CountFailedAgreementTests<Torus>(
        tests, 4, 4, maxDistance, minNormalCosine, points, indices,
        [](const MiscLib::Vector<Vec3f> &s, Torus *torus) { return torus->InitFromSamples(s); });
}

void TorusPrimitiveShape::KindName(std::string *out) const {
    std::ostringstream s;
    s << "Torus (minor=" << torus_.MinorRadius() << " major=" << torus_.MajorRadius() << ")";
    *out = s.str();
}

bool TorusPrimitiveShape::Refit(const PointCloud &points, float, float, IndexIterator begin, IndexIterator end) {
    // Fitting a copy leaves the shape unchanged on failure. On success the axis may have turned,
    // so the parametrisation is reset and its seams return to their default place until Adjust
    // runs again.
    Torus copy = torus_;
    if (!copy.RefitToIndexedPoints(points, begin, end) || copy.IsSpindle())
        return false;
    torus_ = copy;
    parametrization_.Reset(&torus_);
    return true;
}

PrimitiveShape *TorusPrimitiveShape::RefittedCopy(const PointCloud &points, float, float, IndexIterator begin,
                                                  IndexIterator end) const {
    Torus copy = torus_;
    if (!copy.RefitToIndexedPoints(points, begin, end) || copy.IsSpindle())
        return nullptr;
    // The new shape is built from the torus alone, so neither the extent nor the seam angles of
    // this one carry over.
    return new TorusPrimitiveShape(copy);
}

LevMarFunc<float> *TorusPrimitiveShape::NewResidualFunc() const {
    return new TorusLevMarFunc(torus_);
}

void TorusLevMarFunc::EvaluateGradient(const float *x, float *gradient) const {
    Vec3f n;
    // The variables are the point's coordinates, not the torus parameters, and the gradient of a
    // signed distance with respect to the point is the surface normal.
    torus.Normal(Vec3f(x[0], x[1], x[2]), &n);
    std::copy(n.v, n.v + 3, gradient);
}

void TorusPrimitiveShape::ParameterValues(float *out) const {
    const Vec3f &a = torus_.AxisDirection(), &c = torus_.Center();
    // The caller provides room for eight floats, as ParameterCount reports.
    const float v[8] = {a[0], a[1], a[2], c[0], c[1], c[2], torus_.MinorRadius(), torus_.MajorRadius()};
    std::copy(v, v + 8, out);
}

void TorusPrimitiveShape::WriteTo(std::ostream *out, bool raw) const {
    if (raw) {
        // This one byte is the difference between WrittenSize (41) and the constructor's
        // StoredSize (40). ReadShape does not read it, so the caller must have consumed it first.
        const char kind = 4;
        out->write(&kind, 1);
        torus_.Write(out, true);
        parametrization_.Write(out, true);
    } else {
        *out << "4"
             << " ";
        torus_.Write(out, false);
        parametrization_.Write(out, false);
        *out << std::endl;
    }
}

void TorusPrimitiveShape::SimplerShapes(float maxDistance,
                                        MiscLib::Vector<MiscLib::RefCountPtr<PrimitiveShape>> *out) const {
    MiscLib::Vector<Vec3f> samples;
    // Only the part of the surface inside the extent is sampled, so a small patch of a large torus
    // can pass as a plane although the whole torus could not.
    SampleParameterGrid(*this, extent_, &samples);
    AppendConeIfClose(samples, maxDistance, out);
    AppendCylinderIfClose(samples, maxDistance, out);
    AppendSphereIfClose(samples, maxDistance, out);
    AppendPlaneIfClose(samples, maxDistance, out);
}

void TorusPrimitiveShape::CellCounts(float cellSize, ParameterExtent &extent, MiscLib::Vector<Vec2f> &,
                                     std::size_t *uCells, std::size_t *vCells) {
    *uCells = CeilCells(extent.maxU - extent.minU, cellSize);
    *vCells = CeilCells(extent.maxV - extent.minV, cellSize);
}

PrimitiveShape *TorusPrimitiveShapeConstructor::FromSamples(const MiscLib::Vector<Vec3f> &samples) const {
    Torus torus;
    if (!torus.InitFromSamples(samples) || torus.IsSpindle())
        return nullptr;
    return new TorusPrimitiveShape(torus);
}

PrimitiveShape *TorusPrimitiveShapeConstructor::FromPointsAndNormals(const MiscLib::Vector<Vec3f> &positions,
                                                                     const MiscLib::Vector<Vec3f> &normals) const {
    MiscLib::Vector<Vec3f> samples(positions);
    // Positions come first and normals after them: four points give positions at 0 to 3 and their
    // normals at 4 to 7.
    samples.insert(samples.end(), normals.begin(), normals.end());
    return FromSamples(samples);
}

PrimitiveShape *TorusPrimitiveShapeConstructor::ReadShape(std::istream *in, bool raw) const {
    Torus torus;
    torus.Read(in, raw);
    auto *shape = new TorusPrimitiveShape(torus);
    // The angles follow the torus in the stream and are applied to the shape's own
    // parametrisation, whose axis is already in place.
    shape->Parametrization().Read(in, raw);
    return shape;
}

} // namespace shape_detection
