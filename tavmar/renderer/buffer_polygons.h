#ifndef TAVMAR_RENDERER_BUFFER_POLYGONS_H
#define TAVMAR_RENDERER_BUFFER_POLYGONS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <tavmar/algorithm/tessellator.h>
#include <tavmar/core/types.h>
#include <tavmar/renderer/export.h>

namespace tq {

namespace buffer {

namespace internal {

// Triangulates polygon faces into one shared vertex list with the result of a tq::Tessellator fed the same
// faces in the same order: the same vertices in the same order, the same triangles. Faces of up to 100
// corners whose fan from the first corner turns one way (convex faces, planar or not) are split into that
// fan directly, as GLU itself does with such a contour; every other face goes through a tessellator. A
// vertex is a list of values (position, normal, then the upload's attribute); corners with equal values
// share one vertex, the values compared, not only their hashes. One thread at a time.
class TAV_RENDERER_EXPORT PolygonTriangulator {
public:
    // values_per_vertex: at least 3 (the position first). Only the odd and non-zero rules are in use.
    PolygonTriangulator(unsigned int values_per_vertex, Tessellator::WindingRule rule);
    ~PolygonTriangulator();

    PolygonTriangulator(const PolygonTriangulator &) = delete;
    PolygonTriangulator &operator=(const PolygonTriangulator &) = delete;

    void begin_face();
    // One corner: values_per_vertex values; `index` is the caller's vertex index.
    void add_corner(const double *values, int index);
    // Triangulates the face in the plane across `normal` (zero: GLU finds one); returns its triangle count.
    std::size_t end_face(const Vec3f &normal);

    std::size_t vertex_count() const { return indices_.size(); }
    const double *vertex(std::size_t id) const { return &values_[id * stride_]; }
    // The caller's index of a vertex; -1 for a vertex made where outlines cross.
    int vertex_index(std::size_t id) const { return indices_[id]; }
    // Three vertex ids per triangle, in the order made.
    const std::vector<unsigned int> &triangles() const { return triangles_; }
    unsigned int values_per_vertex() const { return stride_; }

    // Forgets vertices and triangles.
    void clear();

private:
    // The id of the vertex with these values, made when there is none.
    unsigned int find_or_create(const double *values, int index);
    void grow_table();
    // +1 or -1 when every triangle of the fan from the first corner turns that way about `normal` (or is
    // degenerate), 0 when all are degenerate, 2 when they disagree.
    int fan_orientation(const Vec3f &normal) const;
    std::size_t add_fan(int orientation);
    std::size_t add_tessellated(const Vec3f &normal);

    unsigned int stride_;
    Tessellator::WindingRule rule_;
    std::vector<double> values_;       // stride_ values per vertex
    std::vector<int> indices_;         // per vertex
    std::vector<std::size_t> hashes_;  // per vertex
    std::vector<std::uint32_t> table_; // open addressing: vertex id + 1, 0 when free
    std::vector<unsigned int> triangles_;
    std::vector<double> face_values_;
    std::vector<int> face_indices_;
    std::vector<unsigned int> face_ids_;
    std::unique_ptr<Tessellator> tessellator_; // made for the first face that needs it
};

} // namespace internal

} // namespace buffer

} // namespace tq

#endif
