// Drawing of the manipulated box.

#include <tavmar/renderer/manipulator.h>

#include <tavmar/core/model.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/shape.h>

namespace tq {

void Manipulator::draw_frame(const Camera *camera) const {
    if (!model_ || !camera)
        return;
    // Made on the first draw and kept for later ones, which is why the field is mutable.
    if (drawable_ == nullptr)
        drawable_ = new LinesDrawable("");
    const Box3f &box = model_->bounding_box(false);
    const Vec3f center = box.center();
    const Vec3f size = box.is_valid() ? box.max_point() - box.min_point() : Vec3f();
    // Applied right to left: scale to the box's size, move to its centre, then follow the
    // manipulator. A box that is not valid has zero size.
    const Mat4f m = matrix() * Mat4f::translation(center) * Mat4f::scale(size);
    shape::draw_box_wire(drawable_, camera->modelViewProjectionMatrix(), m, true);
}

void Manipulator::release_drawable() {
    delete drawable_;
    drawable_ = nullptr;
}

} // namespace tq
