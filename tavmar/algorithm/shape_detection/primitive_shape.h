/*
 * Defines the interfaces through which the engine handles surfaces of different kinds without
 * knowing which one it holds. A constructor object turns samples or a stream into a
 * reference-counted shape, which can then be measured against points, refitted, optimised through
 * a residual functor and written out. To find connected patches, points map to (u, v) parameters,
 * parameters to grid cells and cells to labelled components. Each kind supplies its own mapping,
 * cell counts and seam behaviour through virtual functions, while the bitmap layer holds the
 * shared part. A visitor leads back to the concrete type where one is needed.
 */
#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_PRIMITIVE_SHAPE_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_PRIMITIVE_SHAPE_H

// The shape interfaces of the engine: PrimitiveShape (with BasePrimitiveShape and BitmapPrimitiveShape,
// which implements the parameter-bitmap operations for every kind), PrimitiveShapeConstructor,
// LevMarFunc and PrimitiveShapeVisitor. Kind numbers: plane 0, sphere 1, cylinder 2, cone 3, torus 4.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>

#include <tavmar/algorithm/export.h>
#include <tavmar/algorithm/shape_detection/basics.h>

namespace shape_detection {

// A position in a shape's own surface coordinates. Their meaning belongs to the kind; for the
// plane both are lengths along its two axes.
struct Vec2f {
    float u = 0.0f, v = 0.0f;
};

// Bounds of the (u, v) parameters that the last bitmap operation covered.
struct ParameterExtent {
    float minU = 0.0f, minV = 0.0f, maxU = 0.0f, maxV = 0.0f;
};

// One union-find record or one component: its (parent) label and its cell count.
struct ComponentRecord {
    int label = 0;
    std::size_t cellCount = 0;
};

// A corner of the cell grid; corner (u, v) is the lower-left corner of cell (u, v).
struct GridCorner {
    // A row of uCells cells has uCells + 1 corners, so corner values can reach uCells while cell
    // indices stop one lower.
    std::int64_t u = 0, v = 0;
};
using Outline = MiscLib::Vector<GridCorner>;

using IndexIterator = MiscLib::Vector<std::size_t>::const_iterator;

// A residual function for optimisation: Evaluate returns the value at x and EvaluateGradient fills
// the derivatives. The implementation fixes the lengths of x and gradient; the plane's uses three
// entries, the point's coordinates.
template <class T> struct LevMarFunc {
    virtual ~LevMarFunc() = default;
    virtual void EvaluateGradient(const T *x, T *gradient) const = 0;
    virtual T Evaluate(const T *x) const = 0;
};

// Forward declarations are enough for the visitor's references, and they avoid a cycle, because
// the headers of the concrete shapes include this one.
class PlanePrimitiveShape;
class SpherePrimitiveShape;
class CylinderPrimitiveShape;
class ConePrimitiveShape;
class TorusPrimitiveShape;

// Second half of a double dispatch: a shape's Accept calls the function for its own kind. The
// functions are pure, so a new one must be implemented by every concrete visitor.
class PrimitiveShapeVisitor {
public:
    virtual ~PrimitiveShapeVisitor() = default;
    virtual void VisitTorus(const TorusPrimitiveShape &shape) = 0;
    virtual void VisitCone(const ConePrimitiveShape &shape) = 0;
    virtual void VisitCylinder(const CylinderPrimitiveShape &shape) = 0;
    virtual void VisitSphere(const SpherePrimitiveShape &shape) = 0;
    virtual void VisitPlane(const PlanePrimitiveShape &shape) = 0;
};

// Shapes are reference counted, while the functions that create one hand back a raw pointer. The
// (u, v) functions work as a set, so an override of one must stay consistent with the others of
// the same kind.
class TAV_ALGORITHM_EXPORT PrimitiveShape : public MiscLib::RefCount {
public:
    // Must match the number of the constructor class for the same kind, since it also identifies
    // the kind in written data.
    virtual std::size_t KindId() const = 0;
    virtual unsigned MinimalSamples() const = 0;
    virtual PrimitiveShape *Copy() const = 0;
    virtual float SurfaceDistance(const Vec3f &p) const = 0;
    virtual float SignedSurfaceDistance(const Vec3f &p) const = 0;
    virtual float NormalAgreement(const Vec3f &p, const Vec3f &n) const = 0;
    // Delivers both measures in one call: result[0] is the distance and result[1] the normal
    // agreement, matching SurfaceDistance and NormalAgreement.
    virtual void DistanceAndAgreement(const Vec3f &p, const Vec3f &n, float result[2]) const = 0;
    virtual void ProjectOnto(const Vec3f &p, Vec3f *foot) const = 0;
    virtual void SurfaceNormal(const Vec3f &p, Vec3f *n) const = 0;
    virtual std::size_t LargestComponent(const PointCloud &points, float cellSize,
                                         MiscLib::Vector<std::size_t> *indices, bool close) = 0;
    virtual unsigned RandomAgreementTests(std::size_t tests, float maxDistance, float minNormalCosine,
                                          const PointCloud &points,
                                          const MiscLib::Vector<std::size_t> &indices) const = 0;
    virtual void KindName(std::string *out) const = 0;
    // begin and end delimit entries of an index list, and each entry names a point of the cloud.
    // The plane returns false for an empty range and then stays unchanged.
    virtual bool Refit(const PointCloud &points, float maxDistance, float minNormalCosine, IndexIterator begin,
                       IndexIterator end) = 0;
    // Leaves this shape alone and returns a new one, or null where the fit fails, so callers must
    // test the result.
    virtual PrimitiveShape *RefittedCopy(const PointCloud &points, float maxDistance, float minNormalCosine,
                                         IndexIterator begin, IndexIterator end) const = 0;
    // The caller owns the functor.
    virtual LevMarFunc<float> *NewResidualFunc() const = 0;
    virtual void ComponentOutlines(const PointCloud &points, float cellSize, std::size_t first, std::size_t last,
                                   std::deque<MiscLib::Vector<Outline>> *outlines) = 0;
    virtual void CellCentrePoints(const PointCloud &points, float cellSize, std::size_t first, std::size_t last,
                                  MiscLib::Vector<Point> *out) = 0;
    // The caller provides the buffer; ParameterCount says how many floats it must hold.
    virtual void ParameterValues(float *out) const = 0;
    virtual void WriteTo(std::ostream *out, bool raw) const = 0;
    // Size in bytes of raw output including the kind prefix, unlike the constructor's StoredSize,
    // which omits it: 29 against 28 for the plane.
    virtual std::size_t WrittenSize() const = 0;
    virtual std::size_t ParameterCount() const = 0;
    virtual void ScaleAndShift(float scale, const Vec3f &shift) = 0;
    virtual void Accept(PrimitiveShapeVisitor *visitor) const = 0;
    virtual void SimplerShapes(float maxDistance, MiscLib::Vector<MiscLib::RefCountPtr<PrimitiveShape>> *out) const = 0;
    virtual void AdjustParametrization(const PointCloud &points, std::size_t first, std::size_t last,
                                       float cellSize) = 0;
    // Maps a point to its (u, v) pair; PointAtParameters goes the other way and also yields the
    // normal there. The two must use the same origin and axes, or cells would be mapped back to
    // the wrong place on the surface.
    virtual void SurfaceParameters(const Vec3f &p, Vec2f *out) const = 0;
    virtual bool PointAtParameters(float u, float v, Vec3f *point, Vec3f *n) const = 0;
    // Reads a contiguous range of the cloud, whereas IndexedParameters picks points through an
    // index list.
    virtual void RangeParameters(const PointCloud &points, std::size_t first, std::size_t last,
                                 MiscLib::Vector<Vec2f> *out) const = 0;
    virtual void IndexedParameters(const PointCloud &points, IndexIterator first, IndexIterator last,
                                   MiscLib::Vector<Vec2f> *out) const = 0;
    virtual bool CellPoint(std::size_t i, std::size_t j, float cellSize, const ParameterExtent &extent,
                           std::size_t uCells, std::size_t vCells, Vec3f *point, Vec3f *n) const = 0;
    // Not const, and extent and params are passed as mutable references, so a kind may adjust its
    // parametrisation before fixing the grid size. The plane changes neither.
    virtual void CellCounts(float cellSize, ParameterExtent &extent, MiscLib::Vector<Vec2f> &params,
                            std::size_t *uCells, std::size_t *vCells) = 0;
    virtual void CellOfParameters(const Vec2f &param, float cellSize, const ParameterExtent &extent, std::size_t uCells,
                                  std::size_t vCells, int cell[2]) const = 0;
    virtual void ExtendBitmapAcrossSeam(const ParameterExtent &extent, float cellSize, std::size_t uCells,
                                        std::size_t vCells, MiscLib::Vector<char> *bitmap) const = 0;
    // Tells whether the grid's opposite edges meet on the surface in u and in v, in which case
    // cells on both edges are neighbours.
    virtual void SeamFlags(const ParameterExtent &extent, float cellSize, bool *uWraps, bool *vWraps) const = 0;
    virtual void JoinLabelsAcrossSeam(const ParameterExtent &extent, float cellSize, std::size_t uCells,
                                      std::size_t vCells, MiscLib::Vector<int> *labels,
                                      MiscLib::Vector<ComponentRecord> *components) const = 0;
};

class TAV_ALGORITHM_EXPORT BasePrimitiveShape : public PrimitiveShape {};

// Keeps the largest connected patch of a shape's points on its (u, v) parameter bitmap.
class TAV_ALGORITHM_EXPORT BitmapPrimitiveShape : public BasePrimitiveShape {
public:
    std::size_t LargestComponent(const PointCloud &points, float cellSize, MiscLib::Vector<std::size_t> *indices,
                                 bool close) override;
    void ComponentOutlines(const PointCloud &points, float cellSize, std::size_t first, std::size_t last,
                           std::deque<MiscLib::Vector<Outline>> *outlines) override;
    void CellCentrePoints(const PointCloud &points, float cellSize, std::size_t first, std::size_t last,
                          MiscLib::Vector<Point> *out) override;
    // Adds nothing to the list by default; a kind that can degenerate into a simpler one overrides
    // this.
    void SimplerShapes(float, MiscLib::Vector<MiscLib::RefCountPtr<PrimitiveShape>> *) const override {}
    void AdjustParametrization(const PointCloud &, std::size_t, std::size_t, float) override {}
    void CellOfParameters(const Vec2f &param, float cellSize, const ParameterExtent &extent, std::size_t uCells,
                          std::size_t vCells, int cell[2]) const override;
    // SurfaceParameters of each point, in order.
    void RangeParameters(const PointCloud &points, std::size_t first, std::size_t last,
                         MiscLib::Vector<Vec2f> *out) const override;
    void IndexedParameters(const PointCloud &points, IndexIterator first, IndexIterator last,
                           MiscLib::Vector<Vec2f> *out) const override;
    // PointAtParameters at the cell's centre.
    bool CellPoint(std::size_t i, std::size_t j, float cellSize, const ParameterExtent &extent, std::size_t uCells,
                   std::size_t vCells, Vec3f *point, Vec3f *n) const override;
    // Empty default for kinds without a seam. A kind whose SeamFlags can report wrapping needs its
    // own version of this and of JoinLabelsAcrossSeam, or patches would be split at the seam.
    void ExtendBitmapAcrossSeam(const ParameterExtent &, float, std::size_t, std::size_t,
                                MiscLib::Vector<char> *) const override {}
    void JoinLabelsAcrossSeam(const ParameterExtent &, float, std::size_t, std::size_t, MiscLib::Vector<int> *,
                              MiscLib::Vector<ComponentRecord> *) const override {}

    const ParameterExtent &Extent() const { return extent_; }

protected:
    // Kept in the shape so that derived kinds and callers of Extent can use it after a bitmap
    // operation. It starts as all zeros.
    ParameterExtent extent_;

private:
    // Working data of one bitmap pass. It is handed from function to function by pointer, so the
    // shape itself keeps only extent_.
    struct Bitmap {
        MiscLib::Vector<Vec2f> params;
        ParameterExtent extent;
        std::size_t uCells = 0, vCells = 0;
        MiscLib::Vector<char> cells;
        MiscLib::Vector<std::size_t> cellOf;
    };
    // Receives no points, so the bitmap's params must be filled before the call.
    void FillBitmap(float cellSize, Bitmap *bitmap);
    // Labels and components of the (closed) bitmap of the indexed points; the number of component
    // records, 0 when there is at most one.
    std::size_t Components(const PointCloud &points, float cellSize, const MiscLib::Vector<std::size_t> &indices,
                           bool close, Bitmap *bitmap, MiscLib::Vector<int> *labels,
                           MiscLib::Vector<ComponentRecord> *components);
};

// Factory for one kind. A null result means the samples do not define a shape, which is an
// ordinary outcome that callers must handle.
class TAV_ALGORITHM_EXPORT PrimitiveShapeConstructor : public MiscLib::RefCount {
public:
    virtual std::size_t KindId() const = 0;
    // The number n of points per candidate; FromSamples then expects 2n entries, so the plane's 3
    // means a list of 6.
    virtual unsigned SamplesNeeded() const = 0;
    // samples: n positions followed by their n normals. A new shape (one reference) or null.
    virtual PrimitiveShape *FromSamples(const MiscLib::Vector<Vec3f> &samples) const = 0;
    // Takes positions and normals as separate lists, in contrast to the single joined list of
    // FromSamples.
    virtual PrimitiveShape *FromPointsAndNormals(const MiscLib::Vector<Vec3f> &positions,
                                                 const MiscLib::Vector<Vec3f> &normals) const = 0;
    // Reads the parameters only; the caller has already consumed the kind and chosen this
    // constructor by it. raw must match the mode used for writing.
    virtual PrimitiveShape *ReadShape(std::istream *in, bool raw) const = 0;
    virtual std::size_t StoredSize() const = 0;
};

// ceil(range / cellSize) as a count; 0 for a negative or NaN quotient, at most 2^30.
inline std::size_t CeilCells(float range, float cellSize) {
    // A range of 1.0 with cells of 0.3 gives about 3.33 and so 4 cells. A zero cell size gives
    // infinity for a positive range, which the cap handles, and NaN for a zero range, which
    // becomes 0.
    const double q = std::ceil(static_cast<double>(range) / cellSize);
    // Written as a negated comparison because every comparison with NaN is false; q < 0.0 would
    // let NaN through to the cast.
    if (!(q >= 0.0))
        return 0;
    // The cap comes before the conversion, as converting a double too large for the integer type
    // is undefined.
    return q > 1073741824.0 ? std::size_t(1073741824) : static_cast<std::size_t>(q);
}
// The same with floor.
inline std::size_t FloorCells(float range, float cellSize) {
    // Suited to finding the cell a value falls in: 0.7 with cells of 0.25 gives 2.8 and so index
    // 2, where CeilCells gives 3.
    const double q = std::floor(static_cast<double>(range) / cellSize);
    if (!(q >= 0.0))
        return 0;
    return q > 1073741824.0 ? std::size_t(1073741824) : static_cast<std::size_t>(q);
}

// Writes floats raw (4-byte images) or as text, each followed by " ".
TAV_ALGORITHM_EXPORT void WriteFloats(std::ostream *out, bool raw, const float *values, std::size_t count);
// Counterpart of WriteFloats; raw and count must agree with the writing call, because the values
// carry no tag of their own.
TAV_ALGORITHM_EXPORT void ReadFloats(std::istream *in, bool raw, float *values, std::size_t count);

} // namespace shape_detection

#endif
