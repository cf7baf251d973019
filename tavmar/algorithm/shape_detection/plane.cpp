/*
 * Implements the plane kind around three linked values: a normal, a point on the plane and the
 * offset Dot(normal, point). The constructor class builds a Plane from samples or a stream and
 * wraps it in a PlanePrimitiveShape, which derives two in-plane axes from the normal and uses them
 * as the (u, v) directions. Refitting computes a least-squares plane first and rebuilds the axes
 * afterwards, because they depend on the new normal. Storage uses the same seven floats in both
 * directions, so ParameterValues and Read must keep one order.
 */
#include <tavmar/algorithm/shape_detection/plane.h>

#include <cmath>
#include <istream>
#include <ostream>

#include <tavmar/algorithm/shape_detection/agreement_tests.h>

namespace shape_detection {

// Crossing consecutive edges gives the same vector as (p2 - p1) x (p3 - p1). For (0,0,2), (1,0,2),
// (1,1,2) the edges (1,0,0) and (0,1,0) give the normal (0,0,1) and the offset 2. The offset is
// set in the body because it needs the normalised normal.
Plane::Plane(const Vec3f &p1, const Vec3f &p2, const Vec3f &p3) : normal_(Cross(p2 - p1, p3 - p2)), position_(p1) {
    NormalizePositive(normal_);
    distance_ = Dot(normal_, position_);
}

Plane::Plane(const Vec3f &position, const Vec3f &normal)
    : normal_(normal), position_(position), distance_(Dot(normal, position)) {}

bool Plane::InitFromSampleList(const MiscLib::Vector<Vec3f> &samples) {
    if (samples.size() < 6)
        return false;
    // The test below uses the squared length of the cross product, so it depends on the scale of
    // the points: perpendicular edges of length 0.01 give 1e-8 and are refused, edges of 0.1 give
    // 1e-4 and pass. A refusal leaves the members as they were.
    Vec3f n = Cross(samples[1] - samples[0], samples[2] - samples[1]);
    if (SqrLength(n) < 1e-6f)
        return false;
    NormalizePositive(n);
    normal_ = n;
    position_ = samples[0];
    distance_ = Dot(normal_, position_);
    return true;
}

bool Plane::RefitToIndexedPoints(const PointCloud &points, IndexIterator begin, IndexIterator end) {
    if (begin == end)
        return false;
    Vec3f c;
    for (IndexIterator i = begin; i != end; ++i)
        c += points[*i].position;
    const float count = static_cast<float>(end - begin);
    c /= count;
    // The covariance matrix is symmetric, so the loop sums the upper triangle only; the lower half
    // is mirrored after averaging.
    float m[3][3] = {};
    for (IndexIterator i = begin; i != end; ++i) {
        const Vec3f d = points[*i].position - c;
        for (int r = 0; r < 3; ++r)
            for (int s = r; s < 3; ++s)
                m[r][s] += d[r] * d[s];
    }
    for (int r = 0; r < 3; ++r)
        for (int s = r; s < 3; ++s) {
            m[r][s] /= count;
            m[s][r] = m[r][s];
        }
    float values[3], vectors[3][3];
    if (!EigenDecomposeSymmetric3(m, values, vectors))
        return false;
    // Exact covariance eigenvalues are never negative, but rounding can push one slightly below
    // zero; taking magnitudes makes the sort rank them by size.
    for (float &v : values)
        v = std::abs(v);
    SortEigenDescending3(values, vectors);
    // After the descending sort, row 2 belongs to the smallest spread, which is the direction
    // across the points. For points scattered over z = 0 that is the z axis.
    normal_ = Vec3f(vectors[2][0], vectors[2][1], vectors[2][2]);
    position_ = c;
    distance_ = Dot(normal_, c);
    return true;
}

void Plane::ParameterValues(float *out) const {
    const float values[7] = {normal_[0], normal_[1], normal_[2], distance_, position_[0], position_[1], position_[2]};
    std::copy(values, values + 7, out);
}

void Plane::Write(std::ostream *out, bool raw) const {
    float values[7];
    ParameterValues(values);
    WriteFloats(out, raw, values, 7);
}

// The offset is taken from the stream, not recomputed, so the input must follow the order of
// ParameterValues: normal, offset, position.
bool Plane::Read(std::istream *in, bool raw) {
    float values[7] = {};
    ReadFloats(in, raw, values, 7);
    normal_ = Vec3f(values[0], values[1], values[2]);
    distance_ = values[3];
    position_ = Vec3f(values[4], values[5], values[6]);
    return true;
}

// Uniform scaling and shifting leave the normal alone, but the offset must follow the moved point:
// normal (0,0,1) at z = 2 with scale 3 and shift z = 1 ends at z = 7 with offset 7.
void Plane::ScaleAndShift(float scale, const Vec3f &shift) {
    position_ = position_ * scale + shift;
    distance_ = Dot(normal_, position_);
}

PlanePrimitiveShape::PlanePrimitiveShape(const Plane &plane) : plane_(plane) {
    MakeFrameFromPlane();
}

void PlanePrimitiveShape::MakeFrameFromPlane() {
    MakeFrame(plane_.Normal(), &frameX_, &frameY_);
}

PrimitiveShape *PlanePrimitiveShape::Copy() const {
    return new PlanePrimitiveShape(*this);
}

void PlanePrimitiveShape::DistanceAndAgreement(const Vec3f &p, const Vec3f &n, float result[2]) const {
    result[0] = plane_.Distance(p);
    result[1] = Dot(plane_.Normal(), n);
}

void PlanePrimitiveShape::ProjectOnto(const Vec3f &p, Vec3f *foot) const {
    *foot = p - Dot(p - plane_.Position(), plane_.Normal()) * plane_.Normal();
}

unsigned PlanePrimitiveShape::RandomAgreementTests(std::size_t tests, float maxDistance, float minNormalCosine,
                                                   const PointCloud &points,
                                                   const MiscLib::Vector<std::size_t> &indices) const {
    // One oriented sample: the plane through the point with the point's normal.
    return CountFailedAgreementTests<Plane>(tests, 1, 1, maxDistance, minNormalCosine, points, indices,
                                            [](const MiscLib::Vector<Vec3f> &s, Plane *plane) {
                                                // The sample list holds the position first and its
                                                // normal second; a normal without positive length
                                                // rejects the sample.
                                                Vec3f n = s[1];
                                                if (NormalizePositive(n) <= 0.0f)
                                                    return false;
                                                *plane = Plane(s[0], n);
                                                return true;
                                            });
}

bool PlanePrimitiveShape::Refit(const PointCloud &points, float, float, IndexIterator begin, IndexIterator end) {
    // Fitting a copy means plane_ and its axes change together, and only after success.
    Plane copy = plane_;
    if (!copy.RefitToIndexedPoints(points, begin, end))
        return false;
    plane_ = copy;
    MakeFrameFromPlane();
    return true;
}

PrimitiveShape *PlanePrimitiveShape::RefittedCopy(const PointCloud &points, float, float, IndexIterator begin,
                                                  IndexIterator end) const {
    // The constructor derives fresh axes from the refitted normal, so nothing of this shape's
    // frame is carried over.
    Plane copy = plane_;
    if (!copy.RefitToIndexedPoints(points, begin, end))
        return nullptr;
    return new PlanePrimitiveShape(copy);
}

LevMarFunc<float> *PlanePrimitiveShape::NewResidualFunc() const {
    return new PlaneLevMarFunc(plane_.Normal(), plane_.SignedOffset());
}

void PlanePrimitiveShape::WriteTo(std::ostream *out, bool raw) const {
    if (raw) {
        // Raw output starts with one kind byte, text output with "0 "; ReadShape expects that
        // prefix to have been consumed already.
        const char kind = 0;
        out->write(&kind, 1);
        plane_.Write(out, true);
    } else {
        *out << "0"
             << " ";
        plane_.Write(out, false);
        *out << std::endl;
    }
}

void PlanePrimitiveShape::SurfaceParameters(const Vec3f &p, Vec2f *out) const {
    // Coordinates are measured from the plane's position, so moving that point shifts every (u, v)
    // value.
    const Vec3f d = p - plane_.Position();
    *out = Vec2f{Dot(d, frameX_), Dot(d, frameY_)};
}

bool PlanePrimitiveShape::PointAtParameters(float u, float v, Vec3f *point, Vec3f *n) const {
    *point = plane_.Position() + u * frameX_ + v * frameY_;
    *n = plane_.Normal();
    return true;
}

void PlanePrimitiveShape::CellCounts(float cellSize, ParameterExtent &extent, MiscLib::Vector<Vec2f> &,
                                     std::size_t *uCells, std::size_t *vCells) {
    *uCells = CeilCells(extent.maxU - extent.minU, cellSize) + 1;
    *vCells = CeilCells(extent.maxV - extent.minV, cellSize) + 1;
}

PrimitiveShape *PlanePrimitiveShapeConstructor::FromSamples(const MiscLib::Vector<Vec3f> &samples) const {
    Plane plane;
    if (!plane.InitFromSampleList(samples))
        return nullptr;
    return new PlanePrimitiveShape(plane);
}

PrimitiveShape *PlanePrimitiveShapeConstructor::FromPointsAndNormals(const MiscLib::Vector<Vec3f> &positions,
                                                                     const MiscLib::Vector<Vec3f> &) const {
    if (positions.size() < 3)
        return nullptr;
    return new PlanePrimitiveShape(Plane(positions[0], positions[1], positions[2]));
}

PrimitiveShape *PlanePrimitiveShapeConstructor::ReadShape(std::istream *in, bool raw) const {
    Plane plane;
    plane.Read(in, raw);
    return new PlanePrimitiveShape(plane);
}

} // namespace shape_detection
