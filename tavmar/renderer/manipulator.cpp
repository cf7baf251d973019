/*
 * Ties an owned frame to the centre of a model's box and derives the model matrix from the frame's
 * pose relative to that centre.
 */
#include <tavmar/renderer/manipulator.h>

#include <tavmar/core/model.h>
#include <tavmar/renderer/manipulated_frame.h>

namespace tq {

Manipulator::Manipulator(Model *model) : model_(model), frame_(new ManipulatedFrame) {
    if (model_) {
        model_->set_manipulator(this);
        frame_->setPositionAndOrientation(box_center(), Quatf());
    }
}

Manipulator::~Manipulator() {
    delete frame_;
    release_drawable();
}

Vec3f Manipulator::box_center() const {
    return model_->bounding_box(false).center();
}

Mat4f Manipulator::matrix() const {
    if (!model_)
        return Mat4f::identity();
    // With the box centre at (5, 0, 0) and the frame moved to (7, 0, 0), the model shifts by 2 in
    // x.
    return frame_->matrix() * Mat4f::translation(-box_center());
}

void Manipulator::reset() {
    if (!model_)
        return;
    // Must come first, as box_center() reads the cached box.
    model_->bounding_box(true);
    frame_->setPositionAndOrientation(box_center(), Quatf());
}

} // namespace tq
