#ifndef TAVMAR_ALGORITHM_SURFACE_MESH_GEOMETRY_H
#define TAVMAR_ALGORITHM_SURFACE_MESH_GEOMETRY_H

#include <tavmar/algorithm/export.h>
#include <tavmar/basic/vec.h>
#include <tavmar/core/surface_mesh.h>

namespace tq {
namespace geom {

// Measures of a SurfaceMesh, read from its connectivity and "v:point"; lengths in the mesh's units.
// For a face, A, B and C are the targets of its halfedge and of the next two (the first three corners).
// The halfedges around a vertex are visited from out_halfedge(v) by h -> opposite(prev(h)). Loops over
// faces and vertices skip deleted elements. Shared numeric guards: cotangents clamped to [-19.1, 19.1],
// cosines to [-0.9986, 0.9986] before acos, areas compared with the smallest normal double before dividing.
// None of these functions changes the mesh except dual(); any thread, one mesh per thread.

// Discrete curvatures of a vertex; all 0 when not computed.
struct VertexCurvature {
    float mean = 0.0f;
    float gauss = 0.0f;
    float max = 0.0f;
    float min = 0.0f;
};

// Half of |(B - A) x (C - A)|; for a polygon the triangle of its first three corners.
TAV_ALGORITHM_EXPORT float triangle_area(const SurfaceMesh *mesh, SurfaceMesh::Face f);

// Sum of triangle_area over the faces.
TAV_ALGORITHM_EXPORT float surface_area(const SurfaceMesh *mesh);

// Enclosed volume of a triangle mesh (absolute sum of the signed tetrahedra from the origin), whatever the
// orientation; 0 and an error log for a mesh with a non-triangle face.
TAV_ALGORITHM_EXPORT float volume(const SurfaceMesh &mesh);

// Mean of the corner positions of f.
TAV_ALGORITHM_EXPORT Vec<3, float> centroid(const SurfaceMesh *mesh, SurfaceMesh::Face f);

// Area-weighted mean of the face centroids. When the faces have no area (or there are none) the mean of the
// vertex positions; (0, 0, 0) for a mesh without vertices.
TAV_ALGORITHM_EXPORT Vec<3, float> centroid(const SurfaceMesh *mesh);

// cot(alpha) + cot(beta) of the angles opposite e (no factor 1/2); a border side or a degenerate corner
// adds nothing.
TAV_ALGORITHM_EXPORT double cotan_weight(const SurfaceMesh *mesh, SurfaceMesh::Edge e);

// Mixed Voronoi area of v (Meyer et al. 2003): circumcentric pieces of non-obtuse triangles, half the area of
// a triangle obtuse at v, a quarter of one obtuse elsewhere; degenerate faces add nothing; 0 when isolated.
TAV_ALGORITHM_EXPORT double voronoi_area(const SurfaceMesh *mesh, SurfaceMesh::Vertex v);

// Sum over the faces of v of |(Q - P) x (R - P)| / 3, that is two thirds of the incident area.
TAV_ALGORITHM_EXPORT double voronoi_area_barycentric(const SurfaceMesh *mesh, SurfaceMesh::Vertex v);

// Cotangent Laplace-Beltrami vector of v, (sum w (p_u - p_v)) / (2 voronoi_area). (0, 0, 0) for an isolated
// vertex and for one of zero Voronoi area.
TAV_ALGORITHM_EXPORT Vec<3, float> laplace(const SurfaceMesh *mesh, SurfaceMesh::Vertex v);

// Sum of the angles at v in its faces, radians; 0 for a border or isolated vertex.
TAV_ALGORITHM_EXPORT double angle_sum(const SurfaceMesh *mesh, SurfaceMesh::Vertex v);

// mean = |laplace| / 2, gauss = angle deficit / Voronoi area, max and min from them; all 0 for a vertex of
// zero Voronoi area. A border vertex has angle sum 0 and so gets gauss = 2 pi / area.
TAV_ALGORITHM_EXPORT VertexCurvature vertex_curvature(const SurfaceMesh *mesh, SurfaceMesh::Vertex v);

// Replaces the mesh by its dual: one vertex per face at the face's centroid, one face per vertex with at
// least three faces around it. Only connectivity, positions and deleted flags remain; every other property
// is removed.
TAV_ALGORITHM_EXPORT void dual(SurfaceMesh *mesh);

// Distance from p to the segment A-B; the closest point goes to nearest. A segment of zero length is its
// first end.
TAV_ALGORITHM_EXPORT float dist_point_line_segment(const Vec<3, float> &p, const Vec<3, float> &A,
                                                   const Vec<3, float> &B, Vec<3, float> &nearest);

// Distance from p to the triangle ABC; the closest point goes to nearest. A degenerate triangle is measured
// by its edges A-B, B-C, C-A (the first of equal distances wins).
TAV_ALGORITHM_EXPORT float dist_point_triangle(const Vec<3, float> &p, const Vec<3, float> &A, const Vec<3, float> &B,
                                               const Vec<3, float> &C, Vec<3, float> &nearest);

} // namespace geom
} // namespace tq

#endif
