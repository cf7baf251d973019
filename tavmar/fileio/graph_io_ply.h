#ifndef TAVMAR_FILEIO_GRAPH_IO_PLY_H
#define TAVMAR_FILEIO_GRAPH_IO_PLY_H

#include <string>
#include <vector>

#include <tavmar/fileio/export.h>
#include <tavmar/fileio/ply_properties.h>
#include <tavmar/fileio/ply_reader_writer.h>

namespace tq {

class Graph;
class SurfaceMesh;

namespace io {

// Reads a graph from the PLY elements "vertex" (x, y, z required) and "edge" (endpoints from the int
// list "vertex_indices", else "vertex_index", else the int properties "vertex1" and "vertex2").
// Every other vertex and edge property becomes "v:" + name / "e:" + name; an element "face" is
// ignored with an error; any other element E is kept as the model property "element-" + E. Positions
// follow the coordinate translator (in double when the file holds them as double; the offset goes to
// the model property "translation"). A vertex that is not finite or beyond float range (as read or less
// the translation) fails the read with an error naming it, the graph untouched. Endpoint entries that
// are not two in-range vertex indices are skipped. `graph` must be empty. True when the graph then has
// at least one vertex.
TAV_FILEIO_EXPORT bool load_ply(const std::string &file_name, Graph *graph);

// Writes the elements "vertex" (with a "translation" the positions absolute as double x, y, z: stored
// float + translation; else as float) and
// "edge" ("vertex_indices" first) with every vertex and edge property of type int, float, Vec2f,
// Vec3f, std::vector<int> or std::vector<float>. ASCII when `binary` is false or the file name
// contains "ascii". The target is replaced only by a complete file.
TAV_FILEIO_EXPORT bool save_ply(const std::string &file_name, const Graph *graph, bool binary);

namespace internal {

// Stores each property as the vertex (edge) property "v:" + name ("e:" + name); a name that already
// contains "v:" ("e:") is kept. A property whose size differs from the vertex (edge) count, or whose
// name is taken by a property of another type, is skipped with an error. An existing property of the
// same name and type gets the values.
template <typename T>
TAV_FILEIO_EXPORT void add_vertex_properties(Graph *graph, const std::vector<GenericProperty<T>> &properties);
template <typename T>
TAV_FILEIO_EXPORT void add_edge_properties(Graph *graph, const std::vector<GenericProperty<T>> &properties);

// Appends one property per vertex property of type exactly T, in container order, named without a
// leading "v:" ("v:point" comes as "point"). The same collector as collect_properties.
template <typename T> void collect_vertex_properties(const Graph *graph, std::vector<GenericProperty<T>> &properties) {
    collect_properties(graph, properties);
}
template <typename T>
void collect_vertex_properties(const SurfaceMesh *mesh, std::vector<GenericProperty<T>> &properties) {
    collect_properties(mesh, properties);
}

// Appends one property per edge property of type exactly T, in container order, named without a
// leading "e:".
template <typename T>
TAV_FILEIO_EXPORT void collect_edge_properties(const Graph *graph, std::vector<GenericProperty<T>> &properties);

} // namespace internal
} // namespace io
} // namespace tq

#endif
