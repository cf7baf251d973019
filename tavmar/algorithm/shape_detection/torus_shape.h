#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_TORUS_SHAPE_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_TORUS_SHAPE_H

// The torus kind (kind 4): u an arc length about the axis, v an arc length around the tube; seams at major
// angle +-pi and rotated minor angle +-pi, joined by label unions instead of wrapping bitmaps.

#include <tavmar/algorithm/shape_detection/torus.h>

namespace shape_detection {

class TAV_ALGORITHM_EXPORT TorusParametrization {
public:
    explicit TorusParametrization(const Torus *torus) { Reset(torus); }
    // Frame made from the axis, identity minor rotation.
    void Reset(const Torus *torus);
    void Parameters(const Vec3f &p, Vec2f *out) const;
    bool PointAtParameters(float u, float v, Vec3f *point, Vec3f *normal) const;
    // Puts both seams into the middle of the largest angular gaps of the points [first, last).
    void Adjust(const PointCloud &points, std::size_t first, std::size_t last);
    void JoinLabelsAcrossSeam(const ParameterExtent &extent, float cellSize, std::size_t uCells, std::size_t vCells,
                              MiscLib::Vector<int> *labels, MiscLib::Vector<ComponentRecord> *components) const;
    float FrameAngle() const;
    float MinorRotationAngle() const;
    void Write(std::ostream *out, bool raw) const;
    bool Read(std::istream *in, bool raw);

private:
    void SetAngles(float frameAngle, float minorAngle);

    const Torus *torus_ = nullptr;
    Vec3f frameX_, frameY_;
    float m00_ = 1.0f, m01_ = 0.0f, m10_ = 0.0f, m11_ = 1.0f;
};

// A spindle torus (major radius below the minor one) is a self-intersecting surface that matches a sphere
// about as well as a sphere does, whatever its tiny major radius: Refit and RefittedCopy fail when the refit
// gives one, and the constructor below makes no candidate of one.
class TAV_ALGORITHM_EXPORT TorusPrimitiveShape : public BitmapPrimitiveShape {
public:
    explicit TorusPrimitiveShape(const Torus &torus) : torus_(torus), parametrization_(&torus_) {}
    // A copy takes the extent and the torus; its parametrisation is in the default state.
    TorusPrimitiveShape(const TorusPrimitiveShape &other)
        : BitmapPrimitiveShape(other), torus_(other.torus_), parametrization_(&torus_) {}
    TorusPrimitiveShape &operator=(const TorusPrimitiveShape &) = delete;
    const Torus &Internal() const { return torus_; }
    TorusParametrization &Parametrization() { return parametrization_; }

    std::size_t KindId() const override { return 4; }
    unsigned MinimalSamples() const override { return 4; }
    PrimitiveShape *Copy() const override { return new TorusPrimitiveShape(*this); }
    float SurfaceDistance(const Vec3f &p) const override { return torus_.Distance(p); }
    float SignedSurfaceDistance(const Vec3f &p) const override { return torus_.SignedDistance(p); }
    float NormalAgreement(const Vec3f &p, const Vec3f &n) const override;
    void DistanceAndAgreement(const Vec3f &p, const Vec3f &n, float result[2]) const override;
    void ProjectOnto(const Vec3f &p, Vec3f *foot) const override { torus_.Project(p, foot); }
    void SurfaceNormal(const Vec3f &p, Vec3f *n) const override { torus_.Normal(p, n); }
    unsigned RandomAgreementTests(std::size_t tests, float maxDistance, float minNormalCosine, const PointCloud &points,
                                  const MiscLib::Vector<std::size_t> &indices) const override;
    void KindName(std::string *out) const override;
    bool Refit(const PointCloud &points, float maxDistance, float minNormalCosine, IndexIterator begin,
               IndexIterator end) override;
    PrimitiveShape *RefittedCopy(const PointCloud &points, float maxDistance, float minNormalCosine,
                                 IndexIterator begin, IndexIterator end) const override;
    LevMarFunc<float> *NewResidualFunc() const override;
    void ParameterValues(float *out) const override;
    void WriteTo(std::ostream *out, bool raw) const override;
    std::size_t WrittenSize() const override { return 41; }
    std::size_t ParameterCount() const override { return 8; }
    void ScaleAndShift(float scale, const Vec3f &shift) override { torus_.ScaleAndShift(scale, shift); }
    void Accept(PrimitiveShapeVisitor *visitor) const override { visitor->VisitTorus(*this); }
    void SimplerShapes(float maxDistance, MiscLib::Vector<MiscLib::RefCountPtr<PrimitiveShape>> *out) const override;
    void AdjustParametrization(const PointCloud &points, std::size_t first, std::size_t last, float) override {
        parametrization_.Adjust(points, first, last);
    }
    void SurfaceParameters(const Vec3f &p, Vec2f *out) const override { parametrization_.Parameters(p, out); }
    bool PointAtParameters(float u, float v, Vec3f *point, Vec3f *n) const override {
        return parametrization_.PointAtParameters(u, v, point, n);
    }
    void CellCounts(float cellSize, ParameterExtent &extent, MiscLib::Vector<Vec2f> &params, std::size_t *uCells,
                    std::size_t *vCells) override;
    void SeamFlags(const ParameterExtent &, float, bool *uWraps, bool *vWraps) const override {
        *uWraps = *vWraps = false;
    }
    void JoinLabelsAcrossSeam(const ParameterExtent &extent, float cellSize, std::size_t uCells, std::size_t vCells,
                              MiscLib::Vector<int> *labels,
                              MiscLib::Vector<ComponentRecord> *components) const override {
        parametrization_.JoinLabelsAcrossSeam(extent, cellSize, uCells, vCells, labels, components);
    }

private:
    Torus torus_;
    TorusParametrization parametrization_;
};

struct TAV_ALGORITHM_EXPORT TorusLevMarFunc : public LevMarFunc<float> {
    explicit TorusLevMarFunc(const Torus &t) : torus(t) {}
    void EvaluateGradient(const float *x, float *gradient) const override;
    float Evaluate(const float *x) const override { return torus.SignedDistance(Vec3f(x[0], x[1], x[2])); }
    Torus torus;
};

class TAV_ALGORITHM_EXPORT TorusPrimitiveShapeConstructor : public PrimitiveShapeConstructor {
public:
    // Null when the samples give no torus or a spindle.
    std::size_t KindId() const override { return 4; }
    unsigned SamplesNeeded() const override { return 4; }
    PrimitiveShape *FromSamples(const MiscLib::Vector<Vec3f> &samples) const override;
    PrimitiveShape *FromPointsAndNormals(const MiscLib::Vector<Vec3f> &positions,
                                         const MiscLib::Vector<Vec3f> &normals) const override;
    PrimitiveShape *ReadShape(std::istream *in, bool raw) const override;
    std::size_t StoredSize() const override { return 40; }
};

} // namespace shape_detection

#endif
