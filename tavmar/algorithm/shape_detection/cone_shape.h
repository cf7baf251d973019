/*
 * Fits the Cone geometry to the engine's common shape interface, so that detection code can score,
 * refit, store and rasterise a cone without knowing its kind. Plain geometric queries go straight
 * to the stored cone_, while the mapping between surface and bitmap depends on the cone's half
 * angle, tested afresh through Narrow(). The constructor class is the factory side, making shapes
 * of the same kind from samples or from a stream. ConeLevMarFunc offers the signed distance and
 * its gradient as a function of a point's three coordinates.
 */
#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_CONE_SHAPE_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_CONE_SHAPE_H

// The cone kind (kind 3, "Cone"). A narrow cone (half angle < pi/4) is unrolled about its axis into
// (distance from the apex, arc length from the direction phi = pi), with a seam at phi = 0; a wide cone is
// flattened onto the plane of its frame.

#include <tavmar/algorithm/shape_detection/cone.h>

namespace shape_detection {

// Holds one cone by value next to the state inherited from BitmapPrimitiveShape, so a shape shares
// no geometry with another.
class TAV_ALGORITHM_EXPORT ConePrimitiveShape : public BitmapPrimitiveShape {
public:
    explicit ConePrimitiveShape(const Cone &cone) : cone_(cone) {}
    const Cone &Internal() const { return cone_; }

    // Has to stay equal to KindId() of ConePrimitiveShapeConstructor, since the same number
    // identifies the kind on both sides.
    std::size_t KindId() const override { return 3; }
    unsigned MinimalSamples() const override { return 3; }
    // The copy constructor also takes over the base class state, not only the cone. The result is
    // a new heap object.
    PrimitiveShape *Copy() const override { return new ConePrimitiveShape(*this); }
    float SurfaceDistance(const Vec3f &p) const override { return cone_.Distance(p); }
    // Keeps the sign that SurfaceDistance drops; ConeLevMarFunc::Evaluate uses the same signed
    // value.
    float SignedSurfaceDistance(const Vec3f &p) const override { return cone_.SignedDistance(p); }
    float NormalAgreement(const Vec3f &p, const Vec3f &n) const override;
    void DistanceAndAgreement(const Vec3f &p, const Vec3f &n, float result[2]) const override;
    void ProjectOnto(const Vec3f &p, Vec3f *foot) const override { cone_.Project(p, foot); }
    void SurfaceNormal(const Vec3f &p, Vec3f *n) const override { cone_.Normal(p, n); }
    unsigned RandomAgreementTests(std::size_t tests, float maxDistance, float minNormalCosine, const PointCloud &points,
                                  const MiscLib::Vector<std::size_t> &indices) const override;
    void KindName(std::string *out) const override { *out = "Cone"; }
    // Changes this shape in place, whereas RefittedCopy is const and has to deliver its result as
    // a separate object.
    bool Refit(const PointCloud &points, float maxDistance, float minNormalCosine, IndexIterator begin,
               IndexIterator end) override;
    PrimitiveShape *RefittedCopy(const PointCloud &points, float maxDistance, float minNormalCosine,
                                 IndexIterator begin, IndexIterator end) const override;
    LevMarFunc<float> *NewResidualFunc() const override;
    void ParameterValues(float *out) const override { cone_.ParameterValues(out); }
    void WriteTo(std::ostream *out, bool raw) const override;
    // One more than StoredSize() of the constructor, whose 32 matches eight parameters of four
    // bytes each.
    std::size_t WrittenSize() const override { return 33; }
    std::size_t ParameterCount() const override { return 8; }
    void ScaleAndShift(float scale, const Vec3f &shift) override { cone_.ScaleAndShift(scale, shift); }
    void Accept(PrimitiveShapeVisitor *visitor) const override { visitor->VisitCone(*this); }
    void SimplerShapes(float maxDistance, MiscLib::Vector<MiscLib::RefCountPtr<PrimitiveShape>> *out) const override;
    void SurfaceParameters(const Vec3f &p, Vec2f *out) const override;
    bool PointAtParameters(float u, float v, Vec3f *point, Vec3f *n) const override;
    bool CellPoint(std::size_t i, std::size_t j, float cellSize, const ParameterExtent &extent, std::size_t uCells,
                   std::size_t vCells, Vec3f *point, Vec3f *n) const override;
    // Not const, and extent and params come in by non-const reference, so a caller has to go on
    // with the values as they stand after the call.
    void CellCounts(float cellSize, ParameterExtent &extent, MiscLib::Vector<Vec2f> &params, std::size_t *uCells,
                    std::size_t *vCells) override;
    void ExtendBitmapAcrossSeam(const ParameterExtent &extent, float cellSize, std::size_t uCells, std::size_t vCells,
                                MiscLib::Vector<char> *bitmap) const override;
    // Neither direction is reported as wrapping, whatever the extent. The seam of a cone is dealt
    // with column by column through WrapRow instead of by a flag for the whole bitmap.
    void SeamFlags(const ParameterExtent &, float, bool *uWraps, bool *vWraps) const override {
        *uWraps = *vWraps = false;
    }
    void JoinLabelsAcrossSeam(const ParameterExtent &extent, float cellSize, std::size_t uCells, std::size_t vCells,
                              MiscLib::Vector<int> *labels,
                              MiscLib::Vector<ComponentRecord> *components) const override;

private:
    // The limit is pi/4 as a float, and a half angle equal to it counts as wide. The answer is not
    // cached, so a refit that moves the half angle across the limit also changes the
    // parameterisation, and parameters taken before it no longer apply.
    bool Narrow() const { return cone_.HalfAngle() < 0.7853982f; }
    // The row where column i's seam wraps, or -1 when the column takes no part.
    long WrapRow(std::size_t i, const ParameterExtent &extent, float cellSize, std::size_t vCells) const;
    Cone cone_;
};

// Owns a copy of the cone, so it stays valid when the shape it came from is refitted or destroyed.
struct TAV_ALGORITHM_EXPORT ConeLevMarFunc : public LevMarFunc<float> {
    explicit ConeLevMarFunc(const Cone &c) : cone(c) {}
    void EvaluateGradient(const float *x, float *gradient) const override;
    // Reads exactly three floats from x, the coordinates of the point.
    float Evaluate(const float *x) const override { return cone.SignedDistance(Vec3f(x[0], x[1], x[2])); }
    Cone cone;
};

// Stateless factory: the methods are const and hand out new shapes through the base class pointer.
class TAV_ALGORITHM_EXPORT ConePrimitiveShapeConstructor : public PrimitiveShapeConstructor {
public:
    std::size_t KindId() const override { return 3; }
    unsigned SamplesNeeded() const override { return 3; }
    PrimitiveShape *FromSamples(const MiscLib::Vector<Vec3f> &samples) const override;
    PrimitiveShape *FromPointsAndNormals(const MiscLib::Vector<Vec3f> &positions,
                                         const MiscLib::Vector<Vec3f> &normals) const override;
    PrimitiveShape *ReadShape(std::istream *in, bool raw) const override;
    std::size_t StoredSize() const override { return 32; }
};

} // namespace shape_detection

#endif
