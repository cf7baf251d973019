#include "feedback_probe.h"

#include <set>

#include <dlfcn.h>

#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/shader_program.h>

namespace tav_test {

namespace {

FeedbackProbe *active_probe = nullptr;

// The texture binding a sampler type reads; GL_NONE for types that are no sampler (or none of these).
GLenum binding_of(GLenum sampler_type) {
    switch (sampler_type) {
    case GL_SAMPLER_2D:
    case GL_SAMPLER_2D_SHADOW:
    case GL_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_2D:
        return GL_TEXTURE_BINDING_2D;
    case GL_SAMPLER_2D_MULTISAMPLE:
    case GL_INT_SAMPLER_2D_MULTISAMPLE:
    case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE:
        return GL_TEXTURE_BINDING_2D_MULTISAMPLE;
    case GL_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_2D_ARRAY_SHADOW:
        return GL_TEXTURE_BINDING_2D_ARRAY;
    case GL_SAMPLER_3D:
        return GL_TEXTURE_BINDING_3D;
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_CUBE_SHADOW:
        return GL_TEXTURE_BINDING_CUBE_MAP;
    default:
        return GL_NONE;
    }
}

// The textures attached to the draw framebuffer, at any attachment point.
std::set<GLint> attached_textures() {
    std::set<GLint> attached;
    GLint max_attachments = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &max_attachments);
    std::vector<GLenum> points = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
    for (GLint i = 0; i < max_attachments; ++i)
        points.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
    for (const GLenum point : points) {
        GLint type = GL_NONE;
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        GLint name = 0;
        if (type == GL_TEXTURE)
            glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                                  &name);
        if (name != 0)
            attached.insert(name);
    }
    return attached;
}

// The shader manager's name of a GL program, else its number.
std::string program_name(GLint program) {
    for (const tq::ShaderProgram *p : tq::ShaderManager::all_programs())
        if (p && static_cast<GLint>(p->get_program()) == program)
            return "\"" + p->name() + "\"";
    return "program " + std::to_string(program);
}

} // namespace

FeedbackProbe::FeedbackProbe() {
    active_probe = this;
}

FeedbackProbe::~FeedbackProbe() {
    active_probe = nullptr;
}

void FeedbackProbe::on_draw() {
    if (active_probe)
        active_probe->inspect();
}

void FeedbackProbe::inspect() {
    ++draws_;
    GLint framebuffer = 0;
    GLint program = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    if (framebuffer == 0 || program == 0)
        return;
    const std::set<GLint> attached = attached_textures();
    const GLuint id = static_cast<GLuint>(program);
    GLint uniforms = 0;
    glGetProgramiv(id, GL_ACTIVE_UNIFORMS, &uniforms);
    GLint active_unit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active_unit);
    bool samples = false;
    for (GLint u = 0; u < uniforms; ++u) {
        char name[256];
        GLint size = 0;
        GLenum type = GL_NONE;
        glGetActiveUniform(id, static_cast<GLuint>(u), sizeof(name), nullptr, &size, &type, name);
        const GLenum binding = binding_of(type);
        if (binding == GL_NONE)
            continue;
        samples = true;
        // An array reports its first element, "name[0]"; each element names its own unit.
        std::string base = name;
        if (size > 1 && base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0)
            base.resize(base.size() - 3);
        for (GLint element = 0; element < size; ++element) {
            const std::string uniform = size > 1 ? base + "[" + std::to_string(element) + "]" : base;
            GLint unit = 0;
            glGetUniformiv(id, glGetUniformLocation(id, uniform.c_str()), &unit);
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            GLint texture = 0;
            glGetIntegerv(binding, &texture);
            if (texture != 0 && attached.count(texture) > 0)
                loops_.push_back(program_name(program) + ": " + uniform + " samples texture " +
                                 std::to_string(texture) + " (unit " + std::to_string(unit) +
                                 "), attached to the draw framebuffer " + std::to_string(framebuffer));
        }
    }
    glActiveTexture(static_cast<GLenum>(active_unit));
    sampling_draws_ += samples ? 1 : 0;
}

} // namespace tav_test

// The draw calls of this executable, its libraries' included, come here first (an exported definition in the
// executable takes the place of libGL's) and go on to libGL's own.
extern "C" __attribute__((visibility("default"))) void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    using Draw = void (*)(GLenum, GLint, GLsizei);
    static const Draw draw = reinterpret_cast<Draw>(dlsym(RTLD_NEXT, "glDrawArrays"));
    tav_test::FeedbackProbe::on_draw();
    draw(mode, first, count);
}

extern "C" __attribute__((visibility("default"))) void glDrawElements(GLenum mode, GLsizei count, GLenum type,
                                                                      const void *indices) {
    using Draw = void (*)(GLenum, GLsizei, GLenum, const void *);
    static const Draw draw = reinterpret_cast<Draw>(dlsym(RTLD_NEXT, "glDrawElements"));
    tav_test::FeedbackProbe::on_draw();
    draw(mode, count, type, indices);
}
