/*
 * Connects the sphere geometry to the engine's shape interface and creates sphere shapes from
 * samples or from a stream. Queries go to the Sphere, surface coordinates to its
 * SphereParametrization. Refitting replaces the sphere and then resets the parametrisation, so
 * surface parameters from before a refit do not fit the new state. Writing puts the kind first,
 * then sphere and frame, and ReadShape takes up the stream after the kind.
 */
#include <tavmar/algorithm/shape_detection/sphere_shape.h>

#include <cmath>
#include <istream>
#include <ostream>

#include <tavmar/algorithm/shape_detection/agreement_tests.h>
#include <tavmar/algorithm/shape_detection/simpler_shapes.h>

namespace shape_detection {

// The cosine is signed: for a unit n it is 1 when n points outward and -1 when it points inward.
// At the centre the normal is zero and so is the result.
float SpherePrimitiveShape::NormalAgreement(const Vec3f &p, const Vec3f &n) const {
    Vec3f normal;
    sphere_.Normal(p, &normal);
    return Dot(normal, n);
}

void SpherePrimitiveShape::DistanceAndAgreement(const Vec3f &p, const Vec3f &n, float result[2]) const {
    Vec3f normal;
    result[0] = sphere_.DistanceAndNormal(p, &normal);
    result[1] = Dot(normal, n);
}

unsigned SpherePrimitiveShape::RandomAgreementTests(std::size_t tests, float maxDistance, float minNormalCosine,
                                                    const PointCloud &points,
                                                    const MiscLib::Vector<std::size_t> &indices) const {
    // The lambda fits a candidate from positions followed by normals, the layout
    // InitFromManySamples expects.
    return CountFailedAgreementTests<Sphere>(
        tests, 2, 2, maxDistance, minNormalCosine, points, indices,
        [](const MiscLib::Vector<Vec3f> &s, Sphere *sphere) { return sphere->InitFromManySamples(s); });
}

// Distance and cosine limits are not used. On failure both the sphere and the parametrisation keep
// their former state.
bool SpherePrimitiveShape::Refit(const PointCloud &points, float, float, IndexIterator begin, IndexIterator end) {
    if (!sphere_.RefitToIndexedPoints(points, begin, end))
        return false;
    parametrization_.Reset(&sphere_);
    return true;
}

PrimitiveShape *SpherePrimitiveShape::RefittedCopy(const PointCloud &points, float, float, IndexIterator begin,
                                                   IndexIterator end) const {
    // Fitting a copy leaves this shape untouched. The new shape is built from the sphere alone, so
    // it takes over neither the extent nor the frame.
    Sphere copy = sphere_;
    if (!copy.RefitToIndexedPoints(points, begin, end))
        return nullptr;
    return new SpherePrimitiveShape(copy);
}

LevMarFunc<float> *SpherePrimitiveShape::NewResidualFunc() const {
    return new SphereLevMarFunc(sphere_);
}

// Here x is a point in space, not the sphere's parameters. The signed distance grows fastest along
// the outward normal, which is therefore its gradient.
void SphereLevMarFunc::EvaluateGradient(const float *x, float *gradient) const {
    Vec3f n;
    sphere.Normal(Vec3f(x[0], x[1], x[2]), &n);
    std::copy(n.v, n.v + 3, gradient);
}

void SpherePrimitiveShape::ParameterValues(float *out) const {
    out[0] = sphere_.Center()[0];
    out[1] = sphere_.Center()[1];
    out[2] = sphere_.Center()[2];
    out[3] = sphere_.Radius();
}

void SpherePrimitiveShape::WriteTo(std::ostream *out, bool raw) const {
    if (raw) {
        // One kind byte precedes the eight floats of sphere and frame; WrittenSize has to agree
        // with this layout.
        const char kind = 1;
        out->write(&kind, 1);
        sphere_.Write(out, true);
        parametrization_.Write(out, true);
    } else {
        *out << "1"
             << " ";
        sphere_.Write(out, false);
        parametrization_.Write(out, false);
        *out << std::endl;
    }
}

void SpherePrimitiveShape::SimplerShapes(float maxDistance,
                                         MiscLib::Vector<MiscLib::RefCountPtr<PrimitiveShape>> *out) const {
    MiscLib::Vector<Vec3f> samples;
    // The samples come from the stored extent, so it must describe the shape's points before this
    // is called.
    SampleParameterGrid(*this, extent_, &samples);
    AppendPlaneIfClose(samples, maxDistance, out);
}

void SpherePrimitiveShape::CellCounts(float cellSize, ParameterExtent &extent, MiscLib::Vector<Vec2f> &,
                                      std::size_t *uCells, std::size_t *vCells) {
    *uCells = CeilCells(extent.maxU - extent.minU, cellSize);
    *vCells = CeilCells(extent.maxV - extent.minV, cellSize);
}

PrimitiveShape *SpherePrimitiveShapeConstructor::FromSamples(const MiscLib::Vector<Vec3f> &samples) const {
    Sphere sphere;
    if (!sphere.InitFromManySamples(samples))
        return nullptr;
    return new SpherePrimitiveShape(sphere);
}

PrimitiveShape *SpherePrimitiveShapeConstructor::FromPointsAndNormals(const MiscLib::Vector<Vec3f> &positions,
                                                                      const MiscLib::Vector<Vec3f> &normals) const {
    if (positions.size() < 2 || normals.size() < 2)
        return nullptr;
    Sphere sphere;
    // The radius is tested after the fit has succeeded; a radius equal to the limit is still
    // accepted.
    if (!sphere.InitFromTwoSamples(positions[0], positions[1], normals[0], normals[1]) || sphere.Radius() > maxRadius_)
        return nullptr;
    return new SpherePrimitiveShape(sphere);
}

PrimitiveShape *SpherePrimitiveShapeConstructor::ReadShape(std::istream *in, bool raw) const {
    Sphere sphere;
    sphere.Read(in, raw);
    auto *shape = new SpherePrimitiveShape(sphere);
    // Reads into the new shape's own parametrisation, which already points at that shape's sphere.
    shape->Parametrization().Read(in, raw);
    return shape;
}

} // namespace shape_detection
