#ifndef TAVMAR_RENDERER_BUFFER_ASSEMBLY_H
#define TAVMAR_RENDERER_BUFFER_ASSEMBLY_H

// The assembly half of the uploads: the arrays each drawable of a model gets, computed from the model and
// the drawable's colouring state, without OpenGL. tq::buffer::update hands the result over (buffer.h).
//
// Each function returns false when nothing is to be uploaded (the drawable keeps its buffers): a model
// without points (warning "Model has no valid geometry"), a colouring location the drawable cannot serve
// ("Should not happen" and the property name), a drawable that is not standard for its model. When the
// colouring names a property the model lacks (or holds with another value type), the function logs a
// warning ending "(use uniform coloring)", switches the state's method to UNIFORM_COLOR (location and name
// kept) and assembles the uniform colouring instead.
//
// Whole-array uploads borrow the model's arrays ("v:point", "v:normal", colour and texture-coordinate
// properties): the models must not change until the arrays are handed over. Triangle uploads write the
// vertex normals "v:normal" and, for surface meshes, the face ranges "f:triangle_range" into the model.
// One thread at a time per model.

#include <string>

#include <tavmar/renderer/buffer_arrays.h>
#include <tavmar/renderer/drawable.h>
#include <tavmar/renderer/export.h>
#include <tavmar/renderer/state.h>

namespace tq {

class Graph;
class Model;
class PointCloud;
class PolyMesh;
class SurfaceMesh;

namespace buffer {

namespace internal {

// The dispatch of every drawable that has no update function of its own, by model class and drawable type
// and, for "locks", "borders" and "faces:border", by the drawable's name. A lines or triangles drawable of
// a point cloud and a triangles drawable of a graph are not standard: each kind warns once per process.
TAV_RENDERER_EXPORT bool drawable_arrays(Model *model, State &state, Drawable::Type type, const std::string &name,
                                         Arrays &out);

// Points: the whole position array (deleted vertices included), "v:normal" when the model has it, and the
// colouring's per-vertex colours or texture coordinates; whatever the property location, a points drawable
// colours by vertices. The element buffer is left to the drawable.
TAV_RENDERER_EXPORT bool points_arrays(PointCloud &cloud, State &state, Arrays &out);
TAV_RENDERER_EXPORT bool points_arrays(Graph &graph, State &state, Arrays &out);
TAV_RENDERER_EXPORT bool points_arrays(SurfaceMesh &mesh, State &state, Arrays &out);
TAV_RENDERER_EXPORT bool points_arrays(PolyMesh &mesh, State &state, Arrays &out);

// Lines: uniform colour and scalar fields on vertices send the whole position array with an index pair per
// edge; colours, texture coordinates and scalar fields on edges send two positions per edge (a segment
// list, no indices). Edges are visited in index order: graphs and surface meshes skip deleted edges, a
// surface-mesh edge e runs from the target of halfedge 2e to that of 2e+1.
TAV_RENDERER_EXPORT bool lines_arrays(Graph &graph, State &state, Arrays &out);
TAV_RENDERER_EXPORT bool lines_arrays(SurfaceMesh &mesh, State &state, Arrays &out);
TAV_RENDERER_EXPORT bool lines_arrays(PolyMesh &mesh, State &state, Arrays &out);

// The edges with a border halfedge, as a segment list (the "borders" drawable).
TAV_RENDERER_EXPORT bool border_arrays(SurfaceMesh &mesh, Arrays &out);
// The live vertices flagged in the bool property "v:locked", with their normals when the mesh has them (the
// "locks" drawable); false without "v:locked".
TAV_RENDERER_EXPORT bool locked_vertex_arrays(SurfaceMesh &mesh, Arrays &out);

// Triangles of all live faces of a surface mesh, or of the border (or interior) faces of a polyhedral mesh.
TAV_RENDERER_EXPORT bool triangle_arrays(SurfaceMesh &mesh, State &state, Arrays &out);
TAV_RENDERER_EXPORT bool triangle_arrays(PolyMesh &mesh, State &state, bool border, Arrays &out);

// A segment per element from its base point along its vector of the 3-float property `field`, scaled by the
// model's size and `scale`. Errors (missing field, a location other than VERTEX, FACE or EDGE) are logged
// and give false.
TAV_RENDERER_EXPORT bool vector_field_arrays(PointCloud &cloud, const std::string &field, float scale, Arrays &out);
TAV_RENDERER_EXPORT bool vector_field_arrays(SurfaceMesh &mesh, const std::string &field, State::Location location,
                                             float scale, Arrays &out);
TAV_RENDERER_EXPORT bool vector_field_arrays(PolyMesh &mesh, const std::string &field, State::Location location,
                                             float scale, Arrays &out);

} // namespace internal

} // namespace buffer

} // namespace tq

#endif
