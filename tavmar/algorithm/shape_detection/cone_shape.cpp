/*
 * Wraps the cone geometry as a primitive shape: scoring, refitting, output, and the mapping
 * between surface points and a flat grid of cells. A narrow cone is unrolled into length along the
 * surface and arc length, which leaves a seam; otherwise the surface is mapped to a disc around
 * the apex, without one. CellCounts may turn the cone's frame and rewrites the parameters to
 * match, so its results must be in place before bitmaps or labels are laid out. The constructor
 * class at the end makes shapes from samples or a stream.
 */
#include <tavmar/algorithm/shape_detection/cone_shape.h>

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>

#include <tavmar/algorithm/shape_detection/agreement_tests.h>
#include <tavmar/algorithm/shape_detection/bitmap.h>
#include <tavmar/algorithm/shape_detection/simpler_shapes.h>

namespace shape_detection {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

} // namespace

// The sign is kept: a normal opposite to the outward cone normal scores -1, not 1.
float ConePrimitiveShape::NormalAgreement(const Vec3f &p, const Vec3f &n) const {
    Vec3f normal;
    cone_.Normal(p, &normal);
    return Dot(normal, n);
}

void ConePrimitiveShape::DistanceAndAgreement(const Vec3f &p, const Vec3f &n, float result[2]) const {
    Vec3f normal;
    result[0] = cone_.DistanceAndNormal(p, &normal);
    result[1] = Dot(normal, n);
}

unsigned ConePrimitiveShape::RandomAgreementTests(std::size_t tests, float maxDistance, float minNormalCosine,
                                                  const PointCloud &points,
                                                  const MiscLib::Vector<std::size_t> &indices) const {
    // The callback hands its list straight to InitFromSampleList, so the list must carry the
    // positions in its first half and the normals in its second.
    return CountFailedAgreementTests<Cone>(
        tests, 3, 3, maxDistance, minNormalCosine, points, indices,
        [](const MiscLib::Vector<Vec3f> &s, Cone *cone) { return cone->InitFromSampleList(s); });
}

// A successful refit also resets the angular frame, so surface parameters computed before it
// belong to the old frame and must be recomputed. The two float arguments are ignored.
bool ConePrimitiveShape::Refit(const PointCloud &points, float, float, IndexIterator begin, IndexIterator end) {
    Cone copy = cone_;
    if (!copy.RefitToIndexedPoints(points, begin, end))
        return false;
    cone_ = copy;
    return true;
}

// Returns nullptr when the refit fails, otherwise a new object that the caller has to take over.
// Only the cone geometry is handed to it, not extent_.
PrimitiveShape *ConePrimitiveShape::RefittedCopy(const PointCloud &points, float, float, IndexIterator begin,
                                                 IndexIterator end) const {
    Cone copy = cone_;
    if (!copy.RefitToIndexedPoints(points, begin, end))
        return nullptr;
    return new ConePrimitiveShape(copy);
}

LevMarFunc<float> *ConePrimitiveShape::NewResidualFunc() const {
    return new ConeLevMarFunc(cone_);
}

// Outside the apex region the signed distance is rho * cos - h * sin, and its derivative by the
// point is the outward unit normal. x holds the three coordinates of that point.
void ConeLevMarFunc::EvaluateGradient(const float *x, float *gradient) const {
    Vec3f n;
    cone.Normal(Vec3f(x[0], x[1], x[2]), &n);
    std::copy(n.v, n.v + 3, gradient);
}

void ConePrimitiveShape::WriteTo(std::ostream *out, bool raw) const {
    if (raw) {
        // The raw form starts with one byte of value 3, the text form with the character 3 and a
        // space. ReadShape does not consume this tag, so it must be read from the stream before
        // that call.
        const char kind = 3;
        out->write(&kind, 1);
        cone_.Write(out, true);
    } else {
        *out << "3"
             << " ";
        cone_.Write(out, false);
        *out << std::endl;
    }
}

void ConePrimitiveShape::SimplerShapes(float maxDistance,
                                       MiscLib::Vector<MiscLib::RefCountPtr<PrimitiveShape>> *out) const {
    // One set of surface samples over extent_ serves all three tests, so extent_ must be up to
    // date. Accepted shapes are appended in the order cylinder, sphere, plane.
    MiscLib::Vector<Vec3f> samples;
    SampleParameterGrid(*this, extent_, &samples);
    AppendCylinderIfClose(samples, maxDistance, out);
    AppendSphereIfClose(samples, maxDistance, out);
    AppendPlaneIfClose(samples, maxDistance, out);
}

void ConePrimitiveShape::SurfaceParameters(const Vec3f &p, Vec2f *out) const {
    float u = 0.0f, phi = 0.0f;
    cone_.Parameters(p, &u, &phi);
    // Unrolled, v is the arc length measured from phi = pi, so the seam lies at phi = 0, along
    // frameX. At 30 degrees, u = 2 and phi = 3 pi/2 the ring radius is 1 and v is 1.571. The disc
    // form uses u as polar radius.
    if (Narrow())
        *out = Vec2f{u, std::sin(cone_.HalfAngle()) * std::abs(u) * (phi - kPi)};
    else
        *out = Vec2f{u * std::sin(phi), u * std::cos(phi)};
}

// Inverse of SurfaceParameters for points on the surface; the two must change together. With ring
// radius 1, v = 1.571 gives phi = 1.571 + 3.142 = 4.712 again.
bool ConePrimitiveShape::PointAtParameters(float u, float v, Vec3f *point, Vec3f *n) const {
    const float sinAlpha = std::sin(cone_.HalfAngle());
    float phi, s;
    if (Narrow()) {
        const float ring = sinAlpha * std::abs(u);
        phi = ring != 0.0f ? v / ring + kPi : kPi; // the apex has no angle
        s = u;
    } else {
        // The sine was stored in u and the cosine in v, hence this argument order. The angle may
        // be negative, which the rotation below accepts.
        phi = std::atan2(u, v);
        s = std::sqrt(u * u + v * v);
    }
    const Vec3f d = RotateAboutAxis(cone_.FrameX(), cone_.AxisDirection(), phi);
    *point = cone_.Apex() + sinAlpha * std::abs(s) * d + std::cos(cone_.HalfAngle()) * s * cone_.AxisDirection();
    cone_.Normal(*point, n);
    return true;
}

bool ConePrimitiveShape::CellPoint(std::size_t i, std::size_t j, float cellSize, const ParameterExtent &extent,
                                   std::size_t, std::size_t, Vec3f *point, Vec3f *n) const {
    // The half cell moves from the corner to the centre: i = 3 with cell size 0.5 and minU 0.25
    // gives u = 2.
    const float u = (static_cast<float>(i) + 0.5f) * cellSize + extent.minU;
    const float v = (static_cast<float>(j) + 0.5f) * cellSize + extent.minV;
    if (Narrow()) {
        const float ring = std::sin(cone_.HalfAngle()) * std::abs(u);
        const float phi = ring != 0.0f ? v / ring + kPi : kPi;
        // A ring ends at phi = 2 pi, and a cell beyond that would repeat a point from its start.
        // With ring radius 1, v = 3.5 gives phi = 6.64, above 6.283, so the cell has no point.
        if (phi > kTwoPi)
            return false;
    }
    return PointAtParameters(u, v, point, n);
}

// Can change the cone's frame, the v range of extent and the v of each parameter. Cell indices
// derived from the parameters before this call are then invalid.
void ConePrimitiveShape::CellCounts(float cellSize, ParameterExtent &extent, MiscLib::Vector<Vec2f> &params,
                                    std::size_t *uCells, std::size_t *vCells) {
    *uCells = CeilCells(extent.maxU - extent.minU, cellSize);
    *vCells = CeilCells(extent.maxV - extent.minV, cellSize) + 1;
    // The product is formed in double so that two large counts cannot overflow. Small grids and
    // disc parameters keep their seam handling unchanged.
    if (!(static_cast<double>(*uCells) * static_cast<double>(*vCells) > 1e6) || !Narrow())
        return;
    // Move the seam into the widest empty angle of the outer quarter of the cone.
    const float sinAlpha = std::sin(cone_.HalfAngle());
    const float outer = 0.75f * std::max(std::abs(extent.maxU), std::abs(extent.minU));
    MiscLib::Vector<float> angles;
    for (const Vec2f &p : params)
        if (p.u > outer)
            angles.push_back(p.v / (sinAlpha * std::abs(p.u)) + kPi);
    if (angles.empty())
        return;
    // Taken before the sort as a fallback: if no two angles differ, lo and hi both stay at this
    // value.
    const float last = angles.back();
    std::sort(angles.begin(), angles.end());
    float lo = last, hi = last, best = 0.0f;
    // Angles 1, 2 and 5 have gaps 1 and 3, so lo = 2, hi = 5 and the seam goes to m = 3.5.
    for (std::size_t k = 1; k < angles.size(); ++k)
        if (angles[k] - angles[k - 1] > best) {
            best = angles[k] - angles[k - 1];
            lo = angles[k - 1];
            hi = angles[k];
        }
    const float m = (lo + hi) / 2.0f;
    cone_.RotateFrame(m);
    // The old v range is void after the rotation; starting from an empty range lets the loop
    // rebuild it. The u range does not depend on the frame.
    extent.minV = std::numeric_limits<float>::infinity();
    extent.maxV = -std::numeric_limits<float>::infinity();
    for (Vec2f &p : params) {
        const float ring = sinAlpha * std::abs(p.u);
        // Applies the rotation to the stored parameters without needing the points. With ring
        // radius 1 and m = 3.5, an angle of 5 becomes 1.5 and v = -1.642; an angle of 2 becomes
        // -1.5, wraps to 4.783 and gives v = 1.642.
        float phi = (ring != 0.0f ? p.v / ring : 0.0f) + kPi - m;
        if (phi < 0.0f)
            phi += kTwoPi;
        p.v = (phi - kPi) * ring;
        extent.minV = std::min(extent.minV, p.v);
        extent.maxV = std::max(extent.maxV, p.v);
    }
    *vCells = FloorCells(extent.maxV - extent.minV, cellSize) + 1;
}

long ConePrimitiveShape::WrapRow(std::size_t i, const ParameterExtent &extent, float cellSize,
                                 std::size_t vCells) const {
    const float u = extent.minU + static_cast<float>(i) * cellSize;
    const float w = std::floor((std::abs(u) * std::sin(cone_.HalfAngle()) * kTwoPi - extent.minV) / cellSize) + 1.0f;
    // The check is made on the float, before the cast, so NaN and values too large for the grid do
    // not reach the conversion. Callers must treat -1 as no row for this u.
    if (!(w >= 0.0f) || w >= static_cast<float>(vCells))
        return -1;
    return static_cast<long>(w);
}

void ConePrimitiveShape::ExtendBitmapAcrossSeam(const ParameterExtent &extent, float cellSize, std::size_t uCells,
                                                std::size_t vCells, MiscLib::Vector<char> *bitmap) const {
    if (!Narrow())
        return;
    // Cells are stored as v index * uCells + u index, so element i is the cell in row 0. With
    // uCells = 10, i = 3 and w = 4 the target is element 43.
    for (std::size_t i = 0; i < uCells; ++i) {
        const long w = WrapRow(i, extent, cellSize, vCells);
        if (w >= 0 && (*bitmap)[i])
            (*bitmap)[static_cast<std::size_t>(w) * uCells + i] = (*bitmap)[i];
    }
}

void ConePrimitiveShape::JoinLabelsAcrossSeam(const ParameterExtent &extent, float cellSize, std::size_t uCells,
                                              std::size_t vCells, MiscLib::Vector<int> *labels,
                                              MiscLib::Vector<ComponentRecord> *components) const {
    if (!Narrow())
        return;
    // This pass has to finish for all columns before labels are united, because the neighbour
    // search below also looks at the wrap cells of adjacent columns.
    for (std::size_t i = 0; i < uCells; ++i) {
        const long w = WrapRow(i, extent, cellSize, vCells);
        if (w >= 0 && (*labels)[i] != 0)
            (*labels)[static_cast<std::size_t>(w) * uCells + i] = (*labels)[i];
    }
    // Merges are recorded in a copy. The label image keeps its old numbers until CompactLabels
    // receives both, so the comparisons below all use the same numbering.
    MiscLib::Vector<ComponentRecord> table(*components);
    // Signed indices let neighbours at -1 be tested directly; a cell outside the grid counts as 0,
    // the value for no component.
    const auto labelAt = [&](long ci, long cj) {
        if (ci < 0 || cj < 0 || ci >= static_cast<long>(uCells) || cj >= static_cast<long>(vCells))
            return 0;
        return (*labels)[static_cast<std::size_t>(cj) * uCells + static_cast<std::size_t>(ci)];
    };
    for (std::size_t i = 0; i < uCells; ++i) {
        const long w = WrapRow(i, extent, cellSize, vCells);
        if (w < 0)
            continue;
        const long ci = static_cast<long>(i);
        const int g = labelAt(ci, w);
        if (g == 0)
            continue;
        const long around[8][2] = {{ci - 1, w - 1}, {ci, w - 1},     {ci + 1, w - 1}, {ci - 1, w},
                                   {ci + 1, w},     {ci - 1, w + 1}, {ci, w + 1},     {ci + 1, w + 1}};
        // Diagonal neighbours count as connected too. A neighbour with the same label is passed on
        // as well, without a test here.
        for (const auto &c : around) {
            const int other = labelAt(c[0], c[1]);
            if (other != 0)
                UniteLabels(g, other, &table);
        }
    }
    CompactLabels(table, labels, components);
}

PrimitiveShape *ConePrimitiveShapeConstructor::FromSamples(const MiscLib::Vector<Vec3f> &samples) const {
    Cone cone;
    if (!cone.InitFromSampleList(samples))
        return nullptr;
    return new ConePrimitiveShape(cone);
}

// Uses the first three positions and normals only, paired by index; further entries are ignored.
PrimitiveShape *ConePrimitiveShapeConstructor::FromPointsAndNormals(const MiscLib::Vector<Vec3f> &positions,
                                                                    const MiscLib::Vector<Vec3f> &normals) const {
    if (positions.size() < 3 || normals.size() < 3)
        return nullptr;
    Cone cone;
    if (!cone.InitFromThreeSamples(positions[0], positions[1], positions[2], normals[0], normals[1], normals[2]))
        return nullptr;
    return new ConePrimitiveShape(cone);
}

// Expects the stream to stand at the eight cone values. The frame is rebuilt from the axis and the
// stored rotation, so parameters relate to the same seam as before writing.
PrimitiveShape *ConePrimitiveShapeConstructor::ReadShape(std::istream *in, bool raw) const {
    Cone cone;
    cone.Read(in, raw);
    return new ConePrimitiveShape(cone);
}

} // namespace shape_detection
