/*
 * Stores a linked program as a driver binary, restores it later without compiling, and logs what a
 * linked program has active. Saving puts the driver's format word ahead of the binary; loading
 * splits the two again, hands them to the driver and lets the link status decide. After a
 * successful load the uniform table and the shared block table are filled from the new program, so
 * the uniform and block setters find their names. The listings ask the driver directly through the
 * program interface query and never consult those tables.
 */
#include <tavmar/renderer/shader_program.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/opengl_util.h>
#include <tavmar/util/input_file.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/replacing_file.h>

namespace tq {

namespace {

// Both directions use this as the offset of the driver's bytes, so changing it makes files saved
// earlier unreadable.
constexpr std::size_t format_bytes = 4; // the binary format word before the driver's binary
// A driver's program binary takes kilobytes to a few megabytes; a larger file is no program binary
// (and its length would not fit a GLsizei beyond 2 GiB).
constexpr std::uint64_t max_binary_file_bytes = std::uint64_t{64} << 20;

// Name of one active resource. The reported length already counts the terminator, and one spare
// byte keeps the buffer non-empty when the length is 0, in which case the result is an empty
// string.
std::string resource_name(GLuint program, GLenum interface_type, GLuint index, GLint length) {
    std::vector<char> buffer(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    glGetProgramResourceName(program, interface_type, index, static_cast<GLsizei>(buffer.size()), nullptr,
                             buffer.data());
    return std::string(buffer.data());
}

} // namespace

// Fetches the binary into memory first and opens the output only afterwards, so an unsupported
// context or an unlinked program never touches the file.
bool ShaderProgram::save_binary(const std::string &file) {
    if (!OpenglUtil::is_supported("GL_ARB_get_program_binary")) {
        LOG(ERROR) << "Save binary program requires OpenGL >= 4.1. " << suffix();
        return false;
    }
    if (!is_program_linked()) {
        std::string log;
        program_info_log(log);
        LOG(ERROR) << "Program not linked yet." << (log.empty() ? std::string() : " " + log) << suffix();
        return false;
    }
    GLint length = 0;
    glGetProgramiv(program_, GL_PROGRAM_BINARY_LENGTH, &length);
    // The format word and the binary share one buffer and go out in a single write: a 1000-byte
    // binary gives 1004 bytes, with the driver's part starting at byte 4.
    std::vector<char> bytes(static_cast<std::size_t>(std::max(length, 0)) + format_bytes, '\0');
    GLenum format = 0;
    glGetProgramBinary(program_, length, nullptr, &format, bytes.data() + format_bytes);
    // Copied through a fixed 32-bit type so that its width matches format_bytes. The bytes keep
    // the machine's own order, and load_binary reads them back the same way.
    const std::uint32_t word = format;
    std::memcpy(bytes.data(), &word, format_bytes);
    ReplacingFile out(file, true);
    if (!out.is_open()) {
        LOG(ERROR) << "Could not open file: " << file << ": " << out.error();
        return false;
    }
    // A successful write is not enough: the save counts only once commit succeeds too.
    if (!out.write(bytes.data(), bytes.size()) || !out.commit()) {
        LOG(ERROR) << "Could not save program binary: " << file << ": " << out.error();
        return false;
    }
    return true;
}

// Returns the whole file, format word included, and leaves splitting it to load_binary. A file
// that won't open, an oversized one and an empty one all come back as an empty string, so the
// caller logs its own error after the specific one.
std::string ShaderProgram::_read_linked_program(const std::string &file) {
    InputFile in(file);
    if (!in.is_open()) {
        LOG(ERROR) << "Could not open file: " << file;
        return std::string();
    }
    // Checked before the allocation below, so a huge file costs no memory. The limit is 67108864
    // bytes, and a file of exactly that size is still accepted.
    if (in.size() > max_binary_file_bytes) {
        LOG(ERROR) << "Program binary file too large (" << in.size() << " bytes, at most " << max_binary_file_bytes
                   << "): " << file;
        return std::string();
    }
    std::string bytes(static_cast<std::size_t>(in.size()), '\0');
    // Cut to the count actually read, so a short read leaves no zero padding that would be passed
    // on as part of the binary.
    bytes.resize(in.read(&bytes[0], bytes.size()));
    return bytes;
}

// Replaces the current program with one from a file. Drivers may refuse a binary after a driver or
// hardware change, so callers need a way to build from source when this returns false.
bool ShaderProgram::load_binary(const std::string &file) {
    if (!OpenglUtil::is_supported("GL_ARB_get_program_binary")) {
        LOG(ERROR) << "Load binary program requires OpenGL >= 4.1. " << suffix();
        return false;
    }
    // The file is read and its length checked before the old program is given up: a missing, empty
    // or too short file leaves the current program usable. Failures after clear() do not.
    const std::string bytes = _read_linked_program(file);
    if (bytes.empty()) {
        LOG(ERROR) << "Empty program in file: " << file;
        return false;
    }
    // Refused before the format word is read: the file cannot hold one.
    if (bytes.size() < format_bytes) {
        LOG(ERROR) << "Program binary file too short (" << bytes.size() << " bytes): " << file;
        return false;
    }
    if (program_ != 0)
        clear();
    program_ = glCreateProgram();
    if (program_ == 0) {
        LOG(ERROR) << "Failed create program from file: " << file;
        return false;
    }
    std::uint32_t format = 0;
    std::memcpy(&format, bytes.data(), format_bytes);
    // The length excludes the format word, so a 1004-byte file passes 1000 bytes. The call returns
    // nothing; the link status read next tells whether the driver accepted the binary.
    glProgramBinary(program_, format, bytes.data() + format_bytes, static_cast<GLsizei>(bytes.size() - format_bytes));
    GLint linked = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) {
        // Loading a binary resets uniform values and block bindings as a link does, so the tables
        // are filled here and each block is pointed at its shared binding point again.
        _add_uniforms();
        _add_blocks();
        return true;
    }
    std::string log;
    // The log has to be read before clear(), which gives up the program it belongs to.
    program_info_log(log);
    LOG(ERROR) << "Load program failed: " << log;
    clear();
    return false;
}

// Logs location, name and type of each vertex input. The extension is checked before the first
// query because the entry points used here come with it.
void ShaderProgram::print_active_attributes() {
    if (!is_program_linked()) {
        LOG(ERROR) << "Program not linked. " << suffix();
        return;
    }
    if (!OpenglUtil::is_supported("GL_ARB_program_interface_query")) {
        LOG(ERROR) << "Querying active attributes requires OpenGL >= 4.3. " << suffix();
        return;
    }
    GLint count = 0;
    glGetProgramInterfaceiv(program_, GL_PROGRAM_INPUT, GL_ACTIVE_RESOURCES, &count);
    LOG(INFO) << "Active attributes:";
    // The driver writes the values in the order of this list, so values[0] is the name length,
    // values[1] the type and values[2] the location. Reordering the list means changing the
    // indices below.
    const GLenum properties[] = {GL_NAME_LENGTH, GL_TYPE, GL_LOCATION};
    for (GLint i = 0; i < count; ++i) {
        GLint values[3] = {0, 0, 0};
        glGetProgramResourceiv(program_, GL_PROGRAM_INPUT, static_cast<GLuint>(i), 3, properties, 3, nullptr, values);
        const std::string name = resource_name(program_, GL_PROGRAM_INPUT, static_cast<GLuint>(i), values[0]);
        LOG(INFO) << "   " << values[2] << "\t'" << name << "'\t" << _type_string(static_cast<unsigned int>(values[1]));
    }
}

void ShaderProgram::print_active_uniforms() {
    if (!is_program_linked()) {
        LOG(ERROR) << "Program not linked. " << suffix();
        return;
    }
    if (!OpenglUtil::is_supported("GL_ARB_program_interface_query")) {
        LOG(ERROR) << "Querying active uniforms requires OpenGL >= 4.3. " << suffix();
        return;
    }
    GLint count = 0;
    glGetProgramInterfaceiv(program_, GL_UNIFORM, GL_ACTIVE_RESOURCES, &count);
    LOG(INFO) << "Active uniforms:";
    const GLenum properties[] = {GL_NAME_LENGTH, GL_TYPE, GL_LOCATION, GL_BLOCK_INDEX};
    for (GLint i = 0; i < count; ++i) {
        GLint values[4] = {0, 0, 0, 0};
        glGetProgramResourceiv(program_, GL_UNIFORM, static_cast<GLuint>(i), 4, properties, 4, nullptr, values);
        // Block index -1 marks a uniform of the default block. Members of named blocks are skipped
        // here, as print_active_uniform_blocks lists them under their block.
        if (values[3] != -1)
            continue;
        const std::string name = resource_name(program_, GL_UNIFORM, static_cast<GLuint>(i), values[0]);
        LOG(INFO) << "   " << values[2] << "\t'" << name << "'\t" << _type_string(static_cast<unsigned int>(values[1]));
    }
}

// Works in two steps for each block: the first query gives the number of members, the second fills
// a list of that size with their indices.
void ShaderProgram::print_active_uniform_blocks() {
    if (!is_program_linked()) {
        LOG(ERROR) << "Program not linked. " << suffix();
        return;
    }
    if (!OpenglUtil::is_supported("GL_ARB_program_interface_query")) {
        LOG(ERROR) << "Querying active uniform blocks requires OpenGL >= 4.3. " << suffix();
        return;
    }
    GLint count = 0;
    glGetProgramInterfaceiv(program_, GL_UNIFORM_BLOCK, GL_ACTIVE_RESOURCES, &count);
    const GLenum block_properties[] = {GL_NUM_ACTIVE_VARIABLES, GL_NAME_LENGTH};
    const GLenum member_list[] = {GL_ACTIVE_VARIABLES};
    const GLenum member_properties[] = {GL_NAME_LENGTH, GL_TYPE, GL_BLOCK_INDEX};
    for (GLint b = 0; b < count; ++b) {
        GLint values[2] = {0, 0};
        glGetProgramResourceiv(program_, GL_UNIFORM_BLOCK, static_cast<GLuint>(b), 2, block_properties, 2, nullptr,
                               values);
        const std::string block_name = resource_name(program_, GL_UNIFORM_BLOCK, static_cast<GLuint>(b), values[1]);
        LOG(INFO) << "Uniform block \"" << block_name << "\"\t";
        std::vector<GLint> members(static_cast<std::size_t>(std::max(values[0], 0)));
        if (!members.empty())
            glGetProgramResourceiv(program_, GL_UNIFORM_BLOCK, static_cast<GLuint>(b), 1, member_list,
                                   static_cast<GLsizei>(members.size()), nullptr, members.data());
        for (const GLint member : members) {
            GLint m[3] = {0, 0, 0};
            // Member indices count within the program's uniforms, not within the block, hence the
            // GL_UNIFORM interface here.
            glGetProgramResourceiv(program_, GL_UNIFORM, static_cast<GLuint>(member), 3, member_properties, 3, nullptr,
                                   m);
            const std::string name = resource_name(program_, GL_UNIFORM, static_cast<GLuint>(member), m[0]);
            // The first column is the block index, not a location as in the other listings, since
            // block members have none.
            LOG(INFO) << "   " << m[2] << "\t'" << name << "'\t" << _type_string(static_cast<unsigned int>(m[1]));
        }
    }
}

} // namespace tq
