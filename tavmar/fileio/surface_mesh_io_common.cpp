#include <tavmar/fileio/surface_mesh_io_common.h>

#include <charconv>
#include <ostream>

namespace tq {
namespace io {
namespace internal {

LiveMesh::LiveMesh(const SurfaceMesh *mesh) : mesh_(mesh) {
    if (mesh && mesh->has_garbage()) {
        copy_ = std::make_unique<SurfaceMesh>();
        *copy_ = *mesh;
        copy_->collect_garbage();
        mesh_ = copy_.get();
    }
}

void write_number(std::ostream &out, double value, int precision) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, precision);
    out.write(text, result.ptr - text);
}

void to_vertices(const std::vector<int> &indices, int vertex_count, std::vector<SurfaceMesh::Vertex> &vertices) {
    vertices.clear();
    for (const int index : indices)
        vertices.push_back(SurfaceMesh::Vertex(index >= 0 && index < vertex_count ? index : -1));
}

SurfaceMesh::Halfedge first_corner_halfedge(const SurfaceMesh *mesh, SurfaceMesh::Face f,
                                            const std::vector<SurfaceMesh::Vertex> &input) {
    // The face's corners are the builder's corner list in cyclic order; a corner that is not a
    // copy is the input vertex itself, which fixes the rotation.
    const std::size_t n = input.size();
    const SurfaceMesh::Halfedge start = mesh->face_halfedge(f);
    SurfaceMesh::Halfedge h = start;
    std::size_t position = 0;
    do {
        const SurfaceMesh::Vertex target = mesh->target(h);
        for (std::size_t k = 0; k < n; ++k) {
            if (input[k] != target)
                continue;
            // corner k sits at `position`: step back k halfedges to corner 0
            SurfaceMesh::Halfedge first = h;
            for (std::size_t i = 0; i < k; ++i)
                first = mesh->prev(first);
            return first;
        }
        h = mesh->next(h);
        ++position;
    } while (h != start && position <= n);
    return SurfaceMesh::Halfedge();
}

} // namespace internal
} // namespace io
} // namespace tq
