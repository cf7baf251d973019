#ifndef TAVMAR_RENDERER_SHADER_MANAGER_H
#define TAVMAR_RENDERER_SHADER_MANAGER_H

#include <string>
#include <unordered_map>
#include <vector>

#include <tavmar/renderer/export.h>
#include <tavmar/renderer/shader_program.h>

namespace tq {

// The process-wide cache of named shader programs. A name is a path under the resource folder's
// "shaders" folder without extension ("text/text"); its stages are name + ".vert", ".frag" and, when
// asked for, ".geom", read with "#include" expansion. The manager owns every cached program.
//
// Callers ask get_program first and build with create_program_from_files when that gives null. A
// name whose files are missing, whose stage does not compile or whose program does not link is
// answered with null, without reading files or logging again, until the next reload or terminate.
// GL thread only, with the context current; nothing locks.
class TAV_RENDERER_EXPORT ShaderManager {
public:
    ShaderManager() = delete;

    // The cached program, or null; never builds.
    static ShaderProgram *get_program(const std::string &name);

    // Builds, caches and returns the program of that name, or null. Output k of `outputs` is bound to
    // fragment colour number k. A name already cached returns the cached program.
    static ShaderProgram *create_program_from_files(const std::string &name,
                                                    const std::vector<ShaderProgram::Attribute> &attributes,
                                                    const std::vector<std::string> &outputs, bool geometry);

    // The same, compiled with a "#define" for each of `defines` after each stage's "#version" line (the
    // states a caller has switched off or on), and cached under variant_name(name, defines).
    static ShaderProgram *create_program_from_files(const std::string &name,
                                                    const std::vector<ShaderProgram::Attribute> &attributes,
                                                    const std::vector<std::string> &outputs, bool geometry,
                                                    const std::vector<std::string> &defines);

    // The cache name of a program compiled with defines: the name itself when there are none, else the name,
    // "?" and the defines joined by ",".
    static std::string variant_name(const std::string &name, const std::vector<std::string> &defines);

    // Builds from files named with their extensions under the shader folder, read verbatim (no include
    // expansion); each non-empty extra code replaces the first "//INSERT" of its stage. Cached under the
    // three names concatenated. An empty geometry name means no geometry stage.
    static ShaderProgram *create_program_from_files(const std::string &vertex_file, const std::string &fragment_file,
                                                    const std::string &geometry_file,
                                                    const std::string &vertex_extra_code,
                                                    const std::string &fragment_extra_code,
                                                    const std::string &geometry_extra_code,
                                                    const std::vector<ShaderProgram::Attribute> &attributes,
                                                    const std::vector<std::string> &outputs);

    // Builds a program named "unknown" from source strings; not cached: the caller owns and deletes it.
    static ShaderProgram *create_program_from_codes(const std::string &vertex_code, const std::string &fragment_code,
                                                    const std::string &geometry_code,
                                                    const std::vector<ShaderProgram::Attribute> &attributes,
                                                    const std::vector<std::string> &outputs);

    // The cached programs; the manager keeps them.
    static std::vector<ShaderProgram *> all_programs();

    // Deletes every cached program, forgets failed names and empties the shared uniform-block table.
    static void terminate();
    // The same as terminate: programs are rebuilt from their files at their next request.
    static void reload();

private:
    static ShaderProgram *_link_and_cache(ShaderProgram *program, const std::string &key,
                                          const std::vector<ShaderProgram::Attribute> &attributes,
                                          const std::vector<std::string> &outputs);

    static std::unordered_map<std::string, ShaderProgram *> m_programs;
    static std::unordered_map<std::string, bool> m_attemptLoadProgram;
};

} // namespace tq

#endif
