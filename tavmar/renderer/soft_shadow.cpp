/*
 * Draws surfaces with soft shadows in two passes that share one square framebuffer.
 * shadow_map_pass fills its red float texture and its depth texture, and render_pass reads both
 * while shading the visible surfaces and the optional background. ensure_fbo has to come first,
 * because the passes use fbo_ without creating it. The light matrix and frustum must still be
 * those the maps were drawn with when render_pass runs.
 */
#include <tavmar/renderer/soft_shadow.h>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_program.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/effect_support.h>
#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/renderer/frustum.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/util/setting.h>

namespace tq {

SoftShadow::SoftShadow(Camera *camera) : Shadow(camera), softness_(setting::effect_shadow_softness) {}

SoftShadow::~SoftShadow() = default;

void SoftShadow::ensure_fbo() {
    if (!fbo_) {
        fbo_ = new FramebufferObject(shadow_map_size_, shadow_map_size_, 0);
        fbo_->add_color_texture(GL_R32F, GL_RED, GL_FLOAT, GL_LINEAR);
        // In compare mode a shadow sampler returns the result of a depth test instead of the depth
        // itself, and linear filtering can blend neighbouring results. Raw depths are read from
        // the colour texture instead.
        fbo_->add_depth_texture(GL_DEPTH_COMPONENT32F, GL_LINEAR, GL_COMPARE_REF_TO_TEXTURE, GL_LEQUAL);
    }
    // Covers a change of shadow_map_size_ after the framebuffer was created.
    fbo_->ensure_size(shadow_map_size_, shadow_map_size_);
}

void SoftShadow::shadow_map_pass(const std::vector<TrianglesDrawable *> &surfaces) {
    ShaderProgram *program =
        internal::effect_program("shadow/soft_shadow_generate", {{ShaderProgram::POSITION, "vtx_position"}});
    if (!program || !fbo_->bind(GL_FRAMEBUFFER))
        return;
    fbo_->activate_draw_buffer(0);
    // The clear colour is global GL state, so it is saved here and put back after the pass.
    GLfloat clear_color[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_color);
    // Texels no surface covers keep 1 in red, the same far value the depth is cleared to.
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_depths(program, surfaces);
    glClearColor(clear_color[0], clear_color[1], clear_color[2], clear_color[3]);
    fbo_->release(GL_FRAMEBUFFER);
}

void SoftShadow::render_pass(const std::vector<TrianglesDrawable *> &surfaces) {
    ShaderProgram *program = internal::effect_program("shadow/soft_shadow_rendering", surface_attributes());
    if (!program)
        return;
    program->bind();
    set_view_uniforms(program);
    const Vec2f radius(softness_, softness_);
    program->set_uniform("samplePattern", sample_pattern_)
        ->set_uniform("lightViewMatrix", light_view_matrix_.data())
        ->set_uniform("lightRadiusUV", radius.data())
        ->set_uniform("lightZNear", light_frustum_->near_distance())
        ->set_uniform("lightZFar", light_frustum_->far_distance());
    // The maps take units 1 and 2 because unit 0 is used for the surface's own texture in the
    // loop.
    program->bind_texture("shadowMapDepth", fbo_->color_texture(0, true), 1, GL_TEXTURE_2D);
    program->bind_texture("shadowMapPCF", fbo_->depth_texture(true), 2, GL_TEXTURE_2D);
    for (const TrianglesDrawable *d : surfaces) {
        if (!d->is_visible())
            continue;
        internal::set_surface_uniforms(program, d);
        program->set_uniform("two_sides_lighting", static_cast<int>(d->lighting_two_sides()))
            ->set_uniform("distinct_back_color", static_cast<int>(d->distinct_back_color()))
            ->set_uniform("backside_color", d->back_color().data())
            ->set_uniform("is_background", 0);
        const bool use_texture = internal::uses_texture(*d);
        program->set_uniform("use_texture", static_cast<int>(use_texture));
        if (use_texture) {
            program->bind_texture("textureID", internal::texture_id(d->texture()), 0, GL_TEXTURE_2D);
            program->set_uniform("texture_repeat", d->texture_repeat())
                ->set_uniform("fractional_repeat", d->texture_fractional_repeat());
            d->gl_draw();
            program->release_texture(GL_TEXTURE_2D);
        } else {
            d->gl_draw();
        }
    }
    if (virtual_background_ && background_) {
        // The uniforms still hold the values of the last surface drawn, so they are reset before
        // the background.
        program->set_uniform("two_sides_lighting", 0)
            ->set_uniform("distinct_back_color", 0)
            ->set_uniform("use_texture", 0);
        draw_background(program);
    }
    // The two maps are left on no unit: samplers of other programs must not meet a comparing depth texture.
    for (const GLenum unit : {GL_TEXTURE1, GL_TEXTURE2}) {
        glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    program->release_texture(GL_TEXTURE_2D);
    program->release();
}

} // namespace tq
