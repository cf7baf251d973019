/*
 * Turns GLSL text into a linked OpenGL program and wraps the calls that use it. Source files are
 * expanded first, with each include line replaced by the text of the file it names, within one
 * root folder. Each stage that compiles is attached to a single program object, which the first
 * such stage creates. Attribute and output bindings come after that and before the link, because
 * the link is what applies them. A failed link or a clear drops the program object and returns the
 * id to 0, the state in which there is no program. The OpenGL calls need a current context.
 */
#include <tavmar/renderer/shader_program.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/opengl_util.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/resource.h>

namespace tq {

// Indexed by ShaderType, as is the table of display names below, so both must follow the order of
// that enum.
const unsigned int ShaderProgram::spGLShaderTypes[6] = {GL_VERTEX_SHADER,          GL_FRAGMENT_SHADER,
                                                        GL_GEOMETRY_SHADER,        GL_TESS_CONTROL_SHADER,
                                                        GL_TESS_EVALUATION_SHADER, GL_COMPUTE_SHADER};
const std::string ShaderProgram::spStringShaderTypes[6] = {"Vertex Shader",
                                                           "Fragment Shader",
                                                           "Geometry Shader",
                                                           "Tessellation Control Shader",
                                                           "Tessellation Evaluation Shader",
                                                           "Compute Shader"};

namespace {

namespace fs = std::filesystem;

// Nesting limit of include files; shader sources nest two or three levels.
constexpr std::size_t max_include_depth = 16;

fs::path canonical_path(const std::string &path) {
    std::error_code error;
    // Resolves links and ".." but accepts a path whose last parts do not exist. On an error the
    // result is an empty path, which is_inside rejects.
    fs::path canonical = fs::weakly_canonical(fs::path(path), error);
    return error ? fs::path() : canonical;
}

// Whether `path` is `root` or lies below it, component by component.
bool is_inside(const fs::path &root, const fs::path &path) {
    if (root.empty() || path.empty())
        return false;
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty())
            continue; // a trailing separator
        // Comparing whole components keeps "/res/shaders2/a.glsl" outside "/res/shaders", which a
        // plain text prefix test would let in.
        if (p == path.end() || *r != *p)
            return false;
    }
    return true;
}

// The path up to and including its last slash or backslash; "" when it has neither.
std::string folder_of(const std::string &file) {
    const std::size_t pos = file.find_last_of("/\\");
    // The slash is kept so that an include path can be appended directly.
    return pos == std::string::npos ? std::string() : file.substr(0, pos + 1);
}

// State shared by one recursive expansion: the marker and root stay fixed, while the chain grows
// and shrinks with the nesting.
struct IncludeScope {
    std::string marker;
    fs::path root;
    std::vector<fs::path> open_files; // the chain of files being expanded
};

bool refuse_include(const IncludeScope &scope, const std::string &path, const fs::path &canonical) {
    // The canonical path is tested, so an include that climbs out through ".." or a link is
    // refused although its text may look harmless.
    if (!is_inside(scope.root, canonical)) {
        LOG(ERROR) << "Include outside the shader folder refused: " << path;
        return true;
    }
    if (std::find(scope.open_files.begin(), scope.open_files.end(), canonical) != scope.open_files.end()) {
        LOG(ERROR) << "Include cycle refused: " << path;
        return true;
    }
    // The top file counts as one, so at most 16 files are open at once and an include met in the
    // sixteenth is refused.
    if (scope.open_files.size() >= max_include_depth) {
        LOG(ERROR) << "Include nesting deeper than " << max_include_depth << " files refused: " << path;
        return true;
    }
    return false;
}

// Appends the file to out, calling itself at each accepted include so that the included text lands
// where the line stood. A refused include is dropped with an error logged, and expansion goes on
// with the next line.
void expand_file(const std::string &file, IncludeScope &scope, std::string &out) {
    std::ifstream in;
    if (file_system::is_file(file))
        in.open(file);
    // Nothing is appended here. For the top file that gives an empty source, which callers treat
    // as failure; for a nested file the rest of the source is still produced.
    if (!in.is_open()) {
        LOG(ERROR) << "Could not open file: " << file;
        return;
    }
    // Pushed before any line is read, so a file that includes itself is caught. The pop at the end
    // lets a file be included again later, and its text then appears twice.
    scope.open_files.push_back(canonical_path(file));
    const std::string folder = folder_of(file);
    std::string line;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a Windows line ending, which would otherwise
        // become part of an include path.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The marker has to start in the first column; an indented include line is copied as
        // ordinary text.
        if (line.compare(0, scope.marker.size(), scope.marker) != 0 || line.size() < scope.marker.size()) {
            out += line;
            out += '\n';
            continue;
        }
        // Paths are relative to the including file: "#include ../common.glsl" in
        // "shaders/text/a.vert" gives "shaders/text/../common.glsl".
        const std::string path = folder + line.substr(scope.marker.size());
        const fs::path canonical = canonical_path(path);
        if (!refuse_include(scope, path, canonical))
            expand_file(path, scope, out);
    }
    scope.open_files.pop_back();
}

} // namespace

ShaderProgram::ShaderProgram(const std::string &name) : name_(name) {
    if (!is_supported())
        LOG(ERROR) << "Shader program not supported on this platform";
}

ShaderProgram::~ShaderProgram() {
    clear();
}

std::string ShaderProgram::suffix() const {
    return name_.empty() ? std::string() : " - '" + name_ + "'";
}

bool ShaderProgram::is_supported() {
    // Any one of three routes is enough: core OpenGL 2.0, the four ARB extensions or the four EXT
    // ones.
    if (OpenglUtil::is_supported("GL_VERSION_2_0"))
        return true;
    if (OpenglUtil::is_supported("GL_ARB_shader_objects") && OpenglUtil::is_supported("GL_ARB_shading_language_100") &&
        OpenglUtil::is_supported("GL_ARB_vertex_shader") && OpenglUtil::is_supported("GL_ARB_fragment_shader"))
        return true;
    return OpenglUtil::has_extension("GL_EXT_shader_objects") &&
           OpenglUtil::has_extension("GL_EXT_shading_language_100") &&
           OpenglUtil::has_extension("GL_EXT_vertex_shader") && OpenglUtil::has_extension("GL_EXT_fragment_shader");
}

std::string ShaderProgram::load_shader_source(const std::string &file, const std::string &keyword) {
    IncludeScope scope;
    // The space ends the keyword, so whatever follows it on the line is taken as the path.
    scope.marker = keyword + " ";
    const fs::path top = canonical_path(file);
    const fs::path shaders = canonical_path(resource::directory() + "/shaders");
    // A file outside the shader folder may include only from its own folder and below.
    scope.root = is_inside(shaders, top) ? shaders : top.parent_path();
    std::string source;
    expand_file(file, scope, source);
    return source;
}

bool ShaderProgram::load_shader_from_file(ShaderType type, const std::string &file, const std::string &keyword) {
    const std::string source = load_shader_source(file, keyword);
    if (source.empty()) {
        LOG(ERROR) << "Failed reading shader file '" << file << "'";
        return false;
    }
    return load_shader_from_code(type, source);
}

bool ShaderProgram::load_shader_from_code(ShaderType type, const std::string &code) {
    const std::string &display = spStringShaderTypes[type];
    if (code.empty()) {
        LOG(ERROR) << "Empty code for " << display << suffix();
        return false;
    }
    // Creation returns 0 on failure, which glIsShader reports as not a shader.
    const GLuint shader = glCreateShader(spGLShaderTypes[type]);
    if (!glIsShader(shader)) {
        LOG(ERROR) << "Failed to creat " << display << suffix();
        return false;
    }
    const char *text = code.c_str();
    // A null length array tells OpenGL to read up to the terminating zero.
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) {
        // The program object is created by the first stage that compiles, and later stages join
        // it. Until then the id is 0, so names cannot be bound yet.
        if (program_ == 0)
            program_ = glCreateProgram();
        glAttachShader(program_, shader);
        glDeleteShader(shader); // lives on while attached
        return true;
    }
    std::string log;
    shader_info_log(log, shader);
    LOG(ERROR) << log << " - in " << display << " " << (name_.empty() ? std::string() : "'" + name_ + "'");
    glDeleteShader(shader);
    return false;
}

void ShaderProgram::set_attrib_name(AttribType type, const std::string &name) const {
    // The enum value is itself the location number. The binding takes effect at the next link, so
    // it must be made before link_program.
    glBindAttribLocation(program_, static_cast<GLuint>(type), name.c_str());
}

void ShaderProgram::set_attrib_names(const std::vector<Attribute> &attributes) const {
    for (const Attribute &attribute : attributes)
        set_attrib_name(attribute.first, attribute.second);
}

void ShaderProgram::set_program_output(int index, const std::string &name) const {
    glBindFragDataLocation(program_, static_cast<GLuint>(index), name.c_str());
}

bool ShaderProgram::link_program() {
    glLinkProgram(program_);
    GLint linked = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) {
        // Uniforms and blocks can be queried only after a successful link, which assigns their
        // locations.
        _add_uniforms();
        _add_blocks();
        return true;
    }
    std::string log;
    // The log must be fetched while the program object still exists.
    program_info_log(log);
    LOG(ERROR) << log << suffix();
    // OpenGL only marks a program in current use for deletion, so it is unbound first.
    if (is_bound())
        glUseProgram(0);
    if (glIsProgram(program_))
        glDeleteProgram(program_);
    // With the id at 0, a later load creates a new program object and clear has nothing left to
    // delete.
    program_ = 0;
    uniforms_.clear();
    return false;
}

bool ShaderProgram::is_program_linked() const {
    if (program_ == 0)
        return false;
    GLint linked = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    return linked == GL_TRUE;
}

bool ShaderProgram::is_program_valid() const {
    if (program_ == 0) {
        LOG(ERROR) << "Program does not exist. " << suffix();
        return false;
    }
    // Validation tests the program against the current OpenGL state, so the answer can change when
    // that state does.
    glValidateProgram(program_);
    GLint valid = GL_FALSE;
    glGetProgramiv(program_, GL_VALIDATE_STATUS, &valid);
    if (valid != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(program_, GL_INFO_LOG_LENGTH, &length);
        if (length > 0) {
            std::string log(static_cast<std::size_t>(length), '\0');
            glGetProgramInfoLog(program_, length, nullptr, &log[0]);
            // The reported length includes the terminating zero, so the text is cut at the first
            // one.
            log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
            LOG(ERROR) << log << suffix();
        }
    }
    return valid == GL_TRUE;
}

int ShaderProgram::get_attribute_location(const std::string &name) const {
    return glGetAttribLocation(program_, name.c_str());
}

bool ShaderProgram::is_attribute_used(const std::string &name) {
    if (name.empty()) {
        LOG(ERROR) << "Empty attribute name. " << suffix();
        return false;
    }
    if (!is_program_linked()) {
        LOG(ERROR) << "Program not linked. " << suffix();
        return false;
    }
    // An attribute that is declared but does not contribute to the result may be removed by the
    // compiler, and then gives -1 as well.
    return glGetAttribLocation(program_, name.c_str()) != -1;
}

int ShaderProgram::program_output(const std::string &name) const {
    return glGetFragDataLocation(program_, name.c_str());
}

bool ShaderProgram::program_info_log(std::string &log) const {
    log.clear();
    // True means linked, with the log left empty. False comes with the log text when there is any.
    if (is_program_linked())
        return true;
    if (program_ == 0 || !glIsProgram(program_))
        return false;
    GLint length = 0;
    glGetProgramiv(program_, GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
        log.assign(static_cast<std::size_t>(length), '\0');
        GLsizei written = 0;
        glGetProgramInfoLog(program_, length, &written, &log[0]);
        // The written count leaves out the terminating zero: a length of 12 gives up to 11
        // characters.
        log.resize(static_cast<std::size_t>(std::max(0, written)));
    }
    return false;
}

// Follows the same pattern as program_info_log, with the compile status deciding the result.
bool ShaderProgram::shader_info_log(std::string &log, unsigned int shader) const {
    log.clear();
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE)
        return true;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
        log.assign(static_cast<std::size_t>(length), '\0');
        GLsizei written = 0;
        glGetShaderInfoLog(shader, length, &written, &log[0]);
        log.resize(static_cast<std::size_t>(std::max(0, written)));
    }
    return false;
}

void ShaderProgram::bind() const {
    glUseProgram(program_);
}

void ShaderProgram::release() const {
    glUseProgram(0);
}

bool ShaderProgram::is_bound() const {
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // With nothing bound OpenGL reports 0, which would match an object that has no program, hence
    // the first test.
    return program_ != 0 && static_cast<GLuint>(current) == program_;
}

ShaderProgram *ShaderProgram::bind_texture(const std::string &sampler_name, unsigned int texture, int unit,
                                           unsigned int target) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(target, texture);
    // The sampler receives the unit number, not the texture id: texture 7 on unit 2 sets it to 2.
    // That unit stays active afterwards.
    return set_uniform(sampler_name, unit);
}

ShaderProgram *ShaderProgram::release_texture(unsigned int target) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(target, 0);
    return this;
}

// Calling it again is harmless because the id is then 0. The destructor relies on it, so the
// context must be current when a program object is destroyed.
void ShaderProgram::clear() {
    if (is_bound())
        glUseProgram(0);
    if (program_ != 0 && glIsProgram(program_))
        glDeleteProgram(program_);
    program_ = 0;
    uniforms_.clear();
}

} // namespace tq
