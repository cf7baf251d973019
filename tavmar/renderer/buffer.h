#ifndef TAVMAR_RENDERER_BUFFER_H
#define TAVMAR_RENDERER_BUFFER_H

// Filling a drawable's GPU buffers from its model. Each update assembles plain arrays from the model and
// the drawable's colouring state (buffer_assembly.h) and hands them to the drawable (buffer_arrays.h);
// what goes wrong is logged, nothing is returned or thrown. GL thread only, with the drawable's context
// current; the model and the drawable must not be null.

#include <string>

#include <tavmar/renderer/export.h>
#include <tavmar/renderer/state.h>

namespace tq {

class Drawable;
class Graph;
class LinesDrawable;
class Model;
class PointCloud;
class PointsDrawable;
class PolyMesh;
class SurfaceMesh;
class TrianglesDrawable;

namespace buffer {

// The rebuild of every drawable without an update function of its own: by the model's class, the drawable's
// type and, for "locks", "borders" and "faces:border", its name. A model without points logs "Model has no
// valid geometry" and changes nothing. A lines or triangles drawable of a point cloud and a triangles
// drawable of a graph are not standard: each kind warns once per process and gets nothing.
TAV_RENDERER_EXPORT void update(Model *model, Drawable *drawable);

TAV_RENDERER_EXPORT void update(Graph *model, LinesDrawable *drawable);
TAV_RENDERER_EXPORT void update(Graph *model, PointsDrawable *drawable);
TAV_RENDERER_EXPORT void update(PointCloud *model, PointsDrawable *drawable);
TAV_RENDERER_EXPORT void update(PolyMesh *model, LinesDrawable *drawable);
TAV_RENDERER_EXPORT void update(PolyMesh *model, PointsDrawable *drawable);
// A drawable named "borders" gets the border edges, any other the edges coloured by its state.
TAV_RENDERER_EXPORT void update(SurfaceMesh *model, LinesDrawable *drawable);
// A drawable named "locks" gets the vertices flagged in "v:locked", any other all vertices.
TAV_RENDERER_EXPORT void update(SurfaceMesh *model, PointsDrawable *drawable);
// All live faces; writes "v:normal" and "f:triangle_range" into the mesh.
TAV_RENDERER_EXPORT void update(SurfaceMesh *model, TrianglesDrawable *drawable);
// The border faces (border true) or the interior faces; writes "v:normal" into the mesh.
TAV_RENDERER_EXPORT void update(PolyMesh *model, TrianglesDrawable *drawable, bool border);

// Vector fields: one segment per element from its base point (a point, vertex, face centre or edge middle)
// along its vector of the 3-float property `vector_field`, not normalised. The length unit is 0.5 % of the
// bounding-box diagonal for a point cloud, the mean edge length of a surface mesh (its first 500 live
// edges) and half the mean border-edge length of a polyhedral mesh (among its first 500 edges), times
// `scale`; a mesh without such edges gives segments of no length. Polyhedral meshes show only the
// elements on the border. Only the vertex buffer is replaced; the segments are drawn as consecutive pairs.
// A missing field (or, on meshes, a location other than VERTEX, FACE, EDGE) is logged as an error.
TAV_RENDERER_EXPORT void update(PointCloud *model, LinesDrawable *drawable, const std::string &vector_field,
                                float scale);
TAV_RENDERER_EXPORT void update(PolyMesh *model, LinesDrawable *drawable, const std::string &vector_field,
                                State::Location location, float scale);
TAV_RENDERER_EXPORT void update(SurfaceMesh *model, LinesDrawable *drawable, const std::string &vector_field,
                                State::Location location, float scale);

} // namespace buffer

} // namespace tq

#endif
