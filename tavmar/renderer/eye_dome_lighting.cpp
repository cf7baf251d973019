/*
 * Draws a scene into an offscreen framebuffer, derives a shading from its depth and combines that
 * with its colour. begin() records the viewport and depth range, readies programs and framebuffers
 * and binds the scene framebuffer; active_ tells end() whether that succeeded. end() then runs
 * four passes in a fixed order: shade_high() and shade_low() read the scene depth, blur_low()
 * filters the low-resolution shading, and compose() draws the result into the caller's target. The
 * size and depth range stored by begin() must therefore stay unchanged until end() returns.
 */
#include <tavmar/renderer/eye_dome_lighting.h>

#include <algorithm>
#include <cmath>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/effect_support.h>
#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shape.h>

namespace tq {

namespace {

const std::vector<ShaderProgram::Attribute> &quad_attributes() {
    static const std::vector<ShaderProgram::Attribute> attributes = {{ShaderProgram::POSITION, "vertexMC"},
                                                                     {ShaderProgram::TEXCOORD, "tcoordMC"}};
    return attributes;
}

} // namespace

EyeDomeLighting::EyeDomeLighting(Camera *camera) : camera_(camera) {
    for (int k = 0; k < 8; ++k) {
        // Eight directions 45 degrees apart: k = 1 gives pi/4 and roughly (0.707, 0.707). Dividing
        // by the length below takes out rounding left by the conversion to float.
        const double angle = k * 2.0 * M_PI * 0.125;
        const float x = static_cast<float>(std::cos(angle));
        const float y = static_cast<float>(std::sin(angle));
        const float length = std::sqrt(x * x + y * y);
        neighbours_[k] = Vec4f(x / length, y / length, 0.0f, 0.0f);
    }
}

EyeDomeLighting::~EyeDomeLighting() {
    clear();
}

void EyeDomeLighting::clear() {
    delete scene_fbo_;
    delete shade_fbo_;
    delete low_fbo_;
    delete filter_fbo_;
    // Null pointers let init_frame_buffers() create the objects afresh and make a second clear()
    // harmless.
    scene_fbo_ = shade_fbo_ = low_fbo_ = filter_fbo_ = nullptr;
}

int EyeDomeLighting::low_width() const {
    // The cast drops the fraction: 1025 pixels over a factor of 2 give 512. A width of 1 would
    // give 0, which max() lifts to 1.
    return std::max(1, static_cast<int>(static_cast<float>(width_) / low_res_factor_));
}

int EyeDomeLighting::low_height() const {
    return std::max(1, static_cast<int>(static_cast<float>(height_) / low_res_factor_));
}

void EyeDomeLighting::init_shader_programs() {
    shade_program_ = internal::effect_program("edl/edl_shade", quad_attributes());
    compose_program_ = internal::effect_program("edl/edl_compose", quad_attributes());
    filter_program_ = internal::effect_program("edl/edl_bilateral_filter", quad_attributes());
}

void EyeDomeLighting::init_frame_buffers(int width, int height) {
    if (!scene_fbo_) {
        scene_fbo_ = new FramebufferObject(width, height, 0);
        scene_fbo_->add_color_texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
        scene_fbo_->add_depth_texture(GL_DEPTH24_STENCIL8, GL_NEAREST, GL_NONE, GL_LEQUAL);
    }
    // With no depth attachment here or in the low-resolution framebuffers, the depth test cannot
    // reject the quads, so the shading passes leave the caller's test setting alone.
    if (!shade_fbo_) {
        shade_fbo_ = new FramebufferObject(width, height, 0);
        shade_fbo_->add_color_texture(GL_RGBA32F, GL_RGBA, GL_FLOAT, GL_NEAREST);
    }
    // The half-resolution shading and its filtered copy lie in framebuffers of their own, so that the filter
    // samples no texture of the framebuffer it draws into.
    for (FramebufferObject **fbo : {&low_fbo_, &filter_fbo_}) {
        if (!*fbo) {
            *fbo = new FramebufferObject(low_width(), low_height(), 0);
            (*fbo)->add_color_texture(GL_RGBA32F, GL_RGBA, GL_FLOAT, GL_NEAREST);
        }
        (*fbo)->ensure_size(low_width(), low_height());
    }
    scene_fbo_->ensure_size(width, height);
    shade_fbo_->ensure_size(width, height);
}

void EyeDomeLighting::begin() {
    // Reset first so that each early return below leaves end() with nothing to do, even when an
    // earlier begin() never got its end().
    active_ = false;
    glGetIntegerv(GL_VIEWPORT, viewport_);
    width_ = viewport_[2];
    height_ = viewport_[3];
    if (camera_->type() == Camera::PERSPECTIVE) {
        near_ = camera_->zNear();
        far_ = camera_->zFar();
    } else {
        // A scene radius of 3 gives the range 6 to 30.
        near_ = 2.0f * camera_->sceneRadius();
        far_ = 10.0f * camera_->sceneRadius();
    }
    init_shader_programs();
    if (!shade_program_ || !compose_program_ || !filter_program_ || width_ <= 0 || height_ <= 0)
        return;
    init_frame_buffers(width_, height_);
    if (!scene_fbo_->is_valid() || !shade_fbo_->is_valid() || !low_fbo_->is_valid() || !filter_fbo_->is_valid())
        return;
    if (!scene_fbo_->bind(GL_FRAMEBUFFER))
        return;
    scene_fbo_->activate_draw_buffer(0);
    glViewport(0, 0, width_, height_);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    active_ = true;
}

void EyeDomeLighting::end() {
    if (!active_)
        return;
    active_ = false;
    scene_fbo_->release(GL_FRAMEBUFFER);
    // This comes before SavedGlState is made, so that the viewport it stores, and restores when
    // end() returns, is the caller's and not the one begin() set.
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    const internal::SavedGlState saved;
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, width_, height_);
    shade_high(camera_->sceneRadius());
    shade_low();
    blur_low();
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    compose();
}

void EyeDomeLighting::shade_high(float scene_radius) {
    if (!shade_program_)
        return;
    shade_fbo_->bind(GL_FRAMEBUFFER);
    shade_fbo_->activate_draw_buffer(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    shade_program_->bind();
    shade_program_->bind_texture("s2_depth", scene_fbo_->depth_texture(true), 0, GL_TEXTURE_2D);
    const Vec3f light(0.0f, 0.0f, 1.0f);
    // SX and SY are the step of one pixel in texture coordinates: 1/800 = 0.00125 for a width of
    // 800.
    shade_program_->set_uniform("d", 1.0f)
        ->set_uniform("F_scale", 5.0f)
        ->set_uniform("SX", 1.0f / static_cast<float>(width_))
        ->set_uniform("SY", 1.0f / static_cast<float>(height_))
        ->set_uniform("L", light.data())
        ->set_uniform("N[0]", neighbours_[0].data())
        ->set_uniform("Znear", near_)
        ->set_uniform("Zfar", far_)
        ->set_uniform("SceneSize", 2.0f * scene_radius);
    shape::draw_full_screen_quad(0, 3, 0.0f);
    shade_program_->release_texture(GL_TEXTURE_2D);
    shade_program_->release();
    shade_fbo_->release(GL_FRAMEBUFFER);
}

void EyeDomeLighting::shade_low() {
    if (!shade_program_)
        return;
    low_fbo_->bind(GL_FRAMEBUFFER);
    low_fbo_->activate_draw_buffer(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    shade_program_->bind();
    shade_program_->bind_texture("s2_depth", scene_fbo_->depth_texture(true), 0, GL_TEXTURE_2D);
    const Vec3f light(0.0f, 0.0f, 1.0f);
    // SceneSize is not set here: a GL program keeps its uniform values, so the one from
    // shade_high() still holds and that pass has to run first. The pixel step follows the reduced
    // size, 1/400 for a width of 800.
    shade_program_->set_uniform("d", 2.0f)
        ->set_uniform("F_scale", 5.0f)
        ->set_uniform("SX", 1.0f / (static_cast<float>(width_) / low_res_factor_))
        ->set_uniform("SY", 1.0f / (static_cast<float>(height_) / low_res_factor_))
        ->set_uniform("L", light.data())
        ->set_uniform("N[0]", neighbours_[0].data())
        ->set_uniform("Znear", near_)
        ->set_uniform("Zfar", far_);
    // The viewport is still the full width_ by height_, so the quad gets the low size within it
    // and covers just the part the smaller framebuffer holds.
    shape::draw_quad(0, 3, 0, 0, low_width(), low_height(), width_, height_, 0.0f);
    shade_program_->release_texture(GL_TEXTURE_2D);
    shade_program_->release();
    low_fbo_->release(GL_FRAMEBUFFER);
}

void EyeDomeLighting::blur_low() {
    if (!filter_program_)
        return;
    filter_fbo_->bind(GL_FRAMEBUFFER);
    filter_fbo_->activate_draw_buffer(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    filter_program_->bind();
    filter_program_->bind_texture("s2_I", low_fbo_->color_texture(0, true), 1, GL_TEXTURE_2D);
    filter_program_->bind_texture("s2_D", scene_fbo_->depth_texture(true), 0, GL_TEXTURE_2D);
    filter_program_->set_uniform("SX", 1.0f / (static_cast<float>(width_) / low_res_factor_))
        ->set_uniform("SY", 1.0f / (static_cast<float>(height_) / low_res_factor_))
        ->set_uniform("N", 5)
        ->set_uniform("sigma", 2.5f);
    shape::draw_quad(0, 3, 0, 0, low_width(), low_height(), width_, height_, 0.0f);
    filter_program_->release_texture(GL_TEXTURE_2D);
    filter_program_->release();
    filter_fbo_->release(GL_FRAMEBUFFER);
}

void EyeDomeLighting::compose() {
    if (!compose_program_)
        return;
    // No framebuffer is bound here: the quad goes to the one left bound once the effect's own are
    // released, under the viewport end() has just put back.
    compose_program_->bind();
    compose_program_->bind_texture("s2_S1", shade_fbo_->color_texture(0, true), 2, GL_TEXTURE_2D);
    compose_program_->bind_texture("s2_S2", filter_fbo_->color_texture(0, true), 1, GL_TEXTURE_2D);
    compose_program_->bind_texture("s2_C", scene_fbo_->color_texture(0, true), 0, GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    // Every pixel takes the scene's depth, whatever the target held.
    glEnable(GL_DEPTH_TEST);
    // GL writes depth only while the depth test is enabled, so the test stays on and is made to
    // pass; disabling it would leave the target's old depth in place. The SavedGlState in end()
    // undoes these settings.
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    shape::draw_full_screen_quad(0, 3, 0.0f);
    compose_program_->release_texture(GL_TEXTURE_2D);
    compose_program_->release();
}

} // namespace tq
