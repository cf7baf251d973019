/*
 * Reads and writes the "translation" of four kinds of model and uses it to shift a model into a
 * given frame. shared_frame finds that frame among a list of models, and place_in_frame brings one
 * model into it. All checks of place_in_frame come before its first change, so translation and
 * positions change together or not at all.
 */
#include "model_frame.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include <pcd_algorithm/frame_bins.h>
#include <tavmar/core/graph.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/poly_mesh.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

// Adds or overwrites the model's "translation"; false for another kind of model or a "translation" of
// another type.
bool set_model_translation(Model *model, const Vec3d &translation) {
    // The cast that succeeds selects the setter for that kind of model; a null model fails every
    // cast and gives false.
    if (auto *cloud = dynamic_cast<PointCloud *>(model))
        return set_translation(*cloud, translation);
    if (auto *mesh = dynamic_cast<SurfaceMesh *>(model))
        return set_translation(*mesh, translation);
    if (auto *graph = dynamic_cast<Graph *>(model))
        return set_translation(*graph, translation);
    if (auto *cells = dynamic_cast<PolyMesh *>(model))
        return set_translation(*cells, translation);
    return false;
}

// The largest absolute coordinate of the box's corners once `shift` is added, in double.
double largest_shifted_coordinate(const Box3f &box, const Vec3d &shift) {
    double largest = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        // Added in double, as a float would round a large shift before the limit is checked:
        // 500000.123 would become 500000.125.
        const double low = static_cast<double>(box.min_point()[axis]) + shift[axis];
        const double high = static_cast<double>(box.max_point()[axis]) + shift[axis];
        // Both ends count: a box from -900 to 100 has its largest absolute coordinate, 900, at the
        // low end.
        largest = std::max(largest, std::max(std::abs(low), std::abs(high)));
    }
    return largest;
}

// Ten significant digits: millimetres up to some thousand kilometres.
std::string metres(double value) {
    std::ostringstream text;
    text << std::setprecision(10) << value;
    return text.str();
}

} // namespace

bool model_translation(const Model *model, Vec3d &translation) {
    translation = Vec3d(0.0, 0.0, 0.0);
    if (const auto *cloud = dynamic_cast<const PointCloud *>(model))
        return translation_of(*cloud, translation);
    if (const auto *mesh = dynamic_cast<const SurfaceMesh *>(model))
        return translation_of(*mesh, translation);
    if (const auto *graph = dynamic_cast<const Graph *>(model))
        return translation_of(*graph, translation);
    if (const auto *cells = dynamic_cast<const PolyMesh *>(model))
        return translation_of(*cells, translation);
    return false;
}

Vec3d shared_frame(const std::vector<Model *> &models) {
    Vec3d frame(0.0, 0.0, 0.0);
    for (const Model *model : models)
        if (model_translation(model, frame))
            return frame;
    return Vec3d(0.0, 0.0, 0.0);
}

FramePlacement place_in_frame(Model *model, const Vec3d &frame) {
    if (model == nullptr || model->points().empty())
        return FramePlacement::unchanged;
    Vec3d own;
    // The result can be ignored: a model without a "translation" leaves `own` at zero, which is
    // its frame.
    model_translation(model, own);
    if (own == frame)
        return FramePlacement::unchanged;

    // Stored plus translation must stay the same. With own 1000, frame 900 and a stored 5, the
    // shift is 100 and the stored value becomes 105: 1000 + 5 = 900 + 105.
    const Vec3d shift = own - frame;
    const Box3f &box = model->bounding_box(true);
    if (!box.is_valid())
        return FramePlacement::unchanged;
    // The spacing of floats is about 0.00098 at 10000, which passes, and about 0.00195 at 20000,
    // which does not. The negated form also keeps the model where it is when the step is NaN,
    // which a plain > would let through.
    if (!(frame_bins::float_step(largest_shifted_coordinate(box, shift)) <= kMaxFrameStep)) {
        LOG(WARNING) << "Kept in its own coordinates: " << model->name() << " lies "
                     << metres(std::hypot(shift.x, shift.y, shift.z))
                     << " m from the open models, too far for positions precise to 1 mm in theirs";
        return FramePlacement::kept;
    }
    // Set before the points move: if it fails, the positions are still untouched. After the loop,
    // a failure would leave moved points with the old translation.
    if (!set_model_translation(model, frame)) {
        LOG(WARNING) << "Kept in its own coordinates: " << model->name() << " has a \"translation\" of another type";
        return FramePlacement::kept;
    }
    for (Vec3f &p : model->points())
        p = Vec3f(static_cast<float>(static_cast<double>(p.x) + shift.x),
                  static_cast<float>(static_cast<double>(p.y) + shift.y),
                  static_cast<float>(static_cast<double>(p.z) + shift.z));
    model->bounding_box(true);
    LOG(INFO) << "Placed in the coordinates of the open models: " << model->name() << ", moved by (" << shift.x << " "
              << shift.y << " " << shift.z << ")";
    return FramePlacement::moved;
}

} // namespace tq
