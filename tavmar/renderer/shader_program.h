#ifndef TAVMAR_RENDERER_SHADER_PROGRAM_H
#define TAVMAR_RENDERER_SHADER_PROGRAM_H

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tavmar/renderer/export.h>

namespace tq {

class ShaderManager;

// One named GLSL program: stages compiled from files (with "#include" expansion) or strings, attribute
// locations and fragment outputs bound by name, linked; then bound for drawing with the textures its
// samplers read. After a link it knows its active uniforms and joins the uniform blocks that all
// programs of the process share (one buffer and one binding point per block name).
//
// Every operation runs with the program's context current (the GL thread); nothing locks. Failures are
// a false or empty result and one error record; a message about a named program ends with
// " - '<name>'". The owner deletes the program while the context is still current.
class TAV_RENDERER_EXPORT ShaderProgram {
public:
    enum ShaderType { VERTEX = 0, FRAGMENT = 1, GEOMETRY = 2, TESS_CONTROL = 3, TESS_EVALUATION = 4, COMPUTE = 5 };
    // The vertex attribute location a name is bound to; the vertex arrays feed exactly these.
    enum AttribType { POSITION = 0, COLOR = 1, NORMAL = 2, TEXCOORD = 3 };
    using Attribute = std::pair<AttribType, std::string>;

    // An active default-block uniform; an array is keyed by its first element ("samples[0]").
    struct Uniform {
        std::string name;
        unsigned int type = 0;
        int location = -1;
        int size = 1; // array length
    };
    // An active member of a uniform block.
    struct BlockUniform {
        std::string name;
        unsigned int type = 0;
        int offset = 0;       // bytes from the start of the block
        int size = 0;         // bytes the member occupies
        int array_stride = 0; // 0 for a non-array member
    };
    // A uniform block shared by every program that declares its name.
    struct UniformBlock {
        std::string name;
        int size = 0; // GL_UNIFORM_BLOCK_DATA_SIZE
        unsigned int buffer = 0;
        int binding_index = 0;
        std::unordered_map<std::string, BlockUniform> uniforms;
    };

    explicit ShaderProgram(const std::string &name);
    ~ShaderProgram();

    // Whether the context offers shader programs (GL 2.0 or the ARB or EXT shader extensions).
    static bool is_supported();

    // The file's text with its include lines expanded; empty on failure. An include line begins with
    // `keyword`, one blank and a path relative to the including file's folder; it is replaced by that
    // file's expanded text. An include must stay inside the shader folder (the resource folder's
    // "shaders", or the top file's own folder for a file outside it); cycles and nesting deeper than
    // 16 files are refused with an error and contribute nothing. CR LF reads as LF; every line of the
    // result ends with "\n". Needs no GL context.
    static std::string load_shader_source(const std::string &file, const std::string &keyword);

    bool load_shader_from_file(ShaderType type, const std::string &file, const std::string &keyword = "#include");
    bool load_shader_from_code(ShaderType type, const std::string &code);

    // Take effect at the next link.
    void set_attrib_name(AttribType type, const std::string &name) const;
    void set_attrib_names(const std::vector<Attribute> &attributes) const;
    void set_program_output(int index, const std::string &name) const;

    bool link_program();
    bool is_program_linked() const;
    bool is_program_valid() const;

    unsigned int get_program() const { return program_; }
    const std::string &name() const { return name_; }

    int get_attribute_location(const std::string &name) const;
    bool is_attribute_used(const std::string &name);
    int program_output(const std::string &name) const;

    // True with an empty log when linked; else false with the program's info log.
    bool program_info_log(std::string &log) const;
    bool shader_info_log(std::string &log, unsigned int shader) const;

    void bind() const;
    void release() const;
    bool is_bound() const;

    // Binds the texture on unit `unit` and points the sampler uniform at that unit.
    ShaderProgram *bind_texture(const std::string &sampler_name, unsigned int texture, int unit, unsigned int target);
    // Unbinds the target on unit 0 (only) and leaves unit 0 active.
    ShaderProgram *release_texture(unsigned int target);

    // Gives up the GL program and the uniform table.
    void clear();

    // ---- uniforms (program-addressed: the program need not be bound) ----
    // A name missing from the uniform table warns (at most three times per overload) and sends nothing.
    ShaderProgram *set_uniform(const std::string &name, int value);
    ShaderProgram *set_uniform(const std::string &name, unsigned int value);
    ShaderProgram *set_uniform(const std::string &name, float value);
    // The whole value (all array elements) read as the uniform's own type.
    ShaderProgram *set_uniform(const std::string &name, const void *data);

    // Block writes through the shared block table; `data` holds the block's (member's) bytes in the
    // GL's layout. The array index is not checked.
    ShaderProgram *set_block(const std::string &block, const void *data);
    ShaderProgram *set_block_uniform(const std::string &block, const std::string &uniform, const void *data);
    ShaderProgram *set_block_uniform_array_element(const std::string &block, const std::string &uniform, int index,
                                                   const void *data);
    // Whether the linked program has a location for the name (block members have none).
    bool is_uniform_used(const std::string &name);

    const std::unordered_map<std::string, Uniform> &uniforms() const { return uniforms_; }

    // ---- program binary and listings (diagnosis and reuse) ----
    // File: the 4-byte binary format word, then the driver's binary.
    bool save_binary(const std::string &file);
    bool load_binary(const std::string &file);
    void print_active_attributes();
    void print_active_uniforms();
    void print_active_uniform_blocks();

    // The shared block table (read-only view).
    static const std::unordered_map<std::string, UniformBlock> &blocks() { return spBlocks; }
    // Empties the shared block table (the shader manager's reload and terminate). The binding point and
    // buffer of each block are kept aside and given back to the next block of the same name, so that
    // reloading never runs out of binding points.
    static void clear_blocks();

    ShaderProgram(const ShaderProgram &) = delete;
    ShaderProgram &operator=(const ShaderProgram &) = delete;

protected:
    void _add_uniforms();
    void _add_uniform(const std::string &name, unsigned int type, unsigned int size);
    void _add_blocks();
    int _type_size(unsigned int type) const;
    static std::string _type_string(unsigned int type);
    std::string _read_linked_program(const std::string &file);

    static const unsigned int spGLShaderTypes[6];
    static const std::string spStringShaderTypes[6];
    static std::unordered_map<std::string, UniformBlock> spBlocks;
    static int spBlockCount;

private:
    // " - '<name>'", or "" for an empty name.
    std::string suffix() const;

    unsigned int program_ = 0;
    std::unordered_map<std::string, Uniform> uniforms_;
    std::string name_;
};

} // namespace tq

#endif
