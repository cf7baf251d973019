#ifndef TAVMAR_FILEIO_SURFACE_MESH_IO_COMMON_H
#define TAVMAR_FILEIO_SURFACE_MESH_IO_COMMON_H

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <tavmar/basic/vec.h>
#include <tavmar/core/surface_mesh.h>

// Helpers shared by the surface-mesh readers and writers; not part of the library's interface.
namespace tq {
namespace io {
namespace internal {

// The mesh a writer walks: the mesh itself, or a garbage-collected copy when it holds deleted
// elements, so that written indices always match the written vertex order.
class LiveMesh {
public:
    explicit LiveMesh(const SurfaceMesh *mesh);
    const SurfaceMesh &operator*() const { return *mesh_; }
    const SurfaceMesh *operator->() const { return mesh_; }

    LiveMesh(const LiveMesh &) = delete;
    LiveMesh &operator=(const LiveMesh &) = delete;

private:
    std::unique_ptr<SurfaceMesh> copy_;
    const SurfaceMesh *mesh_;
};

// Writes `value` as a stream in the classic locale with that precision in its default notation
// would (printf's "%.*g"), but without the stream's per-number cost.
void write_number(std::ostream &out, double value, int precision);

// Vertex handles for zero-based indices read from a file that added `vertex_count` vertices; an
// index outside [0, vertex_count) becomes the invalid vertex, which the builder refuses.
void to_vertices(const std::vector<int> &indices, int vertex_count, std::vector<SurfaceMesh::Vertex> &vertices);

// The halfedge of face `f` pointing to the corner the builder used for `input[0]`, found through
// any corner the builder did not replace by a copy. Invalid when every corner was copied.
SurfaceMesh::Halfedge first_corner_halfedge(const SurfaceMesh *mesh, SurfaceMesh::Face f,
                                            const std::vector<SurfaceMesh::Vertex> &input);

} // namespace internal
} // namespace io
} // namespace tq

#endif
