/*
 * Builds shader programs from files or strings and keeps the file-built ones in a map by key. A
 * request looks in that map first, then in the table of failed keys, and then reads and compiles
 * the stages into a new program. Linking is the last step, and success there puts the program in
 * the map, which owns it from then on. Programs built from strings skip both tables and belong to
 * the caller. Emptying the tables deletes the owned programs and lets failed keys be tried again.
 */
#include <tavmar/renderer/shader_manager.h>

#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/resource.h>
#include <tavmar/util/string.h>

namespace tq {

// Holds linked programs only, since entries are added after a successful link.
std::unordered_map<std::string, ShaderProgram *> ShaderManager::m_programs;
// False marks a key that failed and blocks further attempts. True means an attempt was started and
// blocks nothing.
std::unordered_map<std::string, bool> ShaderManager::m_attemptLoadProgram;

namespace {

std::string shader_folder() {
    return resource::directory() + "/shaders/";
}

// Reads a stage verbatim and puts the extra code in place of the first "//INSERT".
bool load_verbatim(ShaderProgram *program, ShaderProgram::ShaderType type, const std::string &file,
                   const std::string &extra_code) {
    std::string code;
    file_system::read_file_to_string(file, code);
    // Without extra code the marker stays in the source, where GLSL reads it as an ordinary
    // comment.
    if (!extra_code.empty())
        strings::replace(code, "//INSERT", extra_code);
    return program->load_shader_from_code(type, code);
}

// The source with one "#define" line per define after its "#version" line (which must stay first).
std::string with_defines(const std::string &source, const std::vector<std::string> &defines) {
    if (defines.empty())
        return source;
    std::string lines;
    for (const std::string &define : defines)
        lines += "#define " + define + "\n";
    // GLSL allows only comments and white space before the version line, so defines can go first
    // only when there is no such line.
    const std::size_t version = source.find("#version");
    if (version == std::string::npos)
        return lines + source;
    const std::size_t end = source.find('\n', version);
    if (end == std::string::npos)
        return source + "\n" + lines;
    // With the define "A", a source of "#version 330" and "void main() {}" gets "#define A" as its
    // second line.
    return source.substr(0, end + 1) + lines + source.substr(end + 1);
}

// Reads a stage with its includes expanded and the defines put in.
bool load_expanded(ShaderProgram *program, ShaderProgram::ShaderType type, const std::string &file,
                   const std::vector<std::string> &defines) {
    // Without defines the program can read and compile the file itself. With them the expanded
    // text is needed first, so that the lines can be inserted and also reach the included code
    // that follows them.
    if (defines.empty())
        return program->load_shader_from_file(type, file, "#include");
    const std::string source = ShaderProgram::load_shader_source(file, "#include");
    // An empty source has to be caught before the defines go in. Afterwards the text would hold
    // the define lines and pass the empty-code check in load_shader_from_code.
    if (source.empty()) {
        LOG(ERROR) << "Failed reading shader file '" << file << "'";
        return false;
    }
    return program->load_shader_from_code(type, with_defines(source, defines));
}

} // namespace

ShaderProgram *ShaderManager::get_program(const std::string &name) {
    const auto it = m_programs.find(name);
    return it == m_programs.end() ? nullptr : it->second;
}

// Takes over the program: it is either stored under the key or deleted, so callers must not touch
// their pointer after a null result. The stages must already be attached.
ShaderProgram *ShaderManager::_link_and_cache(ShaderProgram *program, const std::string &key,
                                              const std::vector<ShaderProgram::Attribute> &attributes,
                                              const std::vector<std::string> &outputs) {
    // Attribute locations and output numbers take effect at the next link, so both are set before
    // link_program.
    program->set_attrib_names(attributes);
    for (std::size_t k = 0; k < outputs.size(); ++k)
        program->set_program_output(static_cast<int>(k), outputs[k]);
    if (!program->link_program()) {
        // Remembered like a compile failure: the link error is logged once, not at every request.
        m_attemptLoadProgram[key] = false;
        delete program;
        return nullptr;
    }
    // Both callers have found the key absent before building, so this assignment does not
    // overwrite an owned pointer.
    m_programs[key] = program;
    return program;
}

std::string ShaderManager::variant_name(const std::string &name, const std::vector<std::string> &defines) {
    if (defines.empty())
        return name;
    // The order of the defines is part of the key. "mesh" with A and B gives "mesh?A,B", while B
    // and A give "mesh?B,A", which is compiled and cached separately.
    std::string key = name + "?";
    for (std::size_t i = 0; i < defines.size(); ++i)
        key += (i == 0 ? "" : ",") + defines[i];
    return key;
}

ShaderProgram *ShaderManager::create_program_from_files(const std::string &name,
                                                        const std::vector<ShaderProgram::Attribute> &attributes,
                                                        const std::vector<std::string> &outputs, bool geometry) {
    // An empty define list makes the key the plain name, so this overload shares its cache entry
    // and its failure record with a call that passes no defines.
    return create_program_from_files(name, attributes, outputs, geometry, {});
}

ShaderProgram *ShaderManager::create_program_from_files(const std::string &name,
                                                        const std::vector<ShaderProgram::Attribute> &attributes,
                                                        const std::vector<std::string> &outputs, bool geometry,
                                                        const std::vector<std::string> &defines) {
    const std::string key = variant_name(name, defines);
    if (ShaderProgram *cached = get_program(key))
        return cached;
    // Looked up with find because operator[] would insert false for a key not seen before, and
    // false reads as an earlier failure.
    const auto attempt = m_attemptLoadProgram.find(key);
    if (attempt != m_attemptLoadProgram.end() && !attempt->second)
        return nullptr;
    m_attemptLoadProgram[key] = true;

    const std::string folder = shader_folder();
    const std::string vertex_file = folder + name + ".vert";
    // The files are checked before the program object is created, so a missing stage leaves
    // nothing to delete. The failure is recorded under the full key, so it blocks this variant and
    // not the others of the same name.
    if (!file_system::is_file(vertex_file)) {
        LOG_FIRST_N(3, ERROR, "Vertex shader file '" << vertex_file << " does not exist. ");
        m_attemptLoadProgram[key] = false;
        return nullptr;
    }
    const std::string fragment_file = folder + name + ".frag";
    if (!file_system::is_file(fragment_file)) {
        LOG_FIRST_N(3, ERROR, "Fragment shader file '" << fragment_file << " does not exist. ");
        m_attemptLoadProgram[key] = false;
        return nullptr;
    }
    const std::string geometry_file = folder + name + ".geom";
    if (geometry && !file_system::is_file(geometry_file)) {
        LOG_FIRST_N(3, ERROR, "Geometry shader file '" << geometry_file << " does not exist. ");
        m_attemptLoadProgram[key] = false;
        return nullptr;
    }

    // Named by the key, not the bare name, so compile and link messages show which defines were in
    // use.
    auto *program = new ShaderProgram(key);
    // Evaluation stops at the first stage that fails, so later stages are neither read nor
    // compiled and the log shows one stage's errors at a time.
    const bool compiled = load_expanded(program, ShaderProgram::VERTEX, vertex_file, defines) &&
                          load_expanded(program, ShaderProgram::FRAGMENT, fragment_file, defines) &&
                          (!geometry || load_expanded(program, ShaderProgram::GEOMETRY, geometry_file, defines));
    if (!compiled) {
        m_attemptLoadProgram[key] = false;
        delete program;
        return nullptr;
    }
    return _link_and_cache(program, key, attributes, outputs);
}

ShaderProgram *
ShaderManager::create_program_from_files(const std::string &vertex_file, const std::string &fragment_file,
                                         const std::string &geometry_file, const std::string &vertex_extra_code,
                                         const std::string &fragment_extra_code, const std::string &geometry_extra_code,
                                         const std::vector<ShaderProgram::Attribute> &attributes,
                                         const std::vector<std::string> &outputs) {
    // For "a.vert", "b.frag" and no geometry file the key is "a.vertb.frag". It shares the two
    // tables with the keys made from names and defines.
    const std::string key = vertex_file + fragment_file + geometry_file;
    if (ShaderProgram *cached = get_program(key))
        return cached;
    const auto attempt = m_attemptLoadProgram.find(key);
    if (attempt != m_attemptLoadProgram.end() && !attempt->second)
        return nullptr;
    m_attemptLoadProgram[key] = true;

    const std::string folder = shader_folder();
    // The folder is added for file access only; the key and the messages keep the names as the
    // caller gave them.
    if (!file_system::is_file(folder + vertex_file)) {
        LOG_FIRST_N(3, ERROR, "Vertex shader file '" << vertex_file << "' does not exist. ");
        m_attemptLoadProgram[key] = false;
        return nullptr;
    }
    if (!file_system::is_file(folder + fragment_file)) {
        LOG_FIRST_N(3, ERROR, "Fragment shader file '" << fragment_file << "' does not exist. ");
        m_attemptLoadProgram[key] = false;
        return nullptr;
    }
    if (!geometry_file.empty() && !file_system::is_file(folder + geometry_file)) {
        LOG_FIRST_N(3, ERROR, "Geometry shader file '" << geometry_file << "' does not exist. ");
        m_attemptLoadProgram[key] = false;
        return nullptr;
    }

    auto *program = new ShaderProgram(key);
    // An empty geometry name satisfies the last condition without loading, which leaves a program
    // of two stages.
    const bool compiled =
        load_verbatim(program, ShaderProgram::VERTEX, folder + vertex_file, vertex_extra_code) &&
        load_verbatim(program, ShaderProgram::FRAGMENT, folder + fragment_file, fragment_extra_code) &&
        (geometry_file.empty() ||
         load_verbatim(program, ShaderProgram::GEOMETRY, folder + geometry_file, geometry_extra_code));
    if (!compiled) {
        delete program;
        return nullptr;
    }
    return _link_and_cache(program, key, attributes, outputs);
}

ShaderProgram *ShaderManager::create_program_from_codes(const std::string &vertex_code,
                                                        const std::string &fragment_code,
                                                        const std::string &geometry_code,
                                                        const std::vector<ShaderProgram::Attribute> &attributes,
                                                        const std::vector<std::string> &outputs) {
    // Checked before the program is created, so an early return has nothing to release.
    if (vertex_code.empty()) {
        LOG_FIRST_N(3, ERROR, "Vertex code is empty. ");
        return nullptr;
    }
    if (fragment_code.empty()) {
        LOG_FIRST_N(3, ERROR, "Fragment code is empty. ");
        return nullptr;
    }
    // The name serves only to label messages here, since the program does not enter the cache and
    // several may carry it.
    auto *program = new ShaderProgram("unknown");
    const bool compiled =
        program->load_shader_from_code(ShaderProgram::VERTEX, vertex_code) &&
        program->load_shader_from_code(ShaderProgram::FRAGMENT, fragment_code) &&
        (geometry_code.empty() || program->load_shader_from_code(ShaderProgram::GEOMETRY, geometry_code));
    if (!compiled) {
        delete program;
        return nullptr;
    }
    // The same steps as in _link_and_cache, repeated because that method would store the result
    // and make the manager its owner.
    program->set_attrib_names(attributes);
    for (std::size_t k = 0; k < outputs.size(); ++k)
        program->set_program_output(static_cast<int>(k), outputs[k]);
    if (!program->link_program()) {
        delete program;
        return nullptr;
    }
    return program;
}

// The vector is a snapshot in the map's unspecified order. Its pointers dangle once terminate or
// reload has run.
std::vector<ShaderProgram *> ShaderManager::all_programs() {
    std::vector<ShaderProgram *> programs;
    programs.reserve(m_programs.size());
    for (const auto &entry : m_programs)
        programs.push_back(entry.second);
    return programs;
}

// Each destructor makes OpenGL calls, so the context must still be current. Pointers handed out
// earlier become invalid, and clearing the failure table lets a corrected file be picked up.
void ShaderManager::terminate() {
    for (const auto &entry : m_programs)
        delete entry.second;
    m_programs.clear();
    m_attemptLoadProgram.clear();
    ShaderProgram::clear_blocks();
}

void ShaderManager::reload() {
    // Nothing is rebuilt here, so callers must request their programs again and not keep old
    // pointers.
    terminate();
}

} // namespace tq
