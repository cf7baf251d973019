/*
 * Advances the GPU wind field by one sub-step: updates the canopy texture when movingCanopy is
 * set, computes a new velocity grid, corrects it with a pressure solve for models 2 and 3, and
 * reads one flow vector per tree back to the CPU. Velocity lives in two textures that swap roles.
 * current names the newest one, so its flip has to fall between the pass that writes the grid and
 * the passes that use it.
 */
#include "wind/wind_field.h"

#include <algorithm>

#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_program.h>

#include "wind/wind_gl.h"

namespace tq {

namespace {

constexpr int kJacobiIterations = 40;
// Results are read next as images, sampled textures or storage buffers, so the barrier covers all
// three; with a bit missing, a later pass could read stale cells.
constexpr GLbitfield kPassBarrier =
    GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT;

// Rounds up so that a partly filled block still runs: with 4 cells per group along each axis, 65
// cells take (65 + 3) / 4 = 17 groups.
void dispatchGrid(int nx, int ny, int nz) {
    glDispatchCompute(static_cast<GLuint>((nx + 3) / 4), static_cast<GLuint>((ny + 3) / 4),
                      static_cast<GLuint>((nz + 3) / 4));
}

} // namespace

void WindField::step(float seconds, const WindState &state) {
    if (failed || !fieldProgram || velocity[0] == 0)
        return;
    // Runs before the usesField test because the particles sample solid as their canopy even when
    // no velocity field is computed.
    if (movingCanopy)
        solidPass();
    if (!usesField()) {
        treeFlow.clear();
        return;
    }
    fieldPass(seconds, state);
    current = 1 - current;
    if (model == 2 || model == 3)
        pressureProjection();
    treeFlowPass(state);
}

void WindField::fieldPass(float seconds, const WindState &state) {
    ShaderProgram *program = fieldProgram.get();
    program->bind();
    program->set_uniform("model", model);
    program->set_uniform("seconds", seconds);
    program->set_uniform("boundsMin", static_cast<const void *>(boundsMin.data()));
    program->set_uniform("boundsMax", static_cast<const void *>(boundsMax.data()));
    program->set_uniform("canopyHeight", canopyHeight);
    wind_gl::setWindUniforms(program, state);
    // Model 4 reads the imported texture instead of the previous field. The output still goes to
    // the spare velocity texture, so the later passes work the same way.
    program->bind_texture("velocity", model == 4 ? importTexture : velocity[current], 0, GL_TEXTURE_3D);
    program->bind_texture("solid", solid, 1, GL_TEXTURE_3D);
    glBindImageTexture(0, velocity[1 - current], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA32F);
    dispatchGrid(nx, ny, nz);
    glMemoryBarrier(kPassBarrier);
    wind_gl::releaseTextureUnits(GL_TEXTURE_3D, 2);
    program->release();
}

void WindField::pressureProjection() {
    ShaderProgram *program = pressureProgram.get();
    program->bind();
    program->set_uniform("cellSize", cellSize);
    program->bind_texture("solid", solid, 0, GL_TEXTURE_3D);
    glBindImageTexture(0, velocity[current], 0, GL_TRUE, 0, GL_READ_WRITE, GL_RGBA32F);
    glBindImageTexture(1, divergence, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R32F);

    program->set_uniform("stage", 0);
    dispatchGrid(nx, ny, nz);
    glMemoryBarrier(kPassBarrier);

    program->set_uniform("stage", 1);
    int k = 0;
    // Each iteration reads one pressure texture and writes the other, since updating in place
    // would mix old and new neighbours. The 40 swaps are an even number, so k ends at 0 again and
    // the last result is in pressure[0].
    for (int iteration = 0; iteration < kJacobiIterations; ++iteration) {
        glBindImageTexture(2, pressure[k], 0, GL_TRUE, 0, GL_READ_ONLY, GL_R32F);
        glBindImageTexture(3, pressure[1 - k], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R32F);
        dispatchGrid(nx, ny, nz);
        glMemoryBarrier(kPassBarrier);
        k = 1 - k;
    }

    program->set_uniform("stage", 2);
    glBindImageTexture(2, pressure[k], 0, GL_TRUE, 0, GL_READ_ONLY, GL_R32F);
    dispatchGrid(nx, ny, nz);
    glMemoryBarrier(kPassBarrier);
    wind_gl::releaseTextureUnits(GL_TEXTURE_3D, 1);
    program->release();
}

void WindField::solidPass() {
    std::vector<float> floats;
    floats.reserve(trees.size() * 4);
    for (std::size_t i = 0; i < trees.size(); ++i) {
        // A tree without a lean entry stands upright, with the vector (0, 0, height). The fourth
        // float pads each entry to 16 bytes.
        const Vec<3, float> lean = i < leans.size() ? leans[i] : Vec<3, float>(0.0f, 0.0f, trees[i].height);
        floats.insert(floats.end(), {lean[0], lean[1], lean[2], 0.0f});
    }
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, leanBuffer);
    glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(floats.size() * sizeof(float)), floats.data(),
                 GL_DYNAMIC_DRAW);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);

    ShaderProgram *program = solidProgram.get();
    program->bind();
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, voxelBuffer);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, leanBuffer);
    glBindImageTexture(0, solid, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R32F);
    program->set_uniform("boundsMin", static_cast<const void *>(boundsMin.data()));
    program->set_uniform("boundsMax", static_cast<const void *>(boundsMax.data()));
    program->set_uniform("stage", 0);
    // One item per grid column here, then one per voxel in stage 1: a 128 by 128 grid gives 16384
    // items, or 256 groups of 64. The barrier between them is needed because both stages have
    // solid bound for writing.
    wind_gl::dispatchItems(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny), 64);
    glMemoryBarrier(kPassBarrier);
    program->set_uniform("stage", 1);
    wind_gl::dispatchItems(voxels.size(), 64);
    glMemoryBarrier(kPassBarrier);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, 0);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, 0);
    program->release();
}

void WindField::treeFlowPass(const WindState &state) {
    ShaderProgram *program = treeFlowProgram.get();
    program->bind();
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, treeBuffer);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, flowBuffer);
    program->set_uniform("boundsMin", static_cast<const void *>(boundsMin.data()));
    program->set_uniform("boundsMax", static_cast<const void *>(boundsMax.data()));
    program->set_uniform("windDirection", static_cast<const void *>(state.windDirection));
    program->set_uniform("cellSize", cellSize);
    program->bind_texture("velocity", velocity[current], 0, GL_TEXTURE_3D);
    wind_gl::dispatchItems(trees.size(), 16);
    // The extra bit makes the shader's writes visible to glGetBufferSubData below, which has to
    // wait until the GPU has finished them.
    glMemoryBarrier(kPassBarrier | GL_BUFFER_UPDATE_BARRIER_BIT);
    wind_gl::releaseTextureUnits(GL_TEXTURE_3D, 1);
    program->release();
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, 0);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, 0);

    std::vector<float> floats(trees.size() * 4, 0.0f);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, flowBuffer);
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(floats.size() * sizeof(float)),
                       floats.data());
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    treeFlow.resize(trees.size());
    for (std::size_t i = 0; i < trees.size(); ++i)
        treeFlow[i] = Vec<3, float>(floats[i * 4], floats[i * 4 + 1], floats[i * 4 + 2]);
}

} // namespace tq
