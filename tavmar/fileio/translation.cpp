/*
 * Moves points read from a file close to the origin before they are rounded to float, by
 * subtracting a reference point in double. PointTranslation picks the reference from the
 * process-wide Translator; take_reference_point wraps it for readers that hold their points in an
 * array, and the translate functions then pass each point through store_point. A point that does
 * not fit comes back as NaN, which translate_vertices turns into a logged failure and the other
 * two translate functions leave in place for the caller.
 */
#include <tavmar/fileio/translation.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/translator.h>
#include <tavmar/util/logging.h>

namespace tq {
namespace io {
namespace internal {

bool usable_reference(const Vec3d &point) {
    // isfinite is needed beside the range test, because a comparison with NaN is false and would
    // let it through.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(point[i]) || std::abs(point[i]) > static_cast<double>(FLT_MAX))
            return false;
    return true;
}

// taken_ starts true in REFERENCE_POINT mode, so take returns before it can replace the offset,
// and the preset point skips the usable_reference test.
PointTranslation::PointTranslation()
    : mode_(Translator::instance()->mode), offset_(0, 0, 0), taken_(mode_ == Translator::REFERENCE_POINT) {
    if (mode_ == Translator::REFERENCE_POINT)
        offset_ = Translator::instance()->reference_point;
}

Reference PointTranslation::take(const Vec3d &point, bool publish) {
    if (!active())
        return Reference::none;
    if (taken_)
        return Reference::taken;
    // A refused point leaves taken_ false, so offset_ stays zero and a later call may still supply
    // the reference.
    if (!usable_reference(point))
        return Reference::unusable;
    offset_ = point;
    taken_ = true;
    if (publish)
        this->publish();
    return Reference::taken;
}

// Without the test of taken_, a file with no points would overwrite the last reference point with
// the zero offset.
void PointTranslation::publish() const {
    if (mode_ == Translator::FIRST_VERTEX && taken_)
        Translator::instance()->reference_point = offset_;
}

// The temporary publishes a first vertex to the Translator at once, by take's default; reference
// is left alone unless a point is taken.
Reference take_reference_point(const Vec3d &first_point, Vec3d &reference) {
    PointTranslation translation;
    const Reference taken = translation.take(first_point);
    if (taken == Reference::taken)
        reference = translation.offset();
    return taken;
}

void log_unusable_reference(const char *reader, const std::string &file_name, const Vec3d &first_point) {
    LOG(ERROR) << reader << ": " << file_name << ": the first point (" << first_point
               << ") is not finite or beyond float range and cannot be the translation";
}

void log_translation(const Vec3d &reference, bool stored) {
    if (!stored) {
        LOG(ERROR) << "model property \"translation\" exists with another type; offset " << reference << " not stored";
        return;
    }
    if (Translator::instance()->mode == Translator::FIRST_VERTEX)
        LOG(INFO) << "Model translated w.r.t. the first vertex (" << reference
                  << "), stored as ModelProperty<Vec3d>(\"translation\")";
    else
        LOG(INFO) << "Model translated w.r.t. last known reference point (" << reference
                  << "), stored as ModelProperty<Vec3d>(\"translation\")";
}

Reference translate_float_points(std::vector<Vec3f> &points, Vec3d &reference) {
    if (points.empty())
        return Reference::none;
    // The reference is copied out first, since the loop overwrites points[0], which becomes zero
    // in FIRST_VERTEX mode.
    const Reference taken = take_reference_point(Vec3d(points[0]), reference);
    if (taken != Reference::taken)
        return taken;
    for (Vec3f &p : points)
        p = store_point(Vec3d(p), reference);
    return Reference::taken;
}

bool storable_point(const Vec3d &point, const Vec3d &offset) {
    const double limit = static_cast<double>(FLT_MAX);
    for (int i = 0; i < 3; ++i) {
        // Both numbers can be in range while their difference is not: 3e38 less -3e38 is 6e38,
        // above FLT_MAX of about 3.4e38.
        const double relative = point[i] - offset[i];
        if (!std::isfinite(point[i]) || std::abs(point[i]) > limit || !std::isfinite(relative) ||
            std::abs(relative) > limit)
            return false;
    }
    return true;
}

Vec3f store_point(const Vec3d &point, const Vec3d &offset) {
    if (!storable_point(point, offset)) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return Vec3f(nan, nan, nan);
    }
    // Subtracting before rounding keeps small differences: 16777217 less 16777216 gives 1, whereas
    // 16777217 rounded to float first is 16777216 and gives 0.
    return Vec3f(static_cast<float>(point.x - offset.x), static_cast<float>(point.y - offset.y),
                 static_cast<float>(point.z - offset.z));
}

Reference translate_double_points(const std::vector<Vec3d> &points, std::vector<Vec3f> &stored, Vec3d &reference) {
    Reference taken = Reference::none;
    if (!points.empty())
        taken = take_reference_point(points[0], reference);
    if (taken == Reference::unusable)
        return taken;
    const Vec3d offset = taken == Reference::taken ? reference : Vec3d(0, 0, 0);
    stored.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        stored[i] = store_point(points[i], offset);
    return taken;
}

std::size_t first_non_finite(const std::vector<Vec3f> &points) {
    for (std::size_t i = 0; i < points.size(); ++i)
        if (!is_finite(points[i]))
            return i;
    return points.size();
}

void log_unstorable_vertex(const char *reader, const std::string &file_name, std::size_t index, const Vec3d &point) {
    LOG(ERROR) << reader << ": " << file_name << ": vertex " << index << " (" << point
               << ") is not finite or beyond float range";
}

bool translate_vertices(const char *reader, const std::string &file_name, std::vector<Vec3f> &points,
                        const std::vector<Vec3d> &exact, Reference &taken, Vec3d &reference) {
    // One exact position per point is required; any other count falls back to the float positions.
    const bool in_double = !exact.empty() && exact.size() == points.size();
    // as read: for the stored value and the messages
    const auto read = [&](std::size_t i) { return in_double ? exact[i] : Vec3d(points[i]); };
    taken = points.empty() ? Reference::none : take_reference_point(read(0), reference);
    if (taken == Reference::unusable) {
        log_unusable_reference(reader, file_name, read(0));
        return false;
    }
    const Vec3d offset = taken == Reference::taken ? reference : Vec3d(0, 0, 0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Copied before points[i] is overwritten, so that the message shows the coordinates as
        // read and not the NaN.
        const Vec3d p = read(i);
        points[i] = store_point(p, offset);
        if (!is_finite(points[i])) {
            log_unstorable_vertex(reader, file_name, i, p);
            return false;
        }
    }
    return true;
}

void log_points_left_out(const char *reader, const std::string &file_name, std::size_t count) {
    LOG(WARNING) << reader << ": " << file_name << ": " << count << (count == 1 ? " point" : " points")
                 << " left out, not finite or beyond float range";
}

} // namespace internal
} // namespace io
} // namespace tq
