#ifndef TAVMAR_CORE_SURFACE_MESH_BUILDER_H
#define TAVMAR_CORE_SURFACE_MESH_BUILDER_H

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tavmar/core/export.h>
#include <tavmar/core/surface_mesh.h>

namespace tq {

// Builds a valid SurfaceMesh from polygon soup. Faces that cannot be faces (fewer than three
// corners, repeated corners, unknown vertices) are dropped and counted; where a face would make an
// edge non-manifold or could not be linked into a vertex's fans, the corner is replaced by a copy
// of its vertex; after the last face, vertices shared by several fans are split and unused
// vertices removed. Copies are marked in the vertex property "v:locked". Vertex indices passed to
// add_face are the input vertices, in the order add_vertex returned them.
//
// Use: begin_surface(), add_vertex() for every vertex, add_face() for every face,
// end_surface(). The mesh must be new and empty and outlive the builder. One thread.
class TAV_CORE_EXPORT SurfaceMeshBuilder {
public:
    using Vertex = SurfaceMesh::Vertex;
    using Halfedge = SurfaceMesh::Halfedge;
    using Face = SurfaceMesh::Face;
    using VertexLists = std::unordered_map<Vertex, std::vector<Vertex>, SurfaceMesh::BaseHandle::Hash>;

    explicit SurfaceMeshBuilder(SurfaceMesh *mesh);
    // Logs an error when begin_surface() was not followed by end_surface().
    ~SurfaceMeshBuilder();
    SurfaceMeshBuilder(const SurfaceMeshBuilder &) = delete;
    SurfaceMeshBuilder &operator=(const SurfaceMeshBuilder &) = delete;

    void begin_surface();
    // Refused (error logged, invalid vertex, nothing added) outside begin_surface()..end_surface().
    Vertex add_vertex(const Vec<3, float> &p);
    // Invalid face when the face was dropped.
    Face add_face(const std::vector<Vertex> &vertices);
    Face add_triangle(Vertex v1, Vertex v2, Vertex v3);
    Face add_quad(Vertex v1, Vertex v2, Vertex v3, Vertex v4);
    // Repairs the rest and, when log_issues is true, logs what was repaired as one warning.
    void end_surface(bool log_issues = true);

private:
    bool vertices_valid(const std::vector<Vertex> &vertices);
    Vertex get(Vertex v);
    Vertex copy_vertex(Vertex v);
    void start_recording_corner_edges();
    std::size_t resolve_non_manifold_vertices(SurfaceMesh *mesh);
    std::size_t resolve_non_manifold_vertex(Halfedge h, SurfaceMesh *mesh, VertexLists &new_vertices);

    SurfaceMesh *mesh_;
    std::size_t faces_with_less_than_three_vertices_ = 0;
    std::size_t faces_with_duplicate_vertices_ = 0;
    std::size_t faces_with_out_of_range_vertices_ = 0;
    std::size_t faces_with_unknown_topology_ = 0;
    VertexLists copied_vertices_for_linking_;
    VertexLists copied_vertices_;
    std::vector<Vertex> face_vertices_;
    SurfaceMesh::VertexProperty<Vertex> original_vertex_;
    // The directed edges (input vertex to the input vertex that follows it) of every added face corner;
    // the successor lists of each vertex, counted at end_surface(). While no vertex has been copied the
    // mesh holds exactly these edges, each once, so they are only recorded from the first copy on.
    std::vector<std::pair<int, int>> corner_edges_;
    bool recording_corner_edges_ = false;
    bool adding_faces_ = false;

    // Scratch of add_face and its forms, reused between faces.
    std::vector<Vertex> input_vertices_;
    std::vector<Halfedge> face_halfedges_;
    std::vector<int> sorted_indices_;
};

} // namespace tq

#endif
