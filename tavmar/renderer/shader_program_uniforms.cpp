/*
 * Fills a program's uniform table and the process-wide block table from a linked program, and
 * sends values through them. Default-block uniforms belong to one program and are written by
 * location; block values go into a buffer that every program declaring the block's name reads, so
 * one write reaches them all. The tables must be filled after a link before the setters can find a
 * name. Clearing the block table sets each binding point and buffer aside, and the next program to
 * declare that name takes them up again.
 */
#include <tavmar/renderer/shader_program.h>

#include <algorithm>
#include <vector>

#include <tavmar/renderer/glsl_types.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/util/logging.h>

namespace tq {

// The first program that declares a block name fixes its size and member offsets here; later ones
// only get the binding point. All programs sharing a name therefore have to declare the block with
// the same layout.
std::unordered_map<std::string, ShaderProgram::UniformBlock> ShaderProgram::spBlocks;
// Next binding point to hand out. It starts at 1 because blocks without an explicit binding start
// out on point 0, which stays out of the shared numbering.
int ShaderProgram::spBlockCount = 1;

namespace {

// Binding point and buffer of each block name whose table entry was cleared, handed back to the next
// block of that name.
struct RetiredBlock {
    int binding_index = 0;
    unsigned int buffer = 0;
};
// A name is either here or in spBlocks, not in both: clear_blocks moves entries in, and
// _add_blocks erases an entry when it takes it back.
std::unordered_map<std::string, RetiredBlock> retired_blocks;

// Columns of a matrix type (the first number of its name); 0 for every other type.
int matrix_columns(unsigned int type) {
    // GL_FLOAT_MAT3x2 gives 3, for three columns of two rows. A type the table does not know also
    // gives 0, which _add_blocks reports for a member with a matrix stride.
    const internal::GlslTypeInfo *info = internal::glsl_type_info(type);
    return info && info->first > 1 ? info->first : 0;
}

// Name of a uniform by index, used for block members. An array's name ends in "[0]", and that is
// the key under which the block setters find it.
std::string active_uniform_name(GLuint program, GLuint index, GLint max_length) {
    std::vector<char> buffer(static_cast<std::size_t>(std::max(max_length, 1)) + 1, '\0');
    GLsizei length = 0;
    glGetActiveUniformName(program, index, static_cast<GLsizei>(buffer.size()), &length, buffer.data());
    return std::string(buffer.data(), static_cast<std::size_t>(std::max(length, 0)));
}

// Sends a uniform through the call of its stored type; an unknown type sends nothing.
void send_uniform(GLuint program, const ShaderProgram::Uniform &u, const void *data) {
    const GLint loc = u.location;
    // The count is the array length, so the whole array is read from data: a vec3 array of 4 takes
    // 12 tightly packed floats.
    const GLsizei n = u.size;
    // Four views of the same pointer; only the one that fits the stored type is read.
    const auto *f = static_cast<const GLfloat *>(data);
    const auto *d = static_cast<const GLdouble *>(data);
    const auto *i = static_cast<const GLint *>(data);
    const auto *ui = static_cast<const GLuint *>(data);
    switch (u.type) {
    case GL_FLOAT:
        glProgramUniform1fv(program, loc, n, f);
        return;
    case GL_FLOAT_VEC2:
        glProgramUniform2fv(program, loc, n, f);
        return;
    case GL_FLOAT_VEC3:
        glProgramUniform3fv(program, loc, n, f);
        return;
    case GL_FLOAT_VEC4:
        glProgramUniform4fv(program, loc, n, f);
        return;
    case GL_DOUBLE:
        glProgramUniform1dv(program, loc, n, d);
        return;
    case GL_DOUBLE_VEC2:
        glProgramUniform2dv(program, loc, n, d);
        return;
    case GL_DOUBLE_VEC3:
        glProgramUniform3dv(program, loc, n, d);
        return;
    case GL_DOUBLE_VEC4:
        glProgramUniform4dv(program, loc, n, d);
        return;
    case GL_INT_VEC2:
    // Boolean vectors travel as 4-byte ints, so the caller passes GLint values and not an array of
    // C++ bool.
    case GL_BOOL_VEC2:
        glProgramUniform2iv(program, loc, n, i);
        return;
    case GL_INT_VEC3:
    case GL_BOOL_VEC3:
        glProgramUniform3iv(program, loc, n, i);
        return;
    case GL_INT_VEC4:
    case GL_BOOL_VEC4:
        glProgramUniform4iv(program, loc, n, i);
        return;
    case GL_UNSIGNED_INT:
        glProgramUniform1uiv(program, loc, n, ui);
        return;
    case GL_UNSIGNED_INT_VEC2:
        glProgramUniform2uiv(program, loc, n, ui);
        return;
    case GL_UNSIGNED_INT_VEC3:
        glProgramUniform3uiv(program, loc, n, ui);
        return;
    case GL_UNSIGNED_INT_VEC4:
        glProgramUniform4uiv(program, loc, n, ui);
        return;
    case GL_FLOAT_MAT2:
        // GL_FALSE means no transposing: matrices are expected column by column. A mat2x3 is two
        // columns of three floats, six in all.
        glProgramUniformMatrix2fv(program, loc, n, GL_FALSE, f);
        return;
    case GL_FLOAT_MAT3:
        glProgramUniformMatrix3fv(program, loc, n, GL_FALSE, f);
        return;
    case GL_FLOAT_MAT4:
        glProgramUniformMatrix4fv(program, loc, n, GL_FALSE, f);
        return;
    case GL_FLOAT_MAT2x3:
        glProgramUniformMatrix2x3fv(program, loc, n, GL_FALSE, f);
        return;
    case GL_FLOAT_MAT2x4:
        glProgramUniformMatrix2x4fv(program, loc, n, GL_FALSE, f);
        return;
    case GL_FLOAT_MAT3x2:
        glProgramUniformMatrix3x2fv(program, loc, n, GL_FALSE, f);
        return;
    case GL_FLOAT_MAT3x4:
        glProgramUniformMatrix3x4fv(program, loc, n, GL_FALSE, f);
        return;
    case GL_FLOAT_MAT4x2:
        glProgramUniformMatrix4x2fv(program, loc, n, GL_FALSE, f);
        return;
    case GL_FLOAT_MAT4x3:
        glProgramUniformMatrix4x3fv(program, loc, n, GL_FALSE, f);
        return;
    case GL_DOUBLE_MAT2:
        glProgramUniformMatrix2dv(program, loc, n, GL_FALSE, d);
        return;
    case GL_DOUBLE_MAT3:
        glProgramUniformMatrix3dv(program, loc, n, GL_FALSE, d);
        return;
    case GL_DOUBLE_MAT4:
        glProgramUniformMatrix4dv(program, loc, n, GL_FALSE, d);
        return;
    case GL_DOUBLE_MAT2x3:
        glProgramUniformMatrix2x3dv(program, loc, n, GL_FALSE, d);
        return;
    case GL_DOUBLE_MAT2x4:
        glProgramUniformMatrix2x4dv(program, loc, n, GL_FALSE, d);
        return;
    case GL_DOUBLE_MAT3x2:
        glProgramUniformMatrix3x2dv(program, loc, n, GL_FALSE, d);
        return;
    case GL_DOUBLE_MAT3x4:
        glProgramUniformMatrix3x4dv(program, loc, n, GL_FALSE, d);
        return;
    case GL_DOUBLE_MAT4x2:
        glProgramUniformMatrix4x2dv(program, loc, n, GL_FALSE, d);
        return;
    case GL_DOUBLE_MAT4x3:
        glProgramUniformMatrix4x3dv(program, loc, n, GL_FALSE, d);
        return;
    default:
        break;
    }
    // GL_INT, GL_BOOL, every sampler and every image type: one int per element.
    const internal::GlslTypeInfo *info = internal::glsl_type_info(u.type);
    // Four-byte types that are neither float nor unsigned: plain int, bool, and the samplers the
    // type table does not mark as float or unsigned.
    const bool sampler_or_int = info && info->size == 4 && info->kind != internal::GlslKind::float_kind &&
                                info->kind != internal::GlslKind::unsigned_kind;
    // Unsigned samplers carry the unsigned kind, yet their value is still a texture unit and the
    // GL takes it only through the int call.
    const bool unsigned_sampler =
        info && info->size == 4 && info->kind == internal::GlslKind::unsigned_kind && u.type != GL_UNSIGNED_INT;
    // Image types are recognised by their enum values, which run without gaps from the first
    // constant to the last, so this test needs no entry in the type table.
    const bool image = u.type >= GL_IMAGE_1D && u.type <= GL_UNSIGNED_INT_IMAGE_2D_MULTISAMPLE_ARRAY;
    if (sampler_or_int || unsigned_sampler || image)
        glProgramUniform1iv(program, loc, n, i);
}

} // namespace

// Walks the active uniforms of the linked program and records those with a location. Entries are
// added or overwritten, never removed, so names left from an earlier program disappear only when
// the table is cleared.
void ShaderProgram::_add_uniforms() {
    GLint count = 0;
    GLint max_length = 0;
    glGetProgramiv(program_, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program_, GL_ACTIVE_UNIFORM_MAX_LENGTH, &max_length);
    // One buffer serves all names, sized for the longest; the minimum keeps it valid for a program
    // without uniforms.
    std::vector<char> buffer(static_cast<std::size_t>(std::max(max_length, 1)) + 1, '\0');
    for (GLint index = 0; index < count; ++index) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program_, static_cast<GLuint>(index), static_cast<GLsizei>(buffer.size()), &length, &size,
                           &type, buffer.data());
        const std::string name(buffer.data(), static_cast<std::size_t>(std::max(length, 0)));
        if (glGetUniformLocation(program_, name.c_str()) == -1)
            continue; // a block member or a name the GL reserves
        _add_uniform(name, type, static_cast<unsigned int>(size));
    }
}

// Inserts the entry or refreshes it in place. Locations may change with every link, so the
// location is asked for again and not kept from an earlier entry.
void ShaderProgram::_add_uniform(const std::string &name, unsigned int type, unsigned int size) {
    Uniform &u = uniforms_[name];
    u.name = name;
    u.type = type;
    u.location = glGetUniformLocation(program_, name.c_str());
    u.size = static_cast<int>(size);
}

// Joins each active block of this program to the shared table. A known name only needs its binding
// point; a new one also gets a buffer and a record of its members, taken from this program.
void ShaderProgram::_add_blocks() {
    GLint block_count = 0;
    GLint max_name_length = 0;
    glGetProgramiv(program_, GL_ACTIVE_UNIFORM_BLOCKS, &block_count);
    glGetProgramiv(program_, GL_ACTIVE_UNIFORM_MAX_LENGTH, &max_name_length);
    GLint max_bindings = 0;
    glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &max_bindings);
    for (GLint i = 0; i < block_count; ++i) {
        const GLuint block_index = static_cast<GLuint>(i);
        GLint name_length = 0;
        glGetActiveUniformBlockiv(program_, block_index, GL_UNIFORM_BLOCK_NAME_LENGTH, &name_length);
        std::vector<char> name_buffer(static_cast<std::size_t>(std::max(name_length, 1)) + 1, '\0');
        GLsizei written = 0;
        glGetActiveUniformBlockName(program_, block_index, static_cast<GLsizei>(name_buffer.size()), &written,
                                    name_buffer.data());
        const std::string block_name(name_buffer.data(), static_cast<std::size_t>(std::max(written, 0)));

        const auto existing = spBlocks.find(block_name);
        if (existing != spBlocks.end()) {
            // The buffer is already attached to that binding point in the context, so pointing the
            // block at it is enough. Its contents stay as they are, and values set before this
            // link are visible to the new program.
            glUniformBlockBinding(program_, block_index, static_cast<GLuint>(existing->second.binding_index));
            continue;
        }

        UniformBlock block;
        block.name = block_name;
        glGetActiveUniformBlockiv(program_, block_index, GL_UNIFORM_BLOCK_DATA_SIZE, &block.size);
        // After clear_blocks, a returning name gets its old binding point. Programs still pointing
        // there keep reading the same buffer as the reloaded ones.
        const auto retired = retired_blocks.find(block_name);
        if (retired != retired_blocks.end()) {
            block.binding_index = retired->second.binding_index;
            // A buffer name the context no longer recognises becomes 0, and a new buffer is
            // generated below while the binding point is kept.
            block.buffer = glIsBuffer(retired->second.buffer) ? retired->second.buffer : 0;
            retired_blocks.erase(retired);
        } else {
            // With a limit of 36 the usable points end at 35, so a count of 36 is refused. The
            // block then stays out of the table, and set_block on it only warns. Retired names
            // skip this test because their point was already counted.
            if (spBlockCount >= max_bindings) {
                LOG(ERROR) << "No uniform-buffer binding point left for block '" << block_name << "'" << suffix();
                continue;
            }
            block.binding_index = spBlockCount++;
        }
        if (block.buffer == 0)
            glGenBuffers(1, &block.buffer);
        glBindBuffer(GL_UNIFORM_BUFFER, block.buffer);
        // Allocated anew for a taken-back buffer too, since the reloaded block may have another
        // size. The contents are undefined until a block setter writes them, so values from before
        // a reload have to be sent again.
        glBufferData(GL_UNIFORM_BUFFER, block.size, nullptr, GL_DYNAMIC_DRAW);
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
        glUniformBlockBinding(program_, block_index, static_cast<GLuint>(block.binding_index));
        // Attaches the buffer to the binding point, which is context state and not part of the
        // program; the line above does the program's half. Both are needed for the shader to see
        // the data.
        glBindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(block.binding_index), block.buffer, 0, block.size);

        GLint member_count = 0;
        glGetActiveUniformBlockiv(program_, block_index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &member_count);
        std::vector<GLint> members(static_cast<std::size_t>(std::max(member_count, 0)));
        if (member_count > 0)
            glGetActiveUniformBlockiv(program_, block_index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, members.data());
        for (const GLint member : members) {
            const GLuint index = static_cast<GLuint>(member);
            BlockUniform u;
            u.name = active_uniform_name(program_, index, max_name_length);
            GLint type = 0, array_size = 0, offset = 0, matrix_stride = 0, array_stride = 0;
            glGetActiveUniformsiv(program_, 1, &index, GL_UNIFORM_TYPE, &type);
            glGetActiveUniformsiv(program_, 1, &index, GL_UNIFORM_SIZE, &array_size);
            glGetActiveUniformsiv(program_, 1, &index, GL_UNIFORM_OFFSET, &offset);
            glGetActiveUniformsiv(program_, 1, &index, GL_UNIFORM_MATRIX_STRIDE, &matrix_stride);
            glGetActiveUniformsiv(program_, 1, &index, GL_UNIFORM_ARRAY_STRIDE, &array_stride);
            u.type = static_cast<unsigned int>(type);
            u.offset = offset;
            u.array_stride = array_stride;
            // Tested before the matrix stride because an array of matrices has both: ten mat4 with
            // an array stride of 64 occupy 640 bytes, while the matrix stride covers just one
            // column.
            if (array_stride > 0) {
                u.size = array_stride * array_size;
            } else if (matrix_stride > 0) {
                // A matrix is stored with padded columns, so its size comes from the stride and
                // not from the type: a mat3 with a stride of 16 takes 48 bytes, not 36.
                const int columns = matrix_columns(u.type);
                // Such a member gets size 0, so set_block_uniform writes no bytes for it.
                if (columns == 0)
                    LOG(WARNING) << "Unknown uniform type: " << type;
                u.size = matrix_stride * columns;
            } else {
                u.size = _type_size(u.type);
            }
            block.uniforms[u.name] = u;
        }
        spBlocks[block_name] = block;
    }
}

// Deletes no buffer and detaches nothing, so linked programs go on drawing with the last values.
// The block setters only warn, however, until a program declaring the block is linked or loaded
// again.
void ShaderProgram::clear_blocks() {
    for (const auto &entry : spBlocks)
        retired_blocks[entry.first] = RetiredBlock{entry.second.binding_index, entry.second.buffer};
    spBlocks.clear();
}

// An unknown type counts as 0 bytes, so a plain block member of that type is recorded but never
// written by set_block_uniform.
int ShaderProgram::_type_size(unsigned int type) const {
    const internal::GlslTypeInfo *info = internal::glsl_type_info(type);
    return info ? info->size : 0;
}

std::string ShaderProgram::_type_string(unsigned int type) {
    const internal::GlslTypeInfo *info = internal::glsl_type_info(type);
    return info ? info->name : "unknown type";
}

// Also the overload for samplers, which take their texture unit as an int. The GL call follows the
// C++ argument and not the stored type: passing 1 for a float uniform is a GL error and leaves the
// value unchanged, so write 1.0f there. For an array only the first element is set.
ShaderProgram *ShaderProgram::set_uniform(const std::string &name, int value) {
    const auto it = uniforms_.find(name);
    if (it == uniforms_.end()) {
        LOG_FIRST_N(3, WARNING, "uniform '" << name << "' does not exist or is not active. ") << suffix();
        return this;
    }
    glProgramUniform1i(program_, it->second.location, value);
    return this;
}

// Fits uint and bool uniforms. Samplers refuse this call, so a texture unit held in an unsigned
// variable has to be cast to int.
ShaderProgram *ShaderProgram::set_uniform(const std::string &name, unsigned int value) {
    const auto it = uniforms_.find(name);
    if (it == uniforms_.end()) {
        LOG_FIRST_N(3, WARNING, "uniform '" << name << "' does not exist or is not active. ") << suffix();
        return this;
    }
    glProgramUniform1ui(program_, it->second.location, value);
    return this;
}

// A double argument does not compile, as it converts equally well to int, unsigned and float;
// literals need the f suffix.
ShaderProgram *ShaderProgram::set_uniform(const std::string &name, float value) {
    const auto it = uniforms_.find(name);
    if (it == uniforms_.end()) {
        LOG_FIRST_N(3, WARNING, "uniform '" << name << "' does not exist or is not active. ") << suffix();
        return this;
    }
    glProgramUniform1f(program_, it->second.location, value);
    return this;
}

// The way to set vectors, matrices, doubles and whole arrays, with the call picked by the stored
// type. Nothing checks the length of data: a mat4 array of 3 reads 48 floats.
ShaderProgram *ShaderProgram::set_uniform(const std::string &name, const void *data) {
    const auto it = uniforms_.find(name);
    if (it == uniforms_.end()) {
        LOG_FIRST_N(3, WARNING, "uniform '" << name << "' does not exist or is not active. ") << suffix();
        return this;
    }
    send_uniform(program_, it->second, data);
    return this;
}

// Overwrites the whole block for every program that shares it, whichever program the call is made
// on. data must supply the full recorded size, padding included.
ShaderProgram *ShaderProgram::set_block(const std::string &block, const void *data) {
    const auto it = spBlocks.find(block);
    if (it == spBlocks.end()) {
        LOG_FIRST_N(3, WARNING, "block '" << block << "' does not exist or is not active. ") << suffix();
        return this;
    }
    glBindBuffer(GL_UNIFORM_BUFFER, it->second.buffer);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, it->second.size, data);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    return this;
}

// Replaces one member and leaves the rest of the block alone. For an array this is every element,
// spaced by the array stride, so floats with a stride of 16 must be padded to 16 bytes each in
// data.
ShaderProgram *ShaderProgram::set_block_uniform(const std::string &block, const std::string &uniform,
                                                const void *data) {
    const auto it = spBlocks.find(block);
    if (it == spBlocks.end()) {
        LOG_FIRST_N(3, WARNING, "block " << block << " does not exist or is not active. ") << suffix();
        return this;
    }
    const auto member = it->second.uniforms.find(uniform);
    if (member == it->second.uniforms.end()) {
        LOG_FIRST_N(3, WARNING, "block/uniform " << block << "/" << uniform << " does not exist or is not active. ")
            << suffix();
        return this;
    }
    glBindBuffer(GL_UNIFORM_BUFFER, it->second.buffer);
    glBufferSubData(GL_UNIFORM_BUFFER, member->second.offset, member->second.size, data);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    return this;
}

ShaderProgram *ShaderProgram::set_block_uniform_array_element(const std::string &block, const std::string &uniform,
                                                              int index, const void *data) {
    const auto it = spBlocks.find(block);
    if (it == spBlocks.end()) {
        LOG_FIRST_N(3, WARNING, "block " << block << " does not exist or is not active. ") << suffix();
        return this;
    }
    const auto member = it->second.uniforms.find(uniform);
    if (member == it->second.uniforms.end()) {
        LOG_FIRST_N(3, WARNING, "block/uniform " << block << "/" << uniform << " does not exist or is not active. ")
            << suffix();
        return this;
    }
    const BlockUniform &u = member->second;
    glBindBuffer(GL_UNIFORM_BUFFER, it->second.buffer);
    // Element 2 of an array at offset 16 with a stride of 16 starts at byte 48. A full stride is
    // copied, so data has to cover the padding after the element as well.
    glBufferSubData(GL_UNIFORM_BUFFER, u.offset + u.array_stride * index, u.array_stride, data);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    return this;
}

// Asks the GL and not the uniform table, so an array is found as "samples" as well as
// "samples[0]", whereas set_uniform knows only the second form. The link check comes first because
// asking an unlinked program for a location is a GL error.
bool ShaderProgram::is_uniform_used(const std::string &name) {
    if (name.empty()) {
        LOG(ERROR) << "Empty uniform name. " << suffix();
        return false;
    }
    if (!is_program_linked()) {
        LOG(ERROR) << "Program not linked. " << suffix();
        return false;
    }
    return glGetUniformLocation(program_, name.c_str()) != -1;
}

} // namespace tq
