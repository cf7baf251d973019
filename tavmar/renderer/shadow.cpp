/*
 * Draws surfaces with shadows in two passes that share one depth texture. draw() fits the frusta
 * to the camera's scene sphere, writes depth as seen from the light into the square map, then
 * draws the surfaces and the backdrop for the camera against that map. Order matters in init():
 * the light frustum may read the camera frustum's corners, the backdrop reads the light frustum,
 * and both passes read the matrices stored last. The framebuffer, frusta and backdrop are made on
 * first use and reused across frames until clear().
 */
#include <tavmar/renderer/shadow.h>

#include <algorithm>
#include <cfloat>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/clipping_plane.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/effect_support.h>
#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/renderer/frustum.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/transform.h>
#include <tavmar/util/setting.h>

namespace tq {

namespace {

// Clip coordinates to texture coordinates and depth: scale by 0.5, then move by 0.5 (column-major).
Mat4f bias_matrix() {
    // On each axis -1 becomes 0 and 1 stays 1, so x and y address the map and z compares directly
    // with stored depth.
    Mat4f m = Mat4f::identity();
    m(0, 0) = m(1, 1) = m(2, 2) = 0.5f;
    m(0, 3) = m(1, 3) = m(2, 3) = 0.5f;
    return m;
}

} // namespace

Shadow::Shadow(Camera *camera)
    : camera_(camera), background_color_(setting::background_color),
      light_distance_(setting::effect_shadow_light_distance), darkness_(setting::effect_shadow_darkness) {}

Shadow::~Shadow() {
    clear();
}

void Shadow::clear() {
    delete fbo_;
    delete camera_frustum_;
    delete light_frustum_;
    delete background_;
    // Null pointers make the next init() build everything again, and a second clear() harmless.
    fbo_ = nullptr;
    camera_frustum_ = light_frustum_ = nullptr;
    background_ = nullptr;
}

void Shadow::set_light_distance(float distance) {
    // The light sits distance x r from the centre, so the near plane falls at (distance - 1) x r;
    // 1.1 keeps that at 0.1 r, in front of the light. NaN fails the comparison and also gives 1.1.
    light_distance_ = distance > 1.1f ? distance : 1.1f;
}

void Shadow::set_darkness(float darkness) {
    darkness_ = std::min(1.0f, std::max(0.0f, darkness));
}

Vec3f Shadow::light_direction() const {
    // The inverse model-view takes camera space to world space. The light position is read from
    // the settings on every call, so a change there shows in the next frame.
    const Mat3f n = transform::normal_matrix(inverse(camera_->modelViewMatrix()));
    const Vec4f &light = setting::light_position;
    return normalize(n * Vec3f(light.x, light.y, light.z));
}

Vec3f Shadow::camera_up_in_world() const {
    const Mat3f n = transform::normal_matrix(inverse(camera_->modelViewMatrix()));
    return n * Vec3f(0.0f, 1.0f, 0.0f);
}

void Shadow::draw(const std::vector<TrianglesDrawable *> &surfaces) {
    const internal::SavedGlState saved;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    init();
    // Without a usable framebuffer nothing is drawn, not even the unshadowed surfaces.
    if (!fbo_->is_valid())
        return;
    // Both passes need the nearest surface: the map to be a depth map, the render pass for the backdrop,
    // which is drawn last.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // glClear leaves depth untouched while the depth mask is off, so the mask must be on before
    // the map pass clears.
    glDepthMask(GL_TRUE);
    // A scissor box left by the caller would cut both the clear and the drawing in the map.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, shadow_map_size_, shadow_map_size_);
    shadow_map_pass(surfaces);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    render_pass(surfaces);
}

void Shadow::init() {
    ensure_fbo();
    compute_camera_frustum();
    compute_light_frustum();
    if (virtual_background_)
        update_virtual_background();
    light_view_matrix_ = light_frustum_->view_matrix();
    light_projection_matrix_ = light_frustum_->projection_matrix();
    // Applied right to left: world to light view, to light clip space, to texture range. It must
    // use the same two matrices as draw_depths(), or lookups miss the depths written there.
    shadow_matrix_ = bias_matrix() * light_projection_matrix_ * light_view_matrix_;
}

void Shadow::ensure_fbo() {
    if (!fbo_) {
        fbo_ = new FramebufferObject(shadow_map_size_, shadow_map_size_, 0);
        // Compare mode makes a lookup return the result of "reference <= stored depth" instead of
        // the depth itself, and linear filtering softens that result between neighbouring texels.
        fbo_->add_depth_texture(GL_DEPTH_COMPONENT32F, GL_LINEAR, GL_COMPARE_REF_TO_TEXTURE, GL_LEQUAL);
    }
    fbo_->ensure_size(shadow_map_size_, shadow_map_size_);
}

void Shadow::compute_camera_frustum() {
    if (!camera_frustum_)
        camera_frustum_ = new Frustum(Frustum::PERSPECTIVE);
    const float aspect = static_cast<float>(camera_->screenWidth()) / static_cast<float>(camera_->screenHeight());
    // The field of view is widened by 0.2, so the corners used to extend the light frustum lie
    // somewhat outside the visible volume.
    camera_frustum_->set_perspective(camera_->fieldOfView() + 0.2f, aspect, camera_->zNear(), camera_->zFar());
    camera_frustum_->orient(camera_->position(), camera_->position() + camera_->viewDirection(), camera_->upVector());
}

// The light looks at the scene centre, so the view matrix must exist before the depth range can be
// measured along its axis. View space looks down negative z: nearer points have larger z, and
// distances are negated z.
void Shadow::compute_light_frustum() {
    if (!light_frustum_)
        light_frustum_ = new Frustum(Frustum::PERSPECTIVE);
    const float r = camera_->sceneRadius();
    const Vec3f c = camera_->sceneCenter();
    light_pos_ = c + light_direction() * (r * light_distance_);
    light_frustum_->orient(light_pos_, c, camera_up_in_world());
    const Mat4f view = light_frustum_->view_matrix();

    const Vec4f center_in_light = view * Vec4f(c, 1.0f);
    const float zc = center_in_light.z / center_in_light.w;
    const float nearest = std::max(zc + r, -FLT_MAX);
    float farthest = std::min(zc - r, FLT_MAX);
    // With no backdrop to end the volume, the far plane reaches out to the camera frustum's
    // corners.
    if (!virtual_background_) {
        for (const Vec3f &corner : camera_frustum_->vertices())
            farthest = std::min(farthest, (view * Vec4f(corner, 1.0f)).z);
    }
    const float near = -nearest;
    // For r = 1 and light distance 1.5, zc is -1.5, giving near 0.5 and far 2.5 with the backdrop
    // on. Without it, a corner at z = -20 asks for far 20, but the cap gives 10.5.
    const float far = std::min(near + 10.0f * r, -farthest);

    // This temporary projection only serves to locate the centre across the view; set_frustum()
    // below replaces it.
    light_frustum_->set_ortho(-1.0f, 1.0f, -1.0f, 1.0f, near, far);
    const Vec4f projected = light_frustum_->projection_matrix() * view * Vec4f(c, 1.0f);
    const float x = projected.x / projected.w;
    const float y = projected.y / projected.w;
    light_frustum_->set_frustum(2.0f * std::max(x + r, -FLT_MAX), 2.0f * std::max(y + r, -FLT_MAX),
                                near > 0.001f ? near : 0.001f, far);
}

void Shadow::update_virtual_background() {
    const float r = camera_->sceneRadius();
    const Vec3f light = light_direction();
    // The quad is lifted slightly off the far plane towards the light, so its depth stays just
    // under the cleared value 1.0 and it counts as lit where the map is empty.
    const Vec3f p = light_frustum_->far_center() + light * (0.002f * r);
    const Vec3f a = light_frustum_->up_vector();
    const float e = light_frustum_->far_width();
    const Vec3f s = normalize(cross(a, light)) * e;
    const Vec3f t = normalize(a) * e;
    if (!background_)
        background_ = new TrianglesDrawable("");
    // s and t are each a full far width long, so the quad spans twice that width: a width of 4
    // gives sides of 8.
    background_->update_vertex_buffer({p - s - t, p + s - t, p + s + t, p - s + t});
    background_->update_texcoord_buffer({Vec2f(-1, -1), Vec2f(1, -1), Vec2f(1, 1), Vec2f(-1, 1)});
    background_->update_element_buffer(std::vector<unsigned int>{0, 1, 2, 0, 2, 3});
    background_->update_normal_buffer(std::vector<Vec3f>(4, light));
}

void Shadow::shadow_map_pass(const std::vector<TrianglesDrawable *> &surfaces) {
    ShaderProgram *program =
        internal::effect_program("shadow/shadow_generate", {{ShaderProgram::POSITION, "vtx_position"}});
    if (!program || !fbo_->bind(GL_FRAMEBUFFER))
        return;
    // The map has depth only, so colour output is switched off.
    fbo_->deactivate_draw_buffers();
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    draw_depths(program, surfaces);
    fbo_->release(GL_FRAMEBUFFER);
}

void Shadow::render_pass(const std::vector<TrianglesDrawable *> &surfaces) {
    ShaderProgram *program = internal::effect_program("shadow/shadow_rendering", surface_attributes());
    if (!program)
        return;
    program->bind();
    set_view_uniforms(program);
    program->bind_texture("shadowMap", fbo_->depth_texture(true), 0, GL_TEXTURE_2D);
    for (const TrianglesDrawable *d : surfaces) {
        if (!d->is_visible())
            continue;
        internal::set_surface_uniforms(program, d);
        // Uniforms keep their value in the program, and draw_background() leaves this one at 1
        // after the previous frame.
        program->set_uniform("is_background", 0);
        d->gl_draw();
    }
    draw_background(program);
    program->release_texture(GL_TEXTURE_2D);
    program->release();
}

const std::vector<ShaderProgram::Attribute> &Shadow::surface_attributes() {
    static const std::vector<ShaderProgram::Attribute> attributes = {{ShaderProgram::POSITION, "vtx_position"},
                                                                     {ShaderProgram::TEXCOORD, "vtx_texcoord"},
                                                                     {ShaderProgram::COLOR, "vtx_color"},
                                                                     {ShaderProgram::NORMAL, "vtx_normal"}};
    return attributes;
}

void Shadow::draw_depths(ShaderProgram *program, const std::vector<TrianglesDrawable *> &surfaces) const {
    program->bind();
    const Mat4f mvp = light_projection_matrix_ * light_view_matrix_;
    // The light matrices are the same for the whole pass; the manipulation matrix and clipping
    // state are set again for each drawable.
    program->set_uniform("MVP", mvp.data());
    for (const TrianglesDrawable *d : surfaces) {
        if (!d->is_visible())
            continue;
        program->set_uniform("MANIP", d->manipulated_matrix().data());
        ClippingPlane::instance()->set_program(program);
        ClippingPlane::instance()->set_discard_primitives(program, d->plane_clip_discard_primitive());
        d->gl_draw();
    }
    program->release();
}

void Shadow::set_view_uniforms(ShaderProgram *program) const {
    const Mat4f mvp = camera_->modelViewProjectionMatrix();
    const Vec3f eye = camera_->position();
    program->set_uniform("MVP", mvp.data())
        ->set_uniform("SHADOW", shadow_matrix_.data())
        ->set_uniform("wLightPos", light_pos_.data())
        ->set_uniform("wCamPos", eye.data())
        ->set_uniform("darkness", darkness_);
}

void Shadow::draw_background(ShaderProgram *program) const {
    if (!virtual_background_ || !background_)
        return;
    internal::set_surface_uniforms(program, background_);
    // Set after the general surface uniforms, so that the flat background colour takes the place
    // of the drawable's own colouring.
    program->set_uniform("default_color", background_color_.data())
        ->set_uniform("per_vertex_color", 0)
        ->set_uniform("is_background", 1);
    background_->gl_draw();
}

void Shadow::draw_light_frustum() {
    if (!light_frustum_)
        return;
    // Twice the backdrop's own 0.002 r lift, which puts the far outline in front of the quad.
    const Vec3f offset = light_direction() * (0.004f * camera_->sceneRadius());
    std::vector<Vec3f> points = light_frustum_->vertices();
    for (std::size_t i = 4; i < 8; ++i)
        points[i] = points[i] + offset;
    // The light becomes point 8, the end shared by the last four edges in the index list.
    points.push_back(light_pos_);
    LinesDrawable frustum("frustum");
    frustum.update_vertex_buffer(points);
    frustum.update_element_buffer(
        std::vector<unsigned int>{0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 4, 8, 5, 8, 6, 8, 7, 8});
    frustum.set_uniform_coloring(Vec4f(0.0f, 0.0f, 1.0f, 1.0f));
    frustum.draw(camera_);
}

} // namespace tq
