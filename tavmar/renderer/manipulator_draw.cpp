// Drawing of the manipulated box. It needs the lines drawable and the box-wire overlay of the drawables; until
// the library has them, draw_frame draws nothing and no drawable is ever made.

#include <tavmar/renderer/manipulator.h>

namespace tq {

void Manipulator::draw_frame(const Camera *camera) const {
    if (!model_ || !camera)
        return;
}

void Manipulator::release_drawable() {
    drawable_ = nullptr;
}

} // namespace tq
