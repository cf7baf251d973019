#ifndef TAVMAR_FILEIO_TRANSLATION_H
#define TAVMAR_FILEIO_TRANSLATION_H

#include <vector>

#include <tavmar/basic/vec.h>

namespace tq {

class PointCloud;

namespace io {
namespace internal {

// The reference point the translator's mode asks for, given the file's first point (absolute, in the
// reader's precision widened to double). In FIRST_VERTEX mode the first point becomes the translator's
// reference point. False in OFF mode: points are stored as read.
bool take_reference_point(const Vec3d &first_point, Vec3d &reference);

// Adds the model property "translation" = reference and logs which reference was used.
void record_translation(PointCloud *cloud, const Vec3d &reference);

// Translates points read as floats in single precision: by the first point (which becomes the
// reference, widened to double) or by the reference point rounded to float. False in OFF mode and for
// no points.
bool translate_float_points(std::vector<Vec3f> &points, Vec3d &reference);

// The cloud's "translation", or false when it has none (absolute coordinates).
bool find_translation(const PointCloud *cloud, Vec3d &translation);

} // namespace internal
} // namespace io
} // namespace tq

#endif
