#include <tavmar/fileio/translation.h>

#include <cfloat>
#include <cmath>

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/translator.h>
#include <tavmar/util/logging.h>

namespace tq {
namespace io {
namespace internal {

bool usable_reference(const Vec3d &point) {
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(point[i]) || std::abs(point[i]) > static_cast<double>(FLT_MAX))
            return false;
    return true;
}

Reference take_reference_point(const Vec3d &first_point, Vec3d &reference) {
    Translator *translator = Translator::instance();
    switch (translator->mode) {
    case Translator::FIRST_VERTEX:
        if (!usable_reference(first_point))
            return Reference::unusable;
        translator->reference_point = first_point;
        reference = first_point;
        return Reference::taken;
    case Translator::REFERENCE_POINT:
        reference = translator->reference_point;
        return Reference::taken;
    default:
        return Reference::none;
    }
}

void log_unusable_reference(const char *reader, const std::string &file_name, const Vec3d &first_point) {
    LOG(ERROR) << reader << ": " << file_name << ": the first point (" << first_point
               << ") is not finite or beyond float range and cannot be the translation";
}

bool check_first_point(const char *reader, const std::string &file_name, const Vec3d &first_point) {
    if (Translator::instance()->mode != Translator::FIRST_VERTEX || usable_reference(first_point))
        return true;
    log_unusable_reference(reader, file_name, first_point);
    return false;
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
    const Reference taken = take_reference_point(Vec3d(points[0]), reference);
    if (taken != Reference::taken)
        return taken;
    const Vec3f offset = Translator::instance()->mode == Translator::FIRST_VERTEX ? points[0] : Vec3f(reference);
    for (Vec3f &p : points)
        p -= offset;
    return Reference::taken;
}

} // namespace internal
} // namespace io
} // namespace tq
