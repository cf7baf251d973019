#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_CONE_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_CONE_H

// The cone geometry of the engine: apex, unit axis into the nappe that holds the surface, half angle
// (radians) with its cached sine and cosine, and an angular frame about the axis.

#include <iosfwd>

#include <tavmar/algorithm/shape_detection/primitive_shape.h>

namespace shape_detection {

// apex (3), axis direction (3), half angle.
struct ConeParameters {
    float v[7];
};

class TAV_ALGORITHM_EXPORT Cone {
public:
    Cone() = default;

    // Apex from the three tangent planes, axis from the three unit directions to the samples, half angle
    // the mean of asin |axis . normal|; false for a singular system or a half angle outside
    // [1e-6, 85 degrees] (the cone must not be used then).
    bool InitFromThreeSamples(const Vec3f &p0, const Vec3f &p1, const Vec3f &p2, const Vec3f &n0, const Vec3f &n1,
                              const Vec3f &n2);
    // Positions 0..2 and the three normals from the middle of the list; false for fewer than 6 entries.
    bool InitFromSampleList(const MiscLib::Vector<Vec3f> &samples);
    // Least-squares apex of all tangent planes, axis from the second moments of the unit directions.
    bool InitFromManySamples(const MiscLib::Vector<Vec3f> &samples);
    // False (cone unchanged) when the fit accepts no step or the half angle leaves [1e-6, pi/2 - 1e-6].
    bool RefitToIndexedPoints(const PointCloud &points, IndexIterator begin, IndexIterator end);
    bool RefitToPositions(const Vec3f *begin, const Vec3f *end);

    // The distance to the apex in the apex region; else negative inside, positive outside.
    float SignedDistance(const Vec3f &p) const;
    float Distance(const Vec3f &p) const { return std::abs(SignedDistance(p)); }
    float DistanceAndNormal(const Vec3f &p, Vec3f *normal) const;
    void Normal(const Vec3f &p, Vec3f *normal) const;
    void Project(const Vec3f &p, Vec3f *foot) const;
    // u: distance from the apex (on the surface); phi in [0, 2 pi) from frameX toward frameY.
    void Parameters(const Vec3f &p, float *u, float *phi) const;
    void RotateFrame(float angle);

    void ParameterValues(float *out) const;
    void Write(std::ostream *out, bool raw) const;
    bool Read(std::istream *in, bool raw);
    void ScaleAndShift(float scale, const Vec3f &shift) { apex_ = apex_ * scale + shift; }

    const Vec3f &Apex() const { return apex_; }
    const Vec3f &AxisDirection() const { return axis_; }
    float HalfAngle() const { return halfAngle_; }
    const Vec3f &FrameX() const { return frameX_; }
    const Vec3f &FrameY() const { return frameY_; }
    float AngularRotation() const { return angularRotation_; }
    ConeParameters Parameters() const;

private:
    // Caches the sine terms, makes the frame anew and zeroes the rotation.
    void Settle();
    void Assign(const ConeParameters &x);

    Vec3f apex_;
    Vec3f axis_;
    float halfAngle_ = 0.0f;
    Vec3f normalInPlane_;
    Vec3f normalAxialPart_;
    float cosHalfAngle_ = 1.0f;
    float negSinHalfAngle_ = 0.0f;
    Vec3f frameX_, frameY_;
    float angularRotation_ = 0.0f;
};

// alpha into [0, pi/2], the axis unit and flipped where the angle passed pi.
TAV_ALGORITHM_EXPORT void NormalizeConeParameters(ConeParameters *x);
// Least squares of the rows c . A = t (coefficients c, target t) for the apex A.
TAV_ALGORITHM_EXPORT bool FitApexToTangentPlanes(const MiscLib::Vector<std::pair<Vec3f, float>> &rows, Vec3f *apex);
TAV_ALGORITHM_EXPORT bool FitConeToIndexedPoints(const PointCloud &points, IndexIterator begin, IndexIterator end,
                                                 ConeParameters *x);
TAV_ALGORITHM_EXPORT bool FitConeToPositions(const Vec3f *begin, const Vec3f *end, ConeParameters *x);

} // namespace shape_detection

#endif
