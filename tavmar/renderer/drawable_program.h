#ifndef TAVMAR_RENDERER_DRAWABLE_PROGRAM_H
#define TAVMAR_RENDERER_DRAWABLE_PROGRAM_H

// Program look-up and the uniforms the three drawables share (internal to the library).

#include <string>
#include <vector>

#include <tavmar/renderer/shader_program.h>
#include <tavmar/renderer/state.h>

namespace tq {

class Texture;

namespace internal {

// The cached program of that name (compiled with `defines`), else built from its files with no fragment
// outputs; null when it cannot be had (the shader manager reports why, once).
ShaderProgram *drawable_program(const std::string &name, const std::vector<ShaderProgram::Attribute> &attributes,
                                bool geometry, const std::vector<std::string> &defines = {});

// The members of the shared "Material" block.
void set_material(ShaderProgram *program, const State::Material &material);

// "highlight", "highlight_id_min", "highlight_id_max".
void set_highlight_range(ShaderProgram *program, const State &state);

// "selected" and "highlight_color".
void set_selection(ShaderProgram *program, const State &state);

// A texture is set and the method reads it (scalar field or texture coordinates).
bool uses_texture(const State &state);

// The GL name of a texture, 0 for none.
unsigned int texture_id(const Texture *texture);

} // namespace internal

} // namespace tq

#endif
