/*
 * Gets a drawable its shader program and writes the uniforms that several draw routines have in
 * common. A caller looks its program up first, binds it, then hands it with its own state to the
 * setters. Nothing is kept here between calls; the cache of programs belongs to ShaderManager.
 */
#include <tavmar/renderer/drawable_program.h>

#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/texture.h>
#include <tavmar/util/setting.h>

namespace tq {

namespace internal {

ShaderProgram *drawable_program(const std::string &name, const std::vector<ShaderProgram::Attribute> &attributes,
                                bool geometry, const std::vector<std::string> &defines) {
    // The key joins name and defines, so the same files with other defines form a separate entry.
    // attributes and geometry are not in the key and count only when the program is built.
    ShaderProgram *program = ShaderManager::get_program(ShaderManager::variant_name(name, defines));
    if (program == nullptr)
        program = ShaderManager::create_program_from_files(name, attributes, {}, geometry, defines);
    return program;
}

void set_material(ShaderProgram *program, const State::Material &material) {
    program->set_block_uniform("Material", "ambient", material.ambient.data());
    program->set_block_uniform("Material", "specular", material.specular.data());
    program->set_block_uniform("Material", "shininess", &material.shininess);
}

void set_highlight_range(ShaderProgram *program, const State &state) {
    program->set_uniform("highlight", static_cast<int>(state.highlight()));
    program->set_uniform("highlight_id_min", state.highlight_range().first);
    program->set_uniform("highlight_id_max", state.highlight_range().second);
}

void set_selection(ShaderProgram *program, const State &state) {
    program->set_uniform("selected", static_cast<int>(state.is_selected()));
    program->set_uniform("highlight_color", setting::highlight_color.data());
}

bool uses_texture(const State &state) {
    // SCALAR_FIELD without a texture gives false, and so does a texture left set under uniform
    // colouring.
    return state.texture() != nullptr &&
           (state.coloring_method() == State::SCALAR_FIELD || state.coloring_method() == State::TEXTURE);
}

unsigned int texture_id(const Texture *texture) {
    return texture ? texture->id() : 0;
}

} // namespace internal

} // namespace tq
