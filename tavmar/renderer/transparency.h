#ifndef TAVMAR_RENDERER_TRANSPARENCY_H
#define TAVMAR_RENDERER_TRANSPARENCY_H

// Order-independent transparency: draws translucent triangles drawables, each with its opacity
// (TrianglesDrawable::set_opacity), without sorting them.
//
//   tq::DualDepthPeeling transparency(camera);   // or tq::AverageColorBlending; no GL context needed
//   ...every frame, with the target framebuffer bound, its viewport set and the clear colour the background:
//   transparency.draw({faces, other_faces});      // replaces the frame by the surfaces over the background
//
// Delete the object with the context current. draw() puts the GL state back as it found it.

#include <vector>

#include <tavmar/renderer/export.h>

namespace tq {

class Camera;
class TrianglesDrawable;

// The base of the transparency techniques: a camera (not owned) and the one operation.
class TAV_RENDERER_EXPORT Transparency {
public:
    explicit Transparency(Camera *camera) : camera_(camera) {}
    virtual ~Transparency() = default;

    Transparency(const Transparency &) = delete;
    Transparency &operator=(const Transparency &) = delete;

    // Draws the visible drawables of the list translucently into the framebuffer bound at the call; the pixels
    // they leave free take the clear colour. An empty list draws nothing. GL thread, context current.
    virtual void draw(const std::vector<TrianglesDrawable *> &surfaces) = 0;

protected:
    Camera *camera_;
};

} // namespace tq

#endif
