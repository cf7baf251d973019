#ifndef TAVMAR_ALGORITHM_DELAUNAY2D_H
#define TAVMAR_ALGORITHM_DELAUNAY2D_H

#include <tavmar/algorithm/delaunay.h>
#include <tavmar/algorithm/export.h>

namespace tq {

namespace internal {
struct TriangulateIO2;
}

// 2D Delaunay triangulation of points in the plane (exact predicates). Triangles are counter-clockwise
// and hold 0-based input indices; of coincident input points only the lowest index is in a triangle,
// the others have vertex-to-cell -1 and no neighbours. Fewer than 3 distinct points, or only collinear
// points, give no triangle; so does a non-finite coordinate (logged as an error).
class TAV_ALGORITHM_EXPORT Delaunay2 : public Delaunay {
public:
    Delaunay2();
    ~Delaunay2() override;

    // Triangulates n points packed as x0, y0, x1, y1, ...; the array must outlive every query on this
    // object. May be called again; the new triangulation replaces the old one.
    void set_vertices(unsigned int n, const float *xy) override;

    unsigned int nearest_vertex(const float *p) const override { return Delaunay::nearest_vertex(p); }

private:
    internal::TriangulateIO2 *out_; // owns the cell arrays the base points into
    internal::TriangulateIO2 *in_;  // stays empty: the triangulator reads the caller's floats in place
};

} // namespace tq

#endif
