#ifndef TAVMAR_RENDERER_EYE_DOME_LIGHTING_H
#define TAVMAR_RENDERER_EYE_DOME_LIGHTING_H

// Eye-dome lighting: relief from depth alone, for unlit point clouds.
//
//   tq::EyeDomeLighting edl(camera);   // once, no GL context needed
//   ...every frame, with the target framebuffer bound and its viewport set:
//   edl.begin();                       // the scene now goes into the effect's own framebuffer
//   draw_scene();                      // as without the effect (depth test on)
//   edl.end();                         // shaded colour and the scene's depth land in the target
//
// Delete the object with the context current. When a program of the effect cannot be had, begin() binds
// nothing and end() does nothing: the scene is drawn unshaded straight into the target.

#include <tavmar/core/types.h>
#include <tavmar/renderer/export.h>

namespace tq {

class Camera;
class FramebufferObject;
class ShaderProgram;

// Shades every pixel by how far its 8 neighbours (at 1 pixel, and at 2 pixels of a half-resolution pass
// smoothed by a depth-aware filter) come towards the viewer in log depth, and multiplies the scene colour by
// that shade. Depth is linearised with the camera's near and far planes (an orthographic camera uses 2 and 10
// scene radii). The composed frame carries the scene's depth, so depth read-back and picking see the scene.
// end() leaves the GL state as begin() found it. GL thread only, with the context current.
class TAV_RENDERER_EXPORT EyeDomeLighting {
public:
    // The camera is not owned and must outlive the effect.
    explicit EyeDomeLighting(Camera *camera);
    virtual ~EyeDomeLighting();

    EyeDomeLighting(const EyeDomeLighting &) = delete;
    EyeDomeLighting &operator=(const EyeDomeLighting &) = delete;

    // Redirects drawing into the scene framebuffer (cleared with the caller's clear colour) when all programs
    // can be had and the viewport is not empty.
    void begin();
    // After a successful begin(): shades and composes into the framebuffer bound at begin(); otherwise nothing.
    void end();

protected:
    void init_shader_programs();
    void init_frame_buffers(int width, int height);
    void shade_high(float scene_radius);
    void shade_low();
    void blur_low();
    void compose();
    // Deletes the framebuffers.
    void clear();

    // Half the viewport, at least one pixel.
    int low_width() const;
    int low_height() const;

    Camera *camera_;
    FramebufferObject *scene_fbo_ = nullptr;
    FramebufferObject *shade_fbo_ = nullptr;
    FramebufferObject *low_fbo_ = nullptr;    // half resolution: the shading
    FramebufferObject *filter_fbo_ = nullptr; // half resolution: the filtered shading
    ShaderProgram *shade_program_ = nullptr;
    ShaderProgram *compose_program_ = nullptr;
    ShaderProgram *filter_program_ = nullptr;
    Vec4f neighbours_[8];
    float low_res_factor_ = 2.0f;
    float near_ = 0.1f;
    float far_ = 1.0f;
    int width_ = 0;
    int height_ = 0;
    int viewport_[4] = {0, 0, 0, 0}; // the caller's, restored by end()
    bool active_ = false;            // begin() bound the scene framebuffer and end() has not run yet
};

} // namespace tq

#endif
