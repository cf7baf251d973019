#ifndef TAVMAR_CORE_SURFACE_MESH_BINARY_H
#define TAVMAR_CORE_SURFACE_MESH_BINARY_H

#include <string>
#include <vector>

#include <tavmar/core/export.h>
#include <tavmar/core/surface_mesh.h>

namespace tq {
namespace internal {

// The binary surface-mesh file: int32 counts nv, ne, nf; nv out halfedges; 2 ne halfedge records
// (face, vertex, next, prev); nf face halfedges; nv positions (3 float32); a colour flag byte and,
// when it is not 0, nv colours (3 float32). Little-endian, no header or padding.
struct SurfaceMeshBinary {
    std::vector<SurfaceMesh::VertexConnectivity> vertices;
    std::vector<SurfaceMesh::HalfedgeConnectivity> halfedges;
    std::vector<SurfaceMesh::FaceConnectivity> faces;
    std::vector<Vec<3, float>> points;
    bool has_colors = false;
    std::vector<Vec<3, float>> colors;
};

enum class BinaryStatus { ok, cannot_open, malformed, write_failed };

// Reads and checks a whole file: counts against the file's length (nothing is allocated beyond
// what the file holds), every index against its range, next/prev as inverse links, one face per
// loop and a consistent source for every halfedge, so that every walk over the result ends. On
// `malformed` or `write_failed`, `error` names the cause; the caller logs it.
TAV_CORE_EXPORT BinaryStatus read_surface_mesh_binary(const std::string &file_name, SurfaceMeshBinary &data,
                                                      std::string &error);

// Sizes the mesh's element containers to the file's counts (other properties keep their first
// entries) and moves the arrays into "v:connectivity", "h:connectivity", "f:connectivity",
// "v:point" and, when present, "v:color", adding missing ones. False when one of these names is
// taken by another value type.
TAV_CORE_EXPORT bool install_surface_mesh_binary(SurfaceMeshBinary &data, SurfaceMesh &mesh);

// Writes the live elements; a mesh with garbage is written as its garbage-collected copy. With an
// `offset`, each position is written as position + offset, computed in double and rounded to float. The
// target is replaced only when every byte was written.
TAV_CORE_EXPORT BinaryStatus write_surface_mesh_binary(const std::string &file_name, const SurfaceMesh &mesh,
                                                       std::string &error, const Vec3d *offset = nullptr);

} // namespace internal
} // namespace tq

#endif
