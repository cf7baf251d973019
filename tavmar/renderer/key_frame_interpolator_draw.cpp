// Drawing of the path and of the key-frame cameras. It needs the lines and triangles drawables and the camera
// glyph of the shape generators; until the library has them, the calls build the path and draw nothing, and no
// drawable is ever made.

#include <tavmar/renderer/key_frame_interpolator.h>

namespace tq {

void KeyFrameInterpolator::draw_path(const Camera *, float, const Vec4f &) {
    if (keyframes_.empty())
        return;
    if (!path_valid_) {
        delete_drawables();
        interpolate();
    }
}

void KeyFrameInterpolator::draw_cameras(const Camera *, float, const Vec4f &) {
    if (keyframes_.empty())
        return;
    if (!path_valid_) {
        delete_drawables();
        interpolate();
    }
}

void KeyFrameInterpolator::delete_drawables() {
    path_drawable_ = nullptr;
    cameras_drawable_ = nullptr;
}

} // namespace tq
