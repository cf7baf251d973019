#ifndef TAVMAR_RENDERER_MANIPULATOR_H
#define TAVMAR_RENDERER_MANIPULATOR_H

#include <tavmar/core/types.h>
#include <tavmar/renderer/export.h>

namespace tq {

class Camera;
class LinesDrawable;
class ManipulatedFrame;
class Model;

// Moves a model (or, without one, the clipping plane) interactively without touching its coordinates: an owned
// ManipulatedFrame starts at the centre of the model's box, and matrix() turns its pose into the model matrix
// the drawables send as "MANIP". The owner deletes the manipulator before the model. GUI thread only.
class TAV_RENDERER_EXPORT Manipulator {
public:
    // Registers itself as the model's manipulator (model may be null).
    explicit Manipulator(Model *model = nullptr);
    // Deletes the frame and the drawable; the model's link is left to the owner, who deletes the model next.
    ~Manipulator();

    Manipulator(const Manipulator &) = delete;
    Manipulator &operator=(const Manipulator &) = delete;

    ManipulatedFrame *frame() const { return frame_; }

    // frame matrix x translation(-box centre); the identity without a model or while the frame is at its start.
    Mat4f matrix() const;
    // Back to the centre of the recomputed box, identity orientation (nothing without a model).
    void reset();
    // Draws the moved bounding box (corner stubs); nothing without a model or a camera. Needs the OpenGL context.
    void draw_frame(const Camera *camera) const;

private:
    // The centre of the model's cached box (the origin for a box that is not valid).
    Vec3f box_center() const;
    // Deletes the box drawable, if one was made.
    void release_drawable();

    Model *model_;
    ManipulatedFrame *frame_;
    mutable LinesDrawable *drawable_ = nullptr;
};

} // namespace tq

#endif
