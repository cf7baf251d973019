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

// Logs which reference the stored "translation" came from (by the translator's mode), or that a
// "translation" of another type kept it from being stored.
void log_translation(const Vec3d &reference, bool stored);

// Adds (or overwrites) the model property "translation" = reference and logs which reference was used.
template <class ModelT> void record_translation(ModelT *model, const Vec3d &reference) {
    auto translation = model->template model_property<Vec3d>("translation", Vec3d(0, 0, 0));
    if (translation)
        translation[0] = reference;
    log_translation(reference, static_cast<bool>(translation));
}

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
