/*
 * Gives the effects a shared way to get shader programs, feed them a drawable's surface data and
 * leave the GL context as they met it. An effect takes its programs from effect_program(), which
 * goes through the shader manager, and for surface passes hands one to set_surface_uniforms()
 * together with the drawable. A SavedGlState on the stack reads the state in its constructor and
 * writes it back in its destructor, so early returns from the scope are covered too.
 */
#include <tavmar/renderer/effect_support.h>

#include <tavmar/renderer/clipping_plane.h>
#include <tavmar/renderer/drawable_program.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/transform.h>

namespace tq {

namespace internal {

namespace {

void set_enabled(GLenum capability, GLboolean enabled) {
    if (enabled)
        glEnable(capability);
    else
        glDisable(capability);
}

} // namespace

ShaderProgram *effect_program(const std::string &name, const std::vector<ShaderProgram::Attribute> &attributes,
                              const std::vector<std::string> &outputs) {
    // The name alone is the key of the look-up, so attributes and outputs matter only on a call
    // that has to build the program.
    ShaderProgram *program = ShaderManager::get_program(name);
    if (program == nullptr)
        program = ShaderManager::create_program_from_files(name, attributes, outputs, false);
    return program;
}

void set_surface_uniforms(ShaderProgram *program, const TrianglesDrawable *drawable) {
    const Mat4f manip = drawable->manipulated_matrix();
    const Mat3f normal = transform::normal_matrix(manip);
    // Both conditions are needed: a drawable with a non-uniform colouring method but colour buffer
    // 0 has no colours to read, so the flag goes out as 0. The default colour is sent in either
    // case.
    const bool per_vertex_color = drawable->coloring_method() != State::UNIFORM_COLOR && drawable->color_buffer() != 0;
    program->set_uniform("MANIP", manip.data())
        ->set_uniform("NORMAL", normal.data())
        ->set_uniform("smooth_shading", static_cast<int>(drawable->smooth_shading()))
        ->set_uniform("per_vertex_color", static_cast<int>(per_vertex_color))
        ->set_uniform("default_color", drawable->color().data());
    set_material(program, drawable->material());
    set_selection(program, *drawable);
    ClippingPlane::instance()->set_program(program);
    ClippingPlane::instance()->set_discard_primitives(program, drawable->plane_clip_discard_primitive());
}

SavedGlState::SavedGlState() {
    depth_test_ = glIsEnabled(GL_DEPTH_TEST);
    blend_ = glIsEnabled(GL_BLEND);
    scissor_test_ = glIsEnabled(GL_SCISSOR_TEST);
    cull_face_ = glIsEnabled(GL_CULL_FACE);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask_);
    glGetIntegerv(GL_DEPTH_FUNC, &depth_func_);
    glGetIntegerv(GL_BLEND_SRC_RGB, &blend_src_rgb_);
    glGetIntegerv(GL_BLEND_DST_RGB, &blend_dst_rgb_);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend_src_alpha_);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &blend_dst_alpha_);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &blend_equation_rgb_);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blend_equation_alpha_);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_color_);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clear_depth_);
    glGetIntegerv(GL_VIEWPORT, viewport_);
    glGetFloatv(GL_POINT_SIZE, &point_size_);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active_texture_);
}

SavedGlState::~SavedGlState() {
    set_enabled(GL_DEPTH_TEST, depth_test_);
    set_enabled(GL_BLEND, blend_);
    set_enabled(GL_SCISSOR_TEST, scissor_test_);
    set_enabled(GL_CULL_FACE, cull_face_);
    glDepthMask(depth_mask_);
    glDepthFunc(static_cast<GLenum>(depth_func_));
    // Colour and alpha factors are put back separately: with GL_SRC_ALPHA for colour and GL_ONE
    // for alpha, plain glBlendFunc would force one factor on both.
    glBlendFuncSeparate(static_cast<GLenum>(blend_src_rgb_), static_cast<GLenum>(blend_dst_rgb_),
                        static_cast<GLenum>(blend_src_alpha_), static_cast<GLenum>(blend_dst_alpha_));
    glBlendEquationSeparate(static_cast<GLenum>(blend_equation_rgb_), static_cast<GLenum>(blend_equation_alpha_));
    glClearColor(clear_color_[0], clear_color_[1], clear_color_[2], clear_color_[3]);
    glClearDepth(clear_depth_);
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glPointSize(point_size_);
    glUseProgram(static_cast<GLuint>(program_));
    // Only the choice of unit is restored. Texture bindings are not read by the constructor, so
    // those an effect changes stay changed.
    glActiveTexture(static_cast<GLenum>(active_texture_));
}

} // namespace internal

} // namespace tq
