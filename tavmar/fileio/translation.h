#ifndef TAVMAR_FILEIO_TRANSLATION_H
#define TAVMAR_FILEIO_TRANSLATION_H

#include <string>
#include <vector>

#include <tavmar/basic/vec.h>
#include <tavmar/core/standard_properties.h>

namespace tq {

class PointCloud;

namespace io {
namespace internal {

// What take_reference_point found: no translation (OFF mode, points stored as read), a reference to
// subtract, or a first point that cannot be the reference (the load fails).
enum class Reference { none, taken, unusable };

// A point can be the translation when every coordinate is finite and within float range.
bool usable_reference(const Vec3d &point);

// The reference point the translator's mode asks for, given the file's first point (absolute, in the
// reader's precision widened to double). In FIRST_VERTEX mode a usable first point becomes the
// translator's reference point; an unusable one leaves the translator as it was.
Reference take_reference_point(const Vec3d &first_point, Vec3d &reference);

// In FIRST_VERTEX mode, false with the error line below when the first point cannot be the reference;
// true otherwise. For readers that apply the translation themselves.
bool check_first_point(const char *reader, const std::string &file_name, const Vec3d &first_point);

// The one error line of a load refused for an unusable first point: reader, file and the point.
void log_unusable_reference(const char *reader, const std::string &file_name, const Vec3d &first_point);

// Logs which reference the stored "translation" came from (by the translator's mode), or that a
// "translation" of another type kept it from being stored.
void log_translation(const Vec3d &reference, bool stored);

// Adds (or overwrites) the model property "translation" = reference and logs which reference was used.
template <class ModelT> void record_translation(ModelT *model, const Vec3d &reference) {
    log_translation(reference, set_translation(*model, reference));
}

// Translates points read as floats in single precision: by the first point (which becomes the
// reference, widened to double) or by the reference point rounded to float. None in OFF mode and for no
// points; unusable (points untouched) when the first point cannot be the reference.
Reference translate_float_points(std::vector<Vec3f> &points, Vec3d &reference);

} // namespace internal
} // namespace io
} // namespace tq

#endif
