#ifndef TAVMAR_FILEIO_SURFACE_MESH_IO_STL_H
#define TAVMAR_FILEIO_SURFACE_MESH_IO_STL_H

#include <cstdio>
#include <string>

#include <tavmar/basic/vec.h>
#include <tavmar/fileio/export.h>

namespace tq {

class SurfaceMesh;

namespace io {

// Orders positions for welding STL corners: the first of x, y, z that differs by more than the
// tolerance (the smallest normalised float, 2^-126) decides; positions that neither orders first
// are one key (for ordinary values bit-for-bit equal, with 0 and -0 equal).
class TAV_FILEIO_EXPORT CompareVec {
public:
    CompareVec();
    bool operator()(const Vec<3, float> &a, const Vec<3, float> &b) const;

private:
    float tolerance_;
};

// Binary STL values (little endian, as the host stores them): the value's 4 or 12 bytes with one
// fread, not checked; the caller knows from the file size that they are there.
template <typename T> void read(FILE *in, T &value);
template <> TAV_FILEIO_EXPORT void read<unsigned int>(FILE *in, unsigned int &value);
template <> TAV_FILEIO_EXPORT void read<Vec<3, float>>(FILE *in, Vec<3, float> &value);

// Reads an ASCII or binary STL file into the (cleared) mesh, welding corners with equal
// coordinates into shared vertices through the surface-mesh builder. A file is binary when its
// first five characters are not "solid" or "SOLID", or when its size is exactly 84 + 50 x its
// facet count (a binary header that happens to begin with "solid"). Facets with a non-finite or
// repeated corner are dropped; a binary file shorter than its facet count is read up to the end of
// its data. No translation is applied. True when the mesh then has a face.
TAV_FILEIO_EXPORT bool load_stl(const std::string &file_name, SurfaceMesh *mesh);

// Writes a triangle mesh as ASCII STL: corners as the mesh holds them, each the shortest text that reads
// back as its float, or, with a "translation", where they lie (stored + translation in double, with 16
// significant digits); normals with six significant digits. Adds and fills "f:normal" on a mesh
// that lacks it.
// False for a mesh that is not a triangle mesh or a failed write (the target is then left as it was).
TAV_FILEIO_EXPORT bool save_stl(const std::string &file_name, const SurfaceMesh *mesh);

} // namespace io
} // namespace tq

#endif
