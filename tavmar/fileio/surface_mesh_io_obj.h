#ifndef TAVMAR_FILEIO_SURFACE_MESH_IO_OBJ_H
#define TAVMAR_FILEIO_SURFACE_MESH_IO_OBJ_H

#include <string>

#include <tavmar/fileio/export.h>

namespace tq {

class SurfaceMesh;

namespace io {

// Reads a Wavefront OBJ file (and its material files) through the surface-mesh builder: positions
// shifted by the coordinate translator ("translation"), polygon faces, per-corner texture
// coordinates as "h:texcoord" and each face's material colour (Kd) as "f:color". Normals, groups
// and texture images are not used. Faces that are too short, repeat corners or name a position the
// file does not hold are skipped with an error. A position that is not a number, not finite or
// beyond float range (as read or less the translation) fails the load with an error naming the
// vertex. The mesh is cleared unless the file cannot be found, parsed or stored. True when the mesh
// then has a face.
TAV_FILEIO_EXPORT bool load_obj(const std::string &file_name, SurfaceMesh *mesh);

// Writes the live elements: positions (the shortest text of each float, or plus "translation" with
// 16 significant digits), "v:normal" as
// vn lines, "h:texcoord" as vt lines (one per halfedge) and the faces, whose corners name a normal
// only when vn lines are written. The target is replaced only when everything was written.
TAV_FILEIO_EXPORT bool save_obj(const std::string &file_name, const SurfaceMesh *mesh);

} // namespace io
} // namespace tq

#endif
