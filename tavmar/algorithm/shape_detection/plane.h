/*
 * Answers distance, normal and parameter queries for a flat surface and lets the engine create,
 * refit, store and optimise it. PlanePrimitiveShape forwards the geometry to the Plane it holds
 * and adds an in-plane frame for (u, v) coordinates. The bitmap operations are inherited from
 * BitmapPrimitiveShape; the overrides here supply the plane's parameters, cell counts and seam
 * flags. The functor and the constructor class link the shape to optimisation and to sampling or
 * input.
 */
#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_PLANE_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_PLANE_H

// The plane kind (kind 0, "Plane"): the geometric Plane, its shape, residual functor and constructor.

#include <iosfwd>

#include <tavmar/algorithm/shape_detection/primitive_shape.h>

namespace shape_detection {

// The normal, position and offset describe one plane redundantly, so code that changes the normal
// or position must also update the offset. Distances are true lengths only while the normal has
// unit length.
class TAV_ALGORITHM_EXPORT Plane {
public:
    Plane() = default;
    // normal = (p2 - p1) x (p3 - p2) normalised (a zero vector stays zero), position = p1.
    Plane(const Vec3f &p1, const Vec3f &p2, const Vec3f &p3);
    // The normal is stored as passed, so the caller must normalise it: (0,0,2) would double every
    // distance.
    Plane(const Vec3f &position, const Vec3f &normal);
    virtual ~Plane() = default;

    // Positions 0..2 of a sample list; false for fewer than 6 entries or |n|^2 < 1e-6 before normalising.
    bool InitFromSampleList(const MiscLib::Vector<Vec3f> &samples);
    // Least-squares plane of the indexed positions; false (plane unchanged) for an empty range or when the
    // eigen-decomposition does not converge.
    bool RefitToIndexedPoints(const PointCloud &points, IndexIterator begin, IndexIterator end);

    float Distance(const Vec3f &p) const { return std::abs(distance_ - Dot(normal_, p)); }
    // Positive on the side the normal points to: with normal (0,0,1) and offset 2, a point at z =
    // 5 gives 3 and one at z = 0 gives -2.
    float SignedDistance(const Vec3f &p) const { return Dot(normal_, p) - distance_; }
    float DistanceAndNormal(const Vec3f &p, Vec3f *n) const {
        *n = normal_;
        return Distance(p);
    }
    const Vec3f &Normal() const { return normal_; }
    const Vec3f &Position() const { return position_; }
    float SignedOffset() const { return distance_; }

    // out needs room for seven floats: normal, offset, position.
    void ParameterValues(float *out) const;
    void Write(std::ostream *out, bool raw) const;
    bool Read(std::istream *in, bool raw);
    void ScaleAndShift(float scale, const Vec3f &shift);

private:
    Vec3f normal_;
    Vec3f position_;
    float distance_ = 0.0f;
};

class TAV_ALGORITHM_EXPORT PlanePrimitiveShape : public BitmapPrimitiveShape {
public:
    explicit PlanePrimitiveShape(const Plane &plane);
    const Plane &Internal() const { return plane_; }

    std::size_t KindId() const override { return 0; }
    // One point with its normal fixes a plane, which is how RandomAgreementTests samples; the
    // constructor class asks for 3 because it uses positions alone.
    unsigned MinimalSamples() const override { return 1; }
    PrimitiveShape *Copy() const override;
    float SurfaceDistance(const Vec3f &p) const override { return plane_.Distance(p); }
    float SignedSurfaceDistance(const Vec3f &p) const override { return plane_.SignedDistance(p); }
    // Signed cosine for unit vectors; an opposite normal gives -1, and the point is ignored
    // because the normal is the same everywhere.
    float NormalAgreement(const Vec3f &, const Vec3f &n) const override { return Dot(plane_.Normal(), n); }
    void DistanceAndAgreement(const Vec3f &p, const Vec3f &n, float result[2]) const override;
    void ProjectOnto(const Vec3f &p, Vec3f *foot) const override;
    void SurfaceNormal(const Vec3f &, Vec3f *n) const override { *n = plane_.Normal(); }
    unsigned RandomAgreementTests(std::size_t tests, float maxDistance, float minNormalCosine, const PointCloud &points,
                                  const MiscLib::Vector<std::size_t> &indices) const override;
    void KindName(std::string *out) const override { *out = "Plane"; }
    bool Refit(const PointCloud &points, float maxDistance, float minNormalCosine, IndexIterator begin,
               IndexIterator end) override;
    PrimitiveShape *RefittedCopy(const PointCloud &points, float maxDistance, float minNormalCosine,
                                 IndexIterator begin, IndexIterator end) const override;
    LevMarFunc<float> *NewResidualFunc() const override;
    void ParameterValues(float *out) const override { plane_.ParameterValues(out); }
    void WriteTo(std::ostream *out, bool raw) const override;
    // One kind byte plus seven 4-byte floats: 1 + 7 * 4 = 29. This is the raw size; text length
    // varies.
    std::size_t WrittenSize() const override { return 29; }
    std::size_t ParameterCount() const override { return 7; }
    // The frame needs no update, since the normal it was derived from does not change.
    void ScaleAndShift(float scale, const Vec3f &shift) override { plane_.ScaleAndShift(scale, shift); }
    void Accept(PrimitiveShapeVisitor *visitor) const override { visitor->VisitPlane(*this); }
    void SurfaceParameters(const Vec3f &p, Vec2f *out) const override;
    bool PointAtParameters(float u, float v, Vec3f *point, Vec3f *n) const override;
    void CellCounts(float cellSize, ParameterExtent &extent, MiscLib::Vector<Vec2f> &params, std::size_t *uCells,
                    std::size_t *vCells) override;
    // A plane's parameters do not wrap round, so the inherited empty seam operations are
    // sufficient.
    void SeamFlags(const ParameterExtent &, float, bool *uWraps, bool *vWraps) const override {
        *uWraps = *vWraps = false;
    }

private:
    void MakeFrameFromPlane();
    Plane plane_;
    // Derived from the normal of plane_; call MakeFrameFromPlane after any change to that normal,
    // or (u, v) values will refer to the old orientation.
    Vec3f frameX_, frameY_;
};

// Holds its own copies of the normal and offset, so a later refit of the shape does not reach an
// existing functor. The residual is the signed distance at x.
struct TAV_ALGORITHM_EXPORT PlaneLevMarFunc : public LevMarFunc<float> {
    PlaneLevMarFunc(const Vec3f &n, float d) : normal(n), distance(d) {}
    // The residual is linear in the point, so its gradient is the normal wherever it is evaluated,
    // and x is not needed.
    void EvaluateGradient(const float *, float *gradient) const override {
        for (int i = 0; i < 3; ++i)
            gradient[i] = normal[static_cast<std::size_t>(i)];
    }
    float Evaluate(const float *x) const override { return Dot(normal, Vec3f(x[0], x[1], x[2])) - distance; }
    Vec3f normal;
    float distance;
};

class TAV_ALGORITHM_EXPORT PlanePrimitiveShapeConstructor : public PrimitiveShapeConstructor {
public:
    std::size_t KindId() const override { return 0; }
    unsigned SamplesNeeded() const override { return 3; }
    PrimitiveShape *FromSamples(const MiscLib::Vector<Vec3f> &samples) const override;
    PrimitiveShape *FromPointsAndNormals(const MiscLib::Vector<Vec3f> &positions,
                                         const MiscLib::Vector<Vec3f> &normals) const override;
    PrimitiveShape *ReadShape(std::istream *in, bool raw) const override;
    // Seven floats without the kind byte, hence one less than the shape's WrittenSize.
    std::size_t StoredSize() const override { return 28; }
};

} // namespace shape_detection

#endif
