/*
 * Presents a Cylinder as one of the engine's interchangeable shapes, together with the factory
 * that creates it and a distance function for solvers. Geometric queries are forwarded to
 * cylinder_, and the remaining methods turn surface points into bitmap cells and back. The arc
 * direction closes on itself, so the seam methods have to be used with the extent and parameters
 * that CellCounts leaves behind.
 */
#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_CYLINDER_SHAPE_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_CYLINDER_SHAPE_H

// The cylinder kind (kind 2, "Cylinder"): parameters (axial coordinate, arc length around the axis) with a
// seam at angle 0 that may move into the widest empty angle of a large bitmap.

#include <tavmar/algorithm/shape_detection/cylinder.h>

namespace shape_detection {

// Owns its cylinder by value; copying a shape therefore never ties two shapes to the same frame.
class TAV_ALGORITHM_EXPORT CylinderPrimitiveShape : public BitmapPrimitiveShape {
public:
    // Sets the geometry only; the inherited bitmap state starts at its defaults.
    explicit CylinderPrimitiveShape(const Cylinder &cylinder) : cylinder_(cylinder) {}
    const Cylinder &Internal() const { return cylinder_; }

    // The same value is written as the kind tag by WriteTo and returned by the constructor class,
    // so the three have to change together.
    std::size_t KindId() const override { return 2; }
    // Two points with normals are enough: the normals' cross product gives the axis and their
    // lines across it meet in the centre.
    unsigned MinimalSamples() const override { return 2; }
    PrimitiveShape *Copy() const override { return new CylinderPrimitiveShape(*this); }
    float SurfaceDistance(const Vec3f &p) const override { return cylinder_.Distance(p); }
    float SignedSurfaceDistance(const Vec3f &p) const override { return cylinder_.SignedDistance(p); }
    float NormalAgreement(const Vec3f &p, const Vec3f &n) const override;
    void DistanceAndAgreement(const Vec3f &p, const Vec3f &n, float result[2]) const override;
    void ProjectOnto(const Vec3f &p, Vec3f *foot) const override { cylinder_.Project(p, foot); }
    // The distance from the axis that Normal returns is dropped here. On the axis the written
    // normal is zero, not a unit vector.
    void SurfaceNormal(const Vec3f &p, Vec3f *n) const override { cylinder_.Normal(p, n); }
    unsigned RandomAgreementTests(std::size_t tests, float maxDistance, float minNormalCosine, const PointCloud &points,
                                  const MiscLib::Vector<std::size_t> &indices) const override;
    void KindName(std::string *out) const override { *out = "Cylinder"; }
    bool Refit(const PointCloud &points, float maxDistance, float minNormalCosine, IndexIterator begin,
               IndexIterator end) override;
    PrimitiveShape *RefittedCopy(const PointCloud &points, float maxDistance, float minNormalCosine,
                                 IndexIterator begin, IndexIterator end) const override;
    LevMarFunc<float> *NewResidualFunc() const override;
    void ParameterValues(float *out) const override { cylinder_.ParameterValues(out); }
    void WriteTo(std::ostream *out, bool raw) const override;
    // Size of the raw form, with the kind byte included; the text form has no fixed length.
    std::size_t WrittenSize() const override { return 33; }
    std::size_t ParameterCount() const override { return 8; }
    // The radius is scaled too, so arc lengths and extents from before the call are out of date.
    void ScaleAndShift(float scale, const Vec3f &shift) override { cylinder_.ScaleAndShift(scale, shift); }
    void Accept(PrimitiveShapeVisitor *visitor) const override { visitor->VisitCylinder(*this); }
    void SimplerShapes(float maxDistance, MiscLib::Vector<MiscLib::RefCountPtr<PrimitiveShape>> *out) const override;
    void SurfaceParameters(const Vec3f &p, Vec2f *out) const override;
    bool PointAtParameters(float u, float v, Vec3f *point, Vec3f *n) const override;
    // Not const because it may rotate the frame of cylinder_, rewriting params and extent to
    // match.
    void CellCounts(float cellSize, ParameterExtent &extent, MiscLib::Vector<Vec2f> &params, std::size_t *uCells,
                    std::size_t *vCells) override;
    void ExtendBitmapAcrossSeam(const ParameterExtent &extent, float cellSize, std::size_t uCells, std::size_t vCells,
                                MiscLib::Vector<char> *bitmap) const override;
    void SeamFlags(const ParameterExtent &extent, float cellSize, bool *uWraps, bool *vWraps) const override;

private:
    // Its angular frame defines where arc length 0 lies on the surface.
    Cylinder cylinder_;
};

// Works on a copy of the cylinder, so later changes to the shape do not reach it.
struct TAV_ALGORITHM_EXPORT CylinderLevMarFunc : public LevMarFunc<float> {
    explicit CylinderLevMarFunc(const Cylinder &c) : cylinder(c) {}
    void EvaluateGradient(const float *x, float *gradient) const override;
    // x holds the three coordinates of a point, not the cylinder's parameters.
    float Evaluate(const float *x) const override { return cylinder.SignedDistance(Vec3f(x[0], x[1], x[2])); }
    Cylinder cylinder;
};

// Failed construction is reported by a null pointer from FromSamples and FromPointsAndNormals.
class TAV_ALGORITHM_EXPORT CylinderPrimitiveShapeConstructor : public PrimitiveShapeConstructor {
public:
    std::size_t KindId() const override { return 2; }
    unsigned SamplesNeeded() const override { return 2; }
    PrimitiveShape *FromSamples(const MiscLib::Vector<Vec3f> &samples) const override;
    PrimitiveShape *FromPointsAndNormals(const MiscLib::Vector<Vec3f> &positions,
                                         const MiscLib::Vector<Vec3f> &normals) const override;
    PrimitiveShape *ReadShape(std::istream *in, bool raw) const override;
    // Eight floats without the kind byte, one byte less than WrittenSize().
    std::size_t StoredSize() const override { return 32; }
};

} // namespace shape_detection

#endif
