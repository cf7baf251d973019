#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_CYLINDER_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_CYLINDER_H

// The cylinder geometry of the engine: unit axis direction, the axis point nearest the origin, radius and
// an angular frame about the axis.

#include <iosfwd>

#include <tavmar/algorithm/shape_detection/primitive_shape.h>

namespace shape_detection {

// axis position (3), axis direction (3), radius.
struct CylinderParameters {
    float v[7];
};

class TAV_ALGORITHM_EXPORT Cylinder {
public:
    Cylinder() = default;

    // From the first two oriented samples (normals from the middle of the list); false for fewer than 4
    // entries, nearly parallel normals, a second normal without part across the axis, or a radius > 1e6.
    bool InitFromTwoSamples(const MiscLib::Vector<Vec3f> &samples);
    // Axis from the normals' second moments, centre and radius averaged over all sample pairs.
    bool InitFromManySamples(const MiscLib::Vector<Vec3f> &samples);
    // Least-squares refit of the positions; false (cylinder unchanged) when no step was accepted.
    bool RefitToIndexedPoints(const PointCloud &points, IndexIterator begin, IndexIterator end);
    bool RefitToPositions(const Vec3f *begin, const Vec3f *end);

    float SignedDistance(const Vec3f &p) const;
    float Distance(const Vec3f &p) const { return std::abs(SignedDistance(p)); }
    float DistanceAndNormal(const Vec3f &p, Vec3f *normal) const;
    // Writes the radial unit (zero on the axis); returns the distance from the axis.
    float Normal(const Vec3f &p, Vec3f *normal) const;
    void Project(const Vec3f &p, Vec3f *foot) const;
    // u = axial coordinate, angle in [0, 2 pi) from frameX toward frameY.
    void Parameters(const Vec3f &p, float *u, float *angle) const;
    void RotateFrame(float angle);
    void ScaleAndShift(float scale, const Vec3f &shift);
    void ParameterValues(float *out) const;
    void Write(std::ostream *out, bool raw) const;
    bool Read(std::istream *in, bool raw);

    float Radius() const { return radius_; }
    const Vec3f &AxisDirection() const { return axis_; }
    const Vec3f &AxisPosition() const { return position_; }
    const Vec3f &FrameX() const { return frameX_; }
    float AngularRotation() const { return angularRotation_; }
    CylinderParameters Parameters() const;
    void Assign(const CylinderParameters &x);

private:
    void MakeFrameFromAxis();

    Vec3f axis_;
    Vec3f position_;
    float radius_ = 0.0f;
    Vec3f frameX_, frameY_;
    float angularRotation_ = 0.0f;
};

TAV_ALGORITHM_EXPORT void NormalizeCylinderParameters(CylinderParameters *x);
TAV_ALGORITHM_EXPORT bool FitCylinderToIndexedPoints(const PointCloud &points, IndexIterator begin, IndexIterator end,
                                                     CylinderParameters *x);
TAV_ALGORITHM_EXPORT bool FitCylinderToPositions(const Vec3f *begin, const Vec3f *end, CylinderParameters *x);

} // namespace shape_detection

#endif
