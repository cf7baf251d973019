#ifndef TAVMAR_UTIL_RESOURCE_H
#define TAVMAR_UTIL_RESOURCE_H

#include <string>
#include <vector>

#include <tavmar/basic/vec.h>
#include <tavmar/util/export.h>

namespace tq {

// The resource folder (shaders/, fonts/, colormaps/) that the renderer and the applications read at
// run time. May be called from any thread.
namespace resource {

// Stores `dir` (native style) as the resource folder; no check here.
TAV_UTIL_EXPORT void initialize(const std::string &dir);

// The stored folder when it exists; otherwise the first "resources" folder found in the executable's
// folder or one of its first five ancestors (it is then stored). When none exists: an Error (once per
// process) and the current working folder.
TAV_UTIL_EXPORT std::string directory();

// A small closed triangle mesh (453 points, 902 triangles as index triples); nothing in the system
// reads it.
TAV_UTIL_EXPORT extern const std::vector<Vec<3, float>> bunny_vertices;
TAV_UTIL_EXPORT extern const std::vector<unsigned int> bunny_indices;

namespace internal {
// directory() with the search starting at `start_folder` instead of the executable's folder.
TAV_UTIL_EXPORT std::string directory(const std::string &start_folder);
} // namespace internal

} // namespace resource

} // namespace tq

#endif
