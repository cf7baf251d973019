#include <tavmar/fileio/translation.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/translator.h>
#include <tavmar/util/logging.h>

namespace tq {
namespace io {
namespace internal {

bool take_reference_point(const Vec3d &first_point, Vec3d &reference) {
    Translator *translator = Translator::instance();
    switch (translator->mode) {
    case Translator::FIRST_VERTEX:
        translator->reference_point = first_point;
        reference = first_point;
        return true;
    case Translator::REFERENCE_POINT:
        reference = translator->reference_point;
        return true;
    default:
        return false;
    }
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

bool translate_float_points(std::vector<Vec3f> &points, Vec3d &reference) {
    if (points.empty() || !take_reference_point(Vec3d(points[0]), reference))
        return false;
    const Vec3f offset = Translator::instance()->mode == Translator::FIRST_VERTEX ? points[0] : Vec3f(reference);
    for (Vec3f &p : points)
        p -= offset;
    return true;
}

bool find_translation(const PointCloud *cloud, Vec3d &translation) {
    const auto property = cloud->get_model_property<Vec3d>("translation");
    if (!property)
        return false;
    translation = property[0];
    return true;
}

} // namespace internal
} // namespace io
} // namespace tq
