#ifndef TARNWICK_WIND_WIND_GL_H
#define TARNWICK_WIND_WIND_GL_H

#include <cstddef>

namespace tq {

class ShaderProgram;
struct WindState;

// OpenGL steps shared by the wind field and the wind particles; the context must be current.
namespace wind_gl {

// One invocation per item in groups of `localSize`. Past the first dimension's group limit the groups wrap
// into a second dimension; the shaders number their invocations row by row.
void dispatchItems(std::size_t items, unsigned int localSize);
// Unbinds the textures of `target` on units 0 .. count - 1 and leaves unit 0 active.
void releaseTextureUnits(unsigned int target, int count);
// "windDirection", "meanSpeed", "frontCount", "gustSpeed", "gustWidth" and, with at least one front, the
// first 8 fronts as "fronts[0]".
void setWindUniforms(ShaderProgram *program, const WindState &state);

} // namespace wind_gl

} // namespace tq

#endif
