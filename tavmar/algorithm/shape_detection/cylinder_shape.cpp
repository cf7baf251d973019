/*
 * Connects the cylinder geometry to scoring, refitting, storage and bitmap handling in the
 * detection engine. Surface points map to (axial coordinate, arc length), and PointAtParameters
 * inverts that mapping through the same angular frame. CellCounts may turn this frame to shift the
 * seam, and it then changes the cylinder, the parameters and the extent together, as they are
 * valid only in step. Refitting rebuilds the frame as well, so arc lengths computed before a
 * successful refit have to be computed again.
 */
#include <tavmar/algorithm/shape_detection/cylinder_shape.h>

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>

#include <tavmar/algorithm/shape_detection/agreement_tests.h>
#include <tavmar/algorithm/shape_detection/simpler_shapes.h>

namespace shape_detection {

namespace {

constexpr float kTwoPi = 6.2831855f;

} // namespace

// Returns a signed cosine for unit n: an inward normal gives a negative value, and a point on the
// axis gives 0 because its radial normal is zero.
float CylinderPrimitiveShape::NormalAgreement(const Vec3f &p, const Vec3f &n) const {
    Vec3f normal;
    cylinder_.Normal(p, &normal);
    return Dot(normal, n);
}

// Gets both values from a single evaluation of the radial normal, which matters when many points
// are scored.
void CylinderPrimitiveShape::DistanceAndAgreement(const Vec3f &p, const Vec3f &n, float result[2]) const {
    Vec3f normal;
    result[0] = cylinder_.DistanceAndNormal(p, &normal);
    result[1] = Dot(normal, n);
}

unsigned CylinderPrimitiveShape::RandomAgreementTests(std::size_t tests, float maxDistance, float minNormalCosine,
                                                      const PointCloud &points,
                                                      const MiscLib::Vector<std::size_t> &indices) const {
    // The lambda builds each trial cylinder from a sample list with positions first and normals
    // after them, and reports false for a degenerate sample.
    return CountFailedAgreementTests<Cylinder>(
        tests, 2, 2, maxDistance, minNormalCosine, points, indices,
        [](const MiscLib::Vector<Vec3f> &s, Cylinder *cylinder) { return cylinder->InitFromTwoSamples(s); });
}

// The two tolerances are ignored: every point in the index range enters the fit with equal weight.
bool CylinderPrimitiveShape::Refit(const PointCloud &points, float, float, IndexIterator begin, IndexIterator end) {
    return cylinder_.RefitToIndexedPoints(points, begin, end);
}

PrimitiveShape *CylinderPrimitiveShape::RefittedCopy(const PointCloud &points, float, float, IndexIterator begin,
                                                     IndexIterator end) const {
    // Fits a copy so that this shape stays as it is. The new shape is built from the geometry
    // alone and, unlike Copy(), does not inherit this shape's extent_.
    Cylinder copy = cylinder_;
    if (!copy.RefitToIndexedPoints(points, begin, end))
        return nullptr;
    return new CylinderPrimitiveShape(copy);
}

LevMarFunc<float> *CylinderPrimitiveShape::NewResidualFunc() const {
    return new CylinderLevMarFunc(cylinder_);
}

// The signed distance grows fastest straight away from the axis at rate 1, so its gradient is the
// radial unit. On the axis it is the zero vector.
void CylinderLevMarFunc::EvaluateGradient(const float *x, float *gradient) const {
    Vec3f n;
    cylinder.Normal(Vec3f(x[0], x[1], x[2]), &n);
    std::copy(n.v, n.v + 3, gradient);
}

void CylinderPrimitiveShape::WriteTo(std::ostream *out, bool raw) const {
    if (raw) {
        // The raw form is one kind byte followed by eight floats, 33 bytes in total as
        // WrittenSize() states. ReadShape begins after the kind.
        const char kind = 2;
        out->write(&kind, 1);
        cylinder_.Write(out, true);
    } else {
        *out << "2"
             << " ";
        cylinder_.Write(out, false);
        *out << std::endl;
    }
}

void CylinderPrimitiveShape::SimplerShapes(float maxDistance,
                                           MiscLib::Vector<MiscLib::RefCountPtr<PrimitiveShape>> *out) const {
    MiscLib::Vector<Vec3f> samples;
    // The grid covers extent_, so that has to be set for the shape's points beforehand. The sphere
    // is tried before the plane, which fixes their order in out.
    SampleParameterGrid(*this, extent_, &samples);
    AppendSphereIfClose(samples, maxDistance, out);
    AppendPlaneIfClose(samples, maxDistance, out);
}

// Multiplying the angle by the radius gives both parameters the unit of length, so a cell has the
// same size in each direction. With radius 2 a quarter turn gives v = 3.14.
void CylinderPrimitiveShape::SurfaceParameters(const Vec3f &p, Vec2f *out) const {
    float u = 0.0f, angle = 0.0f;
    cylinder_.Parameters(p, &u, &angle);
    *out = Vec2f{u, angle * cylinder_.Radius()};
}

bool CylinderPrimitiveShape::PointAtParameters(float u, float v, Vec3f *point, Vec3f *n) const {
    const float r = cylinder_.Radius();
    // A zero radius has no arc length to divide, so the angle falls back to 0.
    const float phi = r != 0.0f ? v / r : 0.0f;
    *n = RotateAboutAxis(cylinder_.FrameX(), cylinder_.AxisDirection(), phi);
    *point = cylinder_.AxisPosition() + u * cylinder_.AxisDirection() + r * *n;
    return true;
}

void CylinderPrimitiveShape::CellCounts(float cellSize, ParameterExtent &extent, MiscLib::Vector<Vec2f> &params,
                                        std::size_t *uCells, std::size_t *vCells) {
    *uCells = CeilCells(extent.maxU - extent.minU, cellSize);
    *vCells = CeilCells(extent.maxV - extent.minV, cellSize);
    const float circumference = kTwoPi * cylinder_.Radius();
    // The seam moves only for a bitmap of over a million cells whose extent reaches within one
    // cell of the seam. The product is formed in double so that it cannot overflow, and the
    // negated comparison also returns early on NaN.
    if (!(static_cast<double>(*uCells) * static_cast<double>(*vCells) > 1e6) ||
        !(extent.minV <= cellSize || extent.maxV >= circumference - cellSize) || params.size() < 2)
        return;
    MiscLib::Vector<float> v(params.size());
    for (std::size_t k = 0; k < params.size(); ++k)
        v[k] = params[k].v;
    // Sorting a copy exposes the gaps between neighbouring arc lengths while params keeps its
    // order.
    std::sort(v.begin(), v.end());
    float best = 0.0f, lo = 0.0f, hi = 0.0f;
    for (std::size_t k = 1; k < v.size(); ++k)
        if (v[k] - v[k - 1] > best) {
            best = v[k] - v[k - 1];
            lo = v[k - 1];
            hi = v[k];
        }
    if (!(best > cellSize))
        return;
    // The seam goes to the middle of the widest gap. With circumference 10 and v = 0, 2, 8, 9.5
    // the gap is 2 to 8 and m = 5; the values become 5, 7, 3, 4.5 and the extent shrinks from 9.5
    // to 4.
    const float m = (lo + hi) / 2.0f;
    cylinder_.RotateFrame(m / cylinder_.Radius());
    extent.minV = std::numeric_limits<float>::infinity();
    extent.maxV = -std::numeric_limits<float>::infinity();
    for (Vec2f &p : params) {
        // Subtracts exactly the arc by which the frame was turned, so each parameter still names
        // the same surface point.
        p.v -= m;
        if (p.v < 0.0f)
            p.v += circumference;
        extent.minV = std::min(extent.minV, p.v);
        extent.maxV = std::max(extent.maxV, p.v);
    }
    *vCells = CeilCells(extent.maxV - extent.minV, cellSize);
}

void CylinderPrimitiveShape::ExtendBitmapAcrossSeam(const ParameterExtent &, float, std::size_t uCells, std::size_t,
                                                    MiscLib::Vector<char> *bitmap) const {
    if (uCells == 0)
        return;
    // Appends the first row again after the last, so that cells on both sides of the seam become
    // neighbours. The row is copied out first because inserting may reallocate the bitmap being
    // read.
    const MiscLib::Vector<char> firstRow(bitmap->begin(), bitmap->begin() + static_cast<std::ptrdiff_t>(uCells));
    bitmap->insert(bitmap->end(), firstRow.begin(), firstRow.end());
}

// The arc direction counts as closed when the extent leaves at most two cells uncovered. For
// radius 1 and cell size 0.1 that is from about 6.08 of 6.28.
void CylinderPrimitiveShape::SeamFlags(const ParameterExtent &extent, float cellSize, bool *uWraps,
                                       bool *vWraps) const {
    *uWraps = false;
    *vWraps = static_cast<double>(extent.maxV) - extent.minV >=
              2.0 * 3.141592653589793 * cylinder_.Radius() - 2.0 * static_cast<double>(cellSize);
}

// Returns null for a degenerate sample; otherwise the caller receives a new shape.
PrimitiveShape *CylinderPrimitiveShapeConstructor::FromSamples(const MiscLib::Vector<Vec3f> &samples) const {
    Cylinder cylinder;
    if (!cylinder.InitFromTwoSamples(samples))
        return nullptr;
    return new CylinderPrimitiveShape(cylinder);
}

PrimitiveShape *CylinderPrimitiveShapeConstructor::FromPointsAndNormals(const MiscLib::Vector<Vec3f> &positions,
                                                                        const MiscLib::Vector<Vec3f> &normals) const {
    // Joins both lists into one, positions first. They must be equally long, since the split is
    // found at half the total size.
    MiscLib::Vector<Vec3f> samples(positions);
    samples.insert(samples.end(), normals.begin(), normals.end());
    return FromSamples(samples);
}

PrimitiveShape *CylinderPrimitiveShapeConstructor::ReadShape(std::istream *in, bool raw) const {
    Cylinder cylinder;
    cylinder.Read(in, raw);
    return new CylinderPrimitiveShape(cylinder);
}

} // namespace shape_detection
