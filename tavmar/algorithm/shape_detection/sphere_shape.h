/*
 * Declares the shape that wraps a Sphere for the engine, the residual function for point distances
 * and the factory that creates such shapes. The shape owns both the sphere and a parametrisation
 * that points back at it, and most overrides forward to one of the two. Because of that inner
 * pointer, copying needs its own constructor and assignment is disabled. The factory and the shape
 * share the kind number and the stream layout, so a change to one side must be made on the other.
 */
#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_SPHERE_SHAPE_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_SPHERE_SHAPE_H

// The sphere kind (kind 1, "Sphere").

#include <tavmar/algorithm/shape_detection/sphere.h>

namespace shape_detection {

class TAV_ALGORITHM_EXPORT SpherePrimitiveShape : public BitmapPrimitiveShape {
public:
    // The parametrisation must take the address of the member, not of the argument, which may be
    // gone after the call.
    explicit SpherePrimitiveShape(const Sphere &sphere) : sphere_(sphere), parametrization_(&sphere_) {}
    // A copy takes the extent and the sphere; its parametrisation is reset to the identity frame.
    SpherePrimitiveShape(const SpherePrimitiveShape &other)
        : BitmapPrimitiveShape(other), sphere_(other.sphere_), parametrization_(&sphere_) {}
    // Memberwise assignment would leave parametrization_ pointing at the other shape's sphere.
    SpherePrimitiveShape &operator=(const SpherePrimitiveShape &) = delete;
    const Sphere &Internal() const { return sphere_; }
    const SphereParametrization &Parametrization() const { return parametrization_; }
    // Writable access lets ReadShape restore the stored pole and seam after construction.
    SphereParametrization &Parametrization() { return parametrization_; }

    std::size_t KindId() const override { return 1; }
    // Two positions with normals are enough, since their normal lines already fix the centre.
    unsigned MinimalSamples() const override { return 2; }
    // Goes through the copy constructor, so the copy starts with the identity frame and may give
    // other (u, v) values for the same point.
    PrimitiveShape *Copy() const override { return new SpherePrimitiveShape(*this); }
    float SurfaceDistance(const Vec3f &p) const override { return sphere_.Distance(p); }
    float SignedSurfaceDistance(const Vec3f &p) const override { return sphere_.SignedDistance(p); }
    float NormalAgreement(const Vec3f &p, const Vec3f &n) const override;
    // result[0] receives the unsigned distance and result[1] the signed cosine, both from one
    // normal computation.
    void DistanceAndAgreement(const Vec3f &p, const Vec3f &n, float result[2]) const override;
    void ProjectOnto(const Vec3f &p, Vec3f *foot) const override { sphere_.Project(p, foot); }
    void SurfaceNormal(const Vec3f &p, Vec3f *n) const override { sphere_.Normal(p, n); }
    unsigned RandomAgreementTests(std::size_t tests, float maxDistance, float minNormalCosine, const PointCloud &points,
                                  const MiscLib::Vector<std::size_t> &indices) const override;
    void KindName(std::string *out) const override { *out = "Sphere"; }
    bool Refit(const PointCloud &points, float maxDistance, float minNormalCosine, IndexIterator begin,
               IndexIterator end) override;
    PrimitiveShape *RefittedCopy(const PointCloud &points, float maxDistance, float minNormalCosine,
                                 IndexIterator begin, IndexIterator end) const override;
    LevMarFunc<float> *NewResidualFunc() const override;
    void ParameterValues(float *out) const override;
    void WriteTo(std::ostream *out, bool raw) const override;
    // One kind byte plus eight floats of four bytes: 1 + 32 = 33 in raw form.
    std::size_t WrittenSize() const override { return 33; }
    std::size_t ParameterCount() const override { return 4; }
    // The parametrisation needs no update: it reads centre and radius through its pointer, and
    // scaling does not turn the frame.
    void ScaleAndShift(float scale, const Vec3f &shift) override { sphere_.ScaleAndShift(scale, shift); }
    void Accept(PrimitiveShapeVisitor *visitor) const override { visitor->VisitSphere(*this); }
    void SimplerShapes(float maxDistance, MiscLib::Vector<MiscLib::RefCountPtr<PrimitiveShape>> *out) const override;
    // The cell size serves as the margin t in Adjust, so the zone left out there is two cells
    // wide.
    void AdjustParametrization(const PointCloud &points, std::size_t first, std::size_t last, float cellSize) override {
        parametrization_.Adjust(points, first, last, cellSize);
    }
    void SurfaceParameters(const Vec3f &p, Vec2f *out) const override { parametrization_.Parameters(p, out); }
    bool PointAtParameters(float u, float v, Vec3f *point, Vec3f *n) const override {
        return parametrization_.PointAtParameters(u, v, point, n);
    }
    void CellCounts(float cellSize, ParameterExtent &extent, MiscLib::Vector<Vec2f> &params, std::size_t *uCells,
                    std::size_t *vCells) override;
    // The outline's width changes with u, so no fixed pair of grid borders meets. Contacts over
    // the seam are found by JoinLabelsAcrossSeam instead.
    void SeamFlags(const ParameterExtent &, float, bool *uWraps, bool *vWraps) const override {
        *uWraps = *vWraps = false;
    }
    void JoinLabelsAcrossSeam(const ParameterExtent &extent, float cellSize, std::size_t uCells, std::size_t vCells,
                              MiscLib::Vector<int> *labels,
                              MiscLib::Vector<ComponentRecord> *components) const override {
        parametrization_.JoinLabelsAcrossSeam(extent, cellSize, uCells, vCells, labels, components);
    }

private:
    // parametrization_ holds the address of this member, so the sphere may be changed in place but
    // must not be moved elsewhere.
    Sphere sphere_;
    SphereParametrization parametrization_;
};

// Evaluates the signed distance of a point and its gradient. It keeps its own copy of the sphere,
// so it stays valid after the shape is changed or destroyed.
struct TAV_ALGORITHM_EXPORT SphereLevMarFunc : public LevMarFunc<float> {
    explicit SphereLevMarFunc(const Sphere &s) : sphere(s) {}
    void EvaluateGradient(const float *x, float *gradient) const override;
    float Evaluate(const float *x) const override { return sphere.SignedDistance(Vec3f(x[0], x[1], x[2])); }
    Sphere sphere;
};

// Creates sphere shapes with new and hands them to the caller; sample methods return null when no
// sphere fits.
class TAV_ALGORITHM_EXPORT SpherePrimitiveShapeConstructor : public PrimitiveShapeConstructor {
public:
    explicit SpherePrimitiveShapeConstructor(float maxRadius) : maxRadius_(maxRadius) {}
    std::size_t KindId() const override { return 1; }
    unsigned SamplesNeeded() const override { return 2; }
    PrimitiveShape *FromSamples(const MiscLib::Vector<Vec3f> &samples) const override;
    PrimitiveShape *FromPointsAndNormals(const MiscLib::Vector<Vec3f> &positions,
                                         const MiscLib::Vector<Vec3f> &normals) const override;
    PrimitiveShape *ReadShape(std::istream *in, bool raw) const override;
    // Eight floats without the kind byte, hence one less than the shape's WrittenSize.
    std::size_t StoredSize() const override { return 32; }

private:
    // Largest radius that FromPointsAndNormals accepts.
    float maxRadius_;
};

} // namespace shape_detection

#endif
