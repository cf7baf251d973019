#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_SPHERE_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_SPHERE_H

// The sphere geometry of the engine and its sinusoidal (u, v) parametrisation with a rotatable pole and
// seam.

#include <iosfwd>

#include <tavmar/algorithm/shape_detection/primitive_shape.h>

namespace shape_detection {

class TAV_ALGORITHM_EXPORT Sphere {
public:
    Sphere() = default;
    Sphere(const Vec3f &center, float radius) : center_(center), radius_(radius) {}

    // Centre halfway between the closest points of the two normal lines; false when the lines are nearly
    // parallel, a sample's distance differs from the radius by more than 10 % or the lines pass farther
    // apart than 0.1 radius.
    bool InitFromTwoSamples(const Vec3f &p1, const Vec3f &p2, const Vec3f &n1, const Vec3f &n2);
    // Centre averaged over all sample pairs, radius the mean distance; false for 3 entries or fewer or
    // when every pair of normal lines is nearly parallel.
    bool InitFromManySamples(const MiscLib::Vector<Vec3f> &samples);
    bool RefitToIndexedPoints(const PointCloud &points, IndexIterator begin, IndexIterator end);

    float SignedDistance(const Vec3f &p) const { return Length(p - center_) - radius_; }
    float Distance(const Vec3f &p) const { return std::abs(SignedDistance(p)); }
    float DistanceAndNormal(const Vec3f &p, Vec3f *normal) const;
    float Normal(const Vec3f &p, Vec3f *normal) const;
    void Project(const Vec3f &p, Vec3f *foot) const;
    void ScaleAndShift(float scale, const Vec3f &shift);
    void Write(std::ostream *out, bool raw) const;
    bool Read(std::istream *in, bool raw);

    const Vec3f &Center() const { return center_; }
    float Radius() const { return radius_; }

private:
    Vec3f center_;
    float radius_ = 0.0f;
};

// Least squares over (centre, radius) from the given sphere; the sphere is unchanged when no step was
// accepted.
TAV_ALGORITHM_EXPORT bool FitSphereToPositions(const Vec3f *begin, const Vec3f *end, Sphere *sphere);

class TAV_ALGORITHM_EXPORT SphereParametrization {
public:
    explicit SphereParametrization(const Sphere *sphere) { Reset(sphere); }
    void Reset(const Sphere *sphere);
    void SetPole(const Vec3f &pole);
    void RotateFrame(float angle);
    // u = r theta (polar angle from the pole), v = r sin(theta) phi (longitude in (-pi, pi]).
    void Parameters(const Vec3f &p, Vec2f *out) const;
    bool PointAtParameters(float u, float v, Vec3f *point, Vec3f *normal) const;
    // Turns the pole toward the points' polar band and the seam into their widest longitude gap.
    void Adjust(const PointCloud &points, std::size_t first, std::size_t last, float t);
    void JoinLabelsAcrossSeam(const ParameterExtent &extent, float cellSize, std::size_t uCells, std::size_t vCells,
                              MiscLib::Vector<int> *labels, MiscLib::Vector<ComponentRecord> *components) const;
    void Write(std::ostream *out, bool raw) const;
    bool Read(std::istream *in, bool raw);

    const Vec3f &Pole() const { return pole_; }
    const Vec3f &FrameX() const { return frameX_; }

private:
    float PolarCosine(const Vec3f &q, float rho) const;

    const Sphere *sphere_ = nullptr;
    Vec3f frameX_, frameY_, pole_;
};

} // namespace shape_detection

#endif
