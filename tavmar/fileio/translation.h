#ifndef TAVMAR_FILEIO_TRANSLATION_H
#define TAVMAR_FILEIO_TRANSLATION_H

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include <tavmar/basic/vec.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/fileio/translator.h>

namespace tq {

class PointCloud;

namespace io {
namespace internal {

// What take_reference_point found: no translation (OFF mode, points stored as read), a reference to
// subtract, or a first point that cannot be the reference (the load fails).
enum class Reference { none, taken, unusable };

// A point can be the translation when every coordinate is finite and within float range.
bool usable_reference(const Vec3d &point);

// PointTranslation::take for a file's first point (absolute, in the reader's precision widened to
// double): `reference` is set when one is taken.
Reference take_reference_point(const Vec3d &first_point, Vec3d &reference);

// The one error line of a load refused for an unusable first point: reader, file and the point.
void log_unusable_reference(const char *reader, const std::string &file_name, const Vec3d &first_point);

// Logs which reference the stored "translation" came from (by the translator's mode), or that a
// "translation" of another type kept it from being stored.
void log_translation(const Vec3d &reference, bool stored);

// Adds (or overwrites) the model property "translation" = reference and logs which reference was used.
template <class ModelT> void record_translation(ModelT *model, const Vec3d &reference) {
    log_translation(reference, set_translation(*model, reference));
}

// Translates points read as floats in place, each widened to double, less the reference, rounded once
// to float (by the first point this equals the difference taken in float). Points that cannot be
// stored get NaN coordinates. None in OFF mode and for no points; unusable (points untouched) when the
// first point cannot be the reference.
Reference translate_float_points(std::vector<Vec3f> &points, Vec3d &reference);

// A point can be stored when its coordinates are finite and within float range, and so are they less
// `offset` (the translation subtracted from it).
bool storable_point(const Vec3d &point, const Vec3d &offset);

// The stored position of a point read in double: point - offset computed in double and rounded to
// float, or NaN coordinates when the point cannot be stored.
Vec3f store_point(const Vec3d &point, const Vec3d &offset);

// The translation of one file's points that the translator's mode asks for: none in OFF mode (points
// are stored as read and no "translation" is recorded), the translator's reference point in
// REFERENCE_POINT mode, the file's first point in FIRST_VERTEX mode. The one place where the mode is
// chosen; the readers keep one for the file they read.
class PointTranslation {
public:
    // Takes the translator's mode and, in REFERENCE_POINT mode, its reference point as the offset.
    PointTranslation();

    bool active() const { return mode_ == Translator::FIRST_VERTEX || mode_ == Translator::REFERENCE_POINT; }

    // In FIRST_VERTEX mode the first point given becomes the offset and, with `publish`, the
    // translator's reference point; one that is not finite or beyond float range is not taken
    // (unusable). Later points change nothing. None in OFF mode, else taken.
    Reference take(const Vec3d &point, bool publish = true);
    // In FIRST_VERTEX mode makes the offset the translator's reference point, for readers that publish
    // it only once the load succeeded.
    void publish() const;

    // Zero until a point is taken in FIRST_VERTEX mode, and in OFF mode.
    const Vec3d &offset() const { return offset_; }
    // store_point(p, offset()).
    Vec3f store(const Vec3d &p) const { return store_point(p, offset_); }
    // When active, records the offset as the model's "translation" and logs it.
    template <class ModelT> void record(ModelT *model) const;

private:
    Translator::Mode mode_;
    Vec3d offset_;
    bool taken_;
};

template <class ModelT> void PointTranslation::record(ModelT *model) const {
    if (active())
        record_translation(model, offset_);
}

inline bool is_finite(const Vec3f &p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Translates points read in double (`points`, as the file holds them) into `stored` (resized to
// match) by the reference the translator's mode asks for, the first point becoming the reference in
// FIRST_VERTEX mode; in OFF mode they are stored as read. Points that cannot be stored get NaN
// coordinates. Unusable (nothing stored) when the first point cannot be the reference.
Reference translate_double_points(const std::vector<Vec3d> &points, std::vector<Vec3f> &stored, Vec3d &reference);

// The index of the first stored point that is not finite, or points.size().
std::size_t first_non_finite(const std::vector<Vec3f> &points);

// The one error line of a mesh or graph load refused for a vertex that cannot be stored.
void log_unstorable_vertex(const char *reader, const std::string &file_name, std::size_t index, const Vec3d &point);

// Leaves out, keeping the order, the points whose stored position is not finite, together with their
// entries in every column of one entry per point (empty columns stay empty). The number left out.
template <class... Columns> std::size_t leave_out_non_finite(std::vector<Vec3f> &points, Columns &...columns) {
    const std::size_t first = first_non_finite(points);
    if (first == points.size())
        return 0;
    const std::size_t count = points.size();
    std::size_t kept = first;
    for (std::size_t i = first; i < count; ++i) {
        if (!is_finite(points[i]))
            continue;
        points[kept] = points[i];
        (void)std::initializer_list<int>{(columns.size() == count ? (columns[kept] = columns[i], 0) : 0)...};
        ++kept;
    }
    points.resize(kept);
    (void)std::initializer_list<int>{(columns.size() == count ? (columns.resize(kept), 0) : 0)...};
    return count - kept;
}

// For mesh and graph readers: translates `points` (the file's positions, rounded to float) as the
// translator's mode asks, in double from `exact` when that holds the file's positions in double (one
// per point), else in single precision. False, with the error logged, when the first point cannot be
// the reference or any point cannot be stored (`points` then partly translated).
bool translate_vertices(const char *reader, const std::string &file_name, std::vector<Vec3f> &points,
                        const std::vector<Vec3d> &exact, Reference &taken, Vec3d &reference);

// The one warning of a point-cloud load that left points out.
void log_points_left_out(const char *reader, const std::string &file_name, std::size_t count);

} // namespace internal
} // namespace io
} // namespace tq

#endif
