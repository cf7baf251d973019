/*
 * Small OpenGL helpers that keep compute dispatches within the driver's limit, unbind textures and
 * upload the wind uniforms shared by the field and particle shaders.
 */
#include "wind/wind_gl.h"

#include <algorithm>

#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_program.h>

#include "wind/wind_field.h"

namespace tq {

namespace wind_gl {

void dispatchItems(std::size_t items, unsigned int localSize) {
    const std::size_t groups = (items + localSize - 1) / localSize;
    if (groups == 0)
        return;
    GLint limit = 65535;
    glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 0, &limit);
    // At least 1, so the division below cannot fail. With a limit of 65535, 156250 groups become 3
    // rows of 65535; the surplus groups run too, so a shader has to ignore indices past the item
    // count.
    const std::size_t row = std::min<std::size_t>(groups, static_cast<std::size_t>(std::max(limit, 1)));
    glDispatchCompute(static_cast<GLuint>(row), static_cast<GLuint>((groups + row - 1) / row), 1);
}

void releaseTextureUnits(unsigned int target, int count) {
    // Counting down is what leaves unit 0 active at the end.
    for (int unit = count - 1; unit >= 0; --unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(target, 0);
    }
}

void setWindUniforms(ShaderProgram *program, const WindState &state) {
    constexpr std::size_t kMaxFronts = 8;
    program->set_uniform("windDirection", static_cast<const void *>(state.windDirection));
    program->set_uniform("meanSpeed", state.meanSpeed);
    const std::size_t front_count = std::min(state.fronts.size(), kMaxFronts);
    program->set_uniform("frontCount", static_cast<int>(front_count));
    program->set_uniform("gustSpeed", state.gustSpeed);
    program->set_uniform("gustWidth", state.gustWidth);
    // Without fronts the array uniform keeps its earlier values, so only the first frontCount
    // entries are meaningful.
    if (front_count > 0) {
        float fronts[kMaxFronts] = {};
        std::copy(state.fronts.begin(), state.fronts.begin() + static_cast<long>(front_count), fronts);
        program->set_uniform("fronts[0]", static_cast<const void *>(fronts));
    }
}

} // namespace wind_gl

} // namespace tq
