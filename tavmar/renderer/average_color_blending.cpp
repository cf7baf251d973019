/*
 * Blends transparent surfaces in two stages, without sorting them. draw() first has
 * geometry_pass() add up the visible surfaces in an off-screen float framebuffer, then draws a
 * full-screen quad whose shader turns the two sums into the final pixels. init() has to run before
 * draw() sets its own clear colour, because it reads the current one as the background. The
 * framebuffer is kept from one call to the next.
 */
#include <tavmar/renderer/average_color_blending.h>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/effect_support.h>
#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shape.h>
#include <tavmar/util/setting.h>

namespace tq {

AverageColorBlending::AverageColorBlending(Camera *camera) : Transparency(camera) {}

AverageColorBlending::~AverageColorBlending() {
    clear();
}

void AverageColorBlending::clear() {
    delete fbo_;
    fbo_ = nullptr;
}

void AverageColorBlending::init(int width, int height) {
    if (!fbo_) {
        // Sums can pass 1, which a normalised format would cut off, so both textures hold 32-bit
        // floats.
        fbo_ = new FramebufferObject(width, height, 4);
        fbo_->add_color_texture(GL_RGBA32F, GL_RGBA, GL_FLOAT, GL_NEAREST);
        fbo_->add_color_texture(GL_R32F, GL_RED, GL_FLOAT, GL_NEAREST);
    }
    fbo_->ensure_size(width, height);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, background_color_.data());
}

void AverageColorBlending::draw(const std::vector<TrianglesDrawable *> &surfaces) {
    if (surfaces.empty())
        return;
    const internal::SavedGlState saved;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (viewport[2] <= 0 || viewport[3] <= 0)
        return;
    init(viewport[2], viewport[3]);
    if (!fbo_->is_valid() || !fbo_->bind(GL_FRAMEBUFFER))
        return;

    // Without the depth test, a fragment behind another one still adds its share.
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, viewport[2], viewport[3]);
    fbo_->activate_draw_buffers(0, 1);
    // Both sums must start from zero; the clear colour found on entry is already in
    // background_color_.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Each fragment is added unscaled: outputs of 0.3 and 0.4 leave 0.7 in a channel, whichever is
    // drawn first.
    glBlendFunc(GL_ONE, GL_ONE);
    geometry_pass(surfaces);
    fbo_->release(GL_FRAMEBUFFER);
    // The accumulation filled its textures from (0, 0), but the quad has to cover the viewport
    // found on entry, which may start elsewhere.
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);

    ShaderProgram *program =
        internal::effect_program("transparency/average_color_blend", {{ShaderProgram::POSITION, "vtx_position"},
                                                                      {ShaderProgram::TEXCOORD, "vtx_texcoord"}});
    if (!program)
        return;
    // The quad replaces pixels, so the additive blending must be off by now.
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    program->bind();
    program->set_uniform("BackgroundColor", background_color_.data());
    program->bind_texture("ColorTex0", fbo_->color_texture(0, true), 0, GL_TEXTURE_2D);
    program->bind_texture("ColorTex1", fbo_->color_texture(1, true), 1, GL_TEXTURE_2D);
    shape::draw_full_screen_quad(0, 3, 0.0f);
    program->release_texture(GL_TEXTURE_2D);
    program->release();
}

void AverageColorBlending::geometry_pass(const std::vector<TrianglesDrawable *> &surfaces) {
    ShaderProgram *program =
        internal::effect_program("transparency/average_color_init",
                                 {{ShaderProgram::POSITION, "vtx_position"}, {ShaderProgram::NORMAL, "vtx_normal"}},
                                 {"fragOutput0", "fragOutput1"});
    if (!program)
        return;
    const Mat4f mvp = camera_->modelViewProjectionMatrix();
    // The inverse model-view matrix takes the light from camera coordinates to those of the
    // vertices, so the light moves with the camera.
    const Vec4f light = inverse(camera_->modelViewMatrix()) * setting::light_position;
    const Vec3f eye = camera_->position();
    program->bind();
    program->set_uniform("MVP", mvp.data())->set_uniform("wLightPos", light.data())->set_uniform("wCamPos", eye.data());
    for (const TrianglesDrawable *d : surfaces) {
        if (!d->is_visible())
            continue;
        internal::set_surface_uniforms(program, d);
        program->set_uniform("Alpha", d->opacity());
        d->gl_draw();
    }
    program->release();
}

} // namespace tq
