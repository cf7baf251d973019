/*
 * Keeps one shared cutting plane, passes it to shader programs as clip planes, draws it as a
 * translucent square and answers whether a sphere reaches into the kept region. The manipulator's
 * frame is the single source of the plane's position and direction: they are read from it at every
 * use, so a moved frame takes effect at the next call. set_program and is_point_within_range build
 * the same two planes and must be changed together, or culling and clipping would disagree. The
 * enabled flag ties drawing to clipping, because draw switches it off while the plane's own
 * drawables are rendered.
 */
#include <tavmar/renderer/clipping_plane.h>

#include <vector>

#include <tavmar/renderer/constraint.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/manipulated_frame.h>
#include <tavmar/renderer/manipulator.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_program.h>
#include <tavmar/renderer/transform.h>
#include <tavmar/util/setting.h>

namespace tq {

namespace {

ClippingPlane *the_plane = nullptr;

// Translation only along the frame's own z axis, rotation free.
LocalConstraint &plane_constraint() {
    // The frame keeps only a pointer to the constraint, so the constraint must outlive it. Being
    // static, it is shared by every ClippingPlane and survives terminate().
    static LocalConstraint constraint;
    return constraint;
}

} // namespace

ClippingPlane *ClippingPlane::instance() {
    if (the_plane == nullptr)
        the_plane = new ClippingPlane;
    return the_plane;
}

void ClippingPlane::terminate() {
    // Deleting null does nothing, so a call without a plane is harmless. Resetting the pointer
    // lets instance() make a new one.
    delete the_plane;
    the_plane = nullptr;
}

// No drawable is made here; draw() creates both on first use.
ClippingPlane::ClippingPlane() : manipulator_(new Manipulator(nullptr)), color_(setting::clipping_plane_color) {
    LocalConstraint &constraint = plane_constraint();
    constraint.setTranslationConstraint(AxisPlaneConstraint::AXIS, Vec3f(0.0f, 0.0f, 1.0f));
    manipulator_->frame()->setConstraint(&constraint);
}

ClippingPlane::~ClippingPlane() {
    delete outline_;
    delete quad_;
    delete manipulator_;
}

void ClippingPlane::fit_scene(const Vec3f &center, float radius) {
    scene_radius_ = radius;
    manipulator_->frame()->setPosition(center);
}

Vec3f ClippingPlane::center() const {
    return manipulator_->frame()->position();
}

Vec3f ClippingPlane::normal() const {
    return transform::normal_matrix(manipulator_->frame()->matrix()) * Vec3f(0.0f, 0.0f, 1.0f);
}

Plane3f ClippingPlane::plane0() const {
    return Plane3f(center(), normal());
}

Plane3f ClippingPlane::plane1() const {
    return Plane3f(center() + normal() * (scene_radius_ * cross_section_width_), -normal());
}

void ClippingPlane::set_program(ShaderProgram *program) const {
    // Clip distances are context-wide state, so both are set explicitly on every path. Otherwise
    // the setting of an earlier call would leak into this program's drawing.
    if (enabled_) {
        glEnable(GL_CLIP_DISTANCE0);
        if (cross_section_)
            glEnable(GL_CLIP_DISTANCE1);
        else
            glDisable(GL_CLIP_DISTANCE1);
    } else {
        glDisable(GL_CLIP_DISTANCE0);
        glDisable(GL_CLIP_DISTANCE1);
    }
    program->set_uniform("clippingPlaneEnabled", static_cast<int>(enabled_));
    program->set_uniform("crossSectionEnabled", static_cast<int>(cross_section_));
    const Vec3f n = normal();
    const Vec3f p = center();
    // GL keeps the side where the clip distance is positive, hence the reversed normal. With the
    // centre at the origin, normal (0, 0, 1), radius 10 and width 0.1, the first plane keeps z <=
    // 0 and the second z >= -1: a slab one unit thick.
    const Plane3f clip0(p, -n);
    const Plane3f clip1(p - n * (scene_radius_ * cross_section_width_), n);
    program->set_uniform("clippingPlane0", clip0.data());
    program->set_uniform("clippingPlane1", clip1.data());
}

void ClippingPlane::set_discard_primitives(ShaderProgram *program, bool plane_clip_discard_primitive) const {
    program->set_uniform("planeClippingDiscard", static_cast<int>(plane_clip_discard_primitive && !cross_section_));
}

void ClippingPlane::draw(const Camera *camera) const {
    if (!enabled_ || !visible_)
        return;
    // The plane's own drawables are not cut by it.
    auto *self = const_cast<ClippingPlane *>(this);
    // set_program reads this flag, so the drawables below turn clipping off for themselves. A
    // return added before the flag is restored at the end would leave the plane disabled.
    self->enabled_ = false;

    const float r = scene_radius_;
    const Mat4f m = manipulator_->frame()->matrix();
    const std::vector<Vec3f> corners = {m * Vec3f(-r, -r, 0.0f), m * Vec3f(r, -r, 0.0f), m * Vec3f(r, r, 0.0f),
                                        m * Vec3f(-r, r, 0.0f)};
    // Four index pairs make the closed outline and two triangles fill the square. They don't
    // depend on the frame, so they are uploaded once, while the corners are uploaded at every
    // draw.
    static const std::vector<unsigned int> outline_indices = {0, 1, 1, 2, 2, 3, 3, 0};
    static const std::vector<unsigned int> quad_indices = {0, 1, 2, 0, 2, 3};

    if (outline_ == nullptr) {
        outline_ = new LinesDrawable("");
        outline_->update_element_buffer(outline_indices);
    }
    outline_->update_vertex_buffer(corners, false);
    outline_->set_line_width(1.0f);
    outline_->set_uniform_coloring(color_);
    outline_->draw(camera);

    // Blending starts after the outline, so it applies to the quad alone.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (quad_ == nullptr) {
        quad_ = new TrianglesDrawable("");
        quad_->update_element_buffer(quad_indices);
    }
    quad_->update_vertex_buffer(corners, false);
    quad_->set_uniform_coloring(color_);
    quad_->set_distinct_back_color(false);
    quad_->draw(camera);
    glDisable(GL_BLEND);

    // Plain true is right here because the test at the top has already returned for a disabled
    // plane.
    self->enabled_ = true;
}

bool ClippingPlane::is_point_within_range(const Vec3f &point, float radius) const {
    if (!enabled_)
        return true;
    const Vec3f n = normal();
    const Vec3f p = center();
    // Only a sphere wholly on the removed side is rejected. With normal (0, 0, 1) at the origin
    // and radius 1, a centre at z = 0.5 has value -0.5 and stays, while z = 1.5 has -1.5 and is
    // out.
    if (Plane3f(p, -n).value(point) < -radius)
        return false;
    if (cross_section_ && Plane3f(p - n * (scene_radius_ * cross_section_width_), n).value(point) < -radius)
        return false;
    return true;
}

} // namespace tq
