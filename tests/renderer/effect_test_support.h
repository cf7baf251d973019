#ifndef TESTS_RENDERER_EFFECT_TEST_SUPPORT_H
#define TESTS_RENDERER_EFFECT_TEST_SUPPORT_H

// Scenes, missing programs and GL state snapshots for the rendering-effect tests.

#include <array>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gl_test_support.h"

#include <tavmar/core/types.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/resource.h>

namespace effect_test {

// The axis-aligned rectangle from (x0, y0) to (x1, y1) at height z, facing +z, unlit in one colour; drawn
// for `model` (and moved by its manipulator) when one is given.
inline std::unique_ptr<tq::TrianglesDrawable> rectangle(float x0, float y0, float x1, float y1, float z,
                                                        const tq::Vec4f &color, bool lit = false,
                                                        tq::Model *model = nullptr) {
    auto d = std::make_unique<tq::TrianglesDrawable>("rectangle", model);
    d->update_vertex_buffer({tq::Vec3f(x0, y0, z), tq::Vec3f(x1, y0, z), tq::Vec3f(x1, y1, z), tq::Vec3f(x0, y1, z)});
    d->update_normal_buffer(std::vector<tq::Vec3f>(4, tq::Vec3f(0, 0, 1)));
    d->update_element_buffer(std::vector<unsigned int>{0, 1, 2, 0, 2, 3});
    d->set_uniform_coloring(color);
    d->set_lighting(lit);
    return d;
}

// The build's shader folder copied without the files of the named programs ("edl/edl_compose"), used as the
// resource folder while it lives; the shader manager starts afresh at both ends.
class ShadersWithout {
public:
    explicit ShadersWithout(const std::vector<std::string> &programs) : saved_(tq::resource::directory()) {
        const std::string from = saved_ + "/shaders";
        std::vector<std::string> files;
        tq::file_system::get_files(from, files, true);
        for (const std::string &file : files) {
            bool skip = false;
            for (const std::string &program : programs)
                skip = skip || tq::file_system::name_less_extension(file) == program;
            if (skip)
                continue;
            const std::string to = dir_ / ("shaders/" + file);
            if (!tq::file_system::is_directory(tq::file_system::parent_directory(to)))
                tq::file_system::create_directory(tq::file_system::parent_directory(to));
            tq::file_system::copy_file(from + "/" + file, to);
        }
        tq::ShaderManager::terminate();
        tq::resource::initialize(dir_.path());
    }
    ~ShadersWithout() {
        tq::ShaderManager::terminate();
        tq::resource::initialize(saved_);
    }
    ShadersWithout(const ShadersWithout &) = delete;
    ShadersWithout &operator=(const ShadersWithout &) = delete;

private:
    tav_test::TempDir dir_;
    std::string saved_;
};

// A float uniform of a cached program, as the program holds it now; NaN when there is no such uniform.
inline float uniform_value(const std::string &program_name, const std::string &uniform) {
    const tq::ShaderProgram *program = tq::ShaderManager::get_program(program_name);
    if (!program)
        return std::numeric_limits<float>::quiet_NaN();
    const GLint location = glGetUniformLocation(program->get_program(), uniform.c_str());
    if (location < 0)
        return std::numeric_limits<float>::quiet_NaN();
    float value = 0.0f;
    glGetUniformfv(program->get_program(), location, &value);
    return value;
}

// The GL state an effect may touch, as numbers, for comparing before and after.
inline std::vector<double> gl_state() {
    std::vector<double> state;
    for (const GLenum cap : {GL_DEPTH_TEST, GL_BLEND, GL_SCISSOR_TEST, GL_CULL_FACE})
        state.push_back(glIsEnabled(cap));
    for (const GLenum name : {GL_DEPTH_WRITEMASK}) {
        GLboolean b = GL_FALSE;
        glGetBooleanv(name, &b);
        state.push_back(b);
    }
    for (const GLenum name : {GL_DEPTH_FUNC, GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA,
                              GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA, GL_CURRENT_PROGRAM, GL_ACTIVE_TEXTURE,
                              GL_DRAW_FRAMEBUFFER_BINDING, GL_READ_FRAMEBUFFER_BINDING}) {
        GLint v = 0;
        glGetIntegerv(name, &v);
        state.push_back(v);
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    state.insert(state.end(), viewport, viewport + 4);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    state.insert(state.end(), clear, clear + 4);
    GLfloat value = 0.0f;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &value);
    state.push_back(value);
    glGetFloatv(GL_POINT_SIZE, &value);
    state.push_back(value);
    return state;
}

// Names for the entries of gl_state(), for failure messages.
inline const char *gl_state_name(std::size_t i) {
    static const char *const names[] = {
        "depth test",     "blend",           "scissor test",     "cull face",        "depth mask",   "depth func",
        "blend src rgb",  "blend dst rgb",   "blend src alpha",  "blend dst alpha",  "blend eq rgb", "blend eq alpha",
        "program",        "active texture",  "draw framebuffer", "read framebuffer", "viewport x",   "viewport y",
        "viewport width", "viewport height", "clear red",        "clear green",      "clear blue",   "clear alpha",
        "clear depth",    "point size"};
    return i < sizeof(names) / sizeof(names[0]) ? names[i] : "?";
}

} // namespace effect_test

#endif
