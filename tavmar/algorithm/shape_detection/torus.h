#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_TORUS_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_TORUS_H

// The torus geometry of the engine: unit axis, centre, minor (tube) and major radius. A spindle torus
// (minor > major) measures points beyond its spindle angle to a spindle reference point.

#include <iosfwd>

#include <tavmar/algorithm/shape_detection/primitive_shape.h>

namespace shape_detection {

class TAV_ALGORITHM_EXPORT Torus {
public:
    Torus() = default;

    // The axis as a line meeting the normal lines of the first four samples (two candidate roots, the one
    // whose circle through the first three projected positions fits the others best); false for fewer
    // than four samples, no real root, degenerate samples, no circle for either root, or a major radius
    // that is not positive.
    bool InitFromSamples(const MiscLib::Vector<Vec3f> &samples);
    // False (torus unchanged) for an empty range, when no step was accepted or when the major radius
    // would not stay positive.
    bool RefitToIndexedPoints(const PointCloud &points, IndexIterator begin, IndexIterator end);

    float Distance(const Vec3f &p) const;
    float SignedDistance(const Vec3f &p) const;
    void Normal(const Vec3f &p, Vec3f *normal) const;
    float DistanceAndNormal(const Vec3f &p, Vec3f *normal) const;
    void Project(const Vec3f &p, Vec3f *foot) const;
    void ScaleAndShift(float scale, const Vec3f &shift);
    void Write(std::ostream *out, bool raw) const;
    bool Read(std::istream *in, bool raw);

    const Vec3f &AxisDirection() const { return axis_; }
    const Vec3f &Center() const { return center_; }
    float MinorRadius() const { return minorRadius_; }
    float MajorRadius() const { return majorRadius_; }
    bool IsSpindle() const { return isSpindle_; }
    float SpindleAngle() const { return spindleAngle_; }
    float SpindleHeight() const { return spindleHeight_; }
    void Set(const Vec3f &axis, const Vec3f &center, float minorRadius, float majorRadius);

private:
    struct Local {
        float h, rho, x, phi, length;
        Vec3f radial;
    };
    Local LocalCoordinates(const Vec3f &p) const;
    void ComputeSpindleData();

    Vec3f axis_;
    Vec3f center_;
    float minorRadius_ = 0.0f;
    float majorRadius_ = 0.0f;
    bool isSpindle_ = false;
    float spindleAngle_ = 3.1415927f;
    float spindleHeight_ = 0.0f;
};

} // namespace shape_detection

#endif
