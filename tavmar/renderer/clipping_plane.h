#ifndef TAVMAR_RENDERER_CLIPPING_PLANE_H
#define TAVMAR_RENDERER_CLIPPING_PLANE_H

#include <tavmar/core/types.h>
#include <tavmar/renderer/export.h>

namespace tq {

class Camera;
class LinesDrawable;
class Manipulator;
class ShaderProgram;
class TrianglesDrawable;

// The one process-wide plane that cuts the whole scene: while enabled, every drawable removes the half-space
// its normal points into, or, in cross-section mode, keeps only the slab of width (cross-section width x scene
// radius) behind the plane. The plane is the x-y plane of its manipulator's frame, which rotates freely and
// moves only along the plane's normal. Every program hands its clipping uniforms through set_program before
// it draws. GL thread only; terminate() releases the plane's GL objects while the context is current.
class TAV_RENDERER_EXPORT ClippingPlane {
public:
    // Made on the first call (and again after terminate).
    static ClippingPlane *instance();
    // Deletes the plane and its GL objects; call with the context current (a viewer's shutdown).
    static void terminate();

    ClippingPlane();
    virtual ~ClippingPlane();

    ClippingPlane(const ClippingPlane &) = delete;
    ClippingPlane &operator=(const ClippingPlane &) = delete;

    virtual Manipulator *manipulator() { return manipulator_; }
    virtual const Manipulator *manipulator() const { return manipulator_; }

    bool is_enabled() const { return enabled_; }
    void set_enabled(bool b) { enabled_ = b; }
    bool is_visible() const { return visible_; }
    void set_visible(bool b) { visible_ = b; }
    const Vec4f &color() const { return color_; }
    void set_color(const Vec4f &c) { color_ = c; }
    bool cross_section() const { return cross_section_; }
    void set_cross_section(bool b) { cross_section_ = b; }
    // A fraction of the scene radius.
    float cross_section_width() const { return cross_section_width_; }
    void set_cross_section_width(float w) { cross_section_width_ = w; }

    // Scene radius, then the plane's centre.
    void fit_scene(const Vec3f &center, float radius);
    Vec3f center() const;
    // The frame's local z axis in world coordinates (not normalised).
    Vec3f normal() const;
    // Through center() with normal(); and through center() + normal() x radius x width facing back.
    Plane3f plane0() const;
    Plane3f plane1() const;

    // Enables or disables GL clip distances 0 and 1 and sets "clippingPlaneEnabled", "crossSectionEnabled",
    // "clippingPlane0" (through the centre, facing away from the normal) and "clippingPlane1" (the slab's far
    // side, facing the normal).
    void set_program(ShaderProgram *program) const;
    // "planeClippingDiscard": whole primitives cut by the plane are dropped (never in cross-section mode).
    void set_discard_primitives(ShaderProgram *program, bool plane_clip_discard_primitive) const;

    // The translucent quad (half size: the scene radius) and its outline, while enabled and visible; blending
    // is left disabled.
    void draw(const Camera *camera) const;

    // Whether a sphere of that radius around the point reaches into the kept region; true while disabled.
    bool is_point_within_range(const Vec3f &point, float radius) const;

private:
    Manipulator *manipulator_;
    bool enabled_ = false;
    bool visible_ = true;
    Vec4f color_;
    bool cross_section_ = false;
    float cross_section_width_ = 0.001f;
    float scene_radius_ = 1.0f;
    mutable LinesDrawable *outline_ = nullptr;
    mutable TrianglesDrawable *quad_ = nullptr;
};

} // namespace tq

#endif
