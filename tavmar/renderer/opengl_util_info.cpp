// The inspection half of tq::OpenglUtil: enum-name tables and the state printers.
#include <tavmar/renderer/opengl_util.h>

#include <algorithm>
#include <cstdarg>
#include <ostream>
#include <vector>

#include <tavmar/renderer/glsl_types.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/string.h>

namespace tq {

// Constructed before m_spInit below fills them (one translation unit: definition order).
std::unordered_map<int, std::string> OpenglUtil::spGLSLType;
// Size in bytes of one value of each GLSL type, keyed by its GL enum. _get_uniform_byte_size falls
// back on it when a uniform has neither an array stride nor a matrix stride.
std::unordered_map<int, int> OpenglUtil::spGLSLTypeSize;
// Like the other name tables, this is read with operator[], so an enum it does not hold prints as
// a blank name and is added as an empty entry. The tables therefore cannot be const, and a lookup
// may write to them.
std::unordered_map<int, std::string> OpenglUtil::spDataF;
std::unordered_map<int, std::string> OpenglUtil::spShaderType;
// Keyed by the binding query (GL_ARRAY_BUFFER_BINDING), not by the target. To name a target, go
// through spBoundBuffer first, as get_buffer_info does.
std::unordered_map<int, std::string> OpenglUtil::spBufferBinding;
// Binding query to target, the inverse of spBoundBuffer. get_current_buffer_info walks this map to
// visit the known targets.
std::unordered_map<int, int> OpenglUtil::spBufferBound;
// Target to binding query. A missing target yields 0, which get_buffer_info takes to mean that the
// current binding cannot be asked for.
std::unordered_map<int, int> OpenglUtil::spBoundBuffer;
std::unordered_map<int, std::string> OpenglUtil::spBufferUsage;
std::unordered_map<int, std::string> OpenglUtil::spBufferAccess;
// One table for both geometry shader input and output types and the tessellation generator mode,
// since they are all plain GL enums with no clash between them.
std::unordered_map<int, std::string> OpenglUtil::spGLSLPrimitives;
std::unordered_map<int, std::string> OpenglUtil::spTessGenSpacing;
std::unordered_map<int, std::string> OpenglUtil::spVertexOrder;
std::unordered_map<int, std::string> OpenglUtil::spTransFeedBufferMode;
// The initializer is what fills the tables, during static initialization and normally before any
// GL context exists. _init must therefore stay free of GL calls and may use only constants and the
// type table. The flag itself just gives that call a place to run.
bool OpenglUtil::m_spInit = OpenglUtil::_init();

namespace {

// Builds one {value, "name"} map entry. The # operator takes the argument before macro expansion,
// so GL_FLOAT gives the text "GL_FLOAT" while the cast sees its number. Passing the enum through
// another macro first would turn the text into the number.
#define TAV_NAMED(e)                                                                                                   \
    { static_cast<int>(e), #e }

// One uniform value read back: a dmat4 at most.
constexpr std::size_t value_bytes = 128;

} // namespace

// Fills the lookup tables from the shared GLSL type table and from GL constants. It writes neither
// to the output stream nor to GL, so it does not depend on set_output or init having run.
bool OpenglUtil::_init() {
    int count = 0;
    const internal::GlslTypeInfo *types = internal::glsl_type_table(count);
    for (int i = 0; i < count; ++i) {
        spGLSLType[static_cast<int>(types[i].type)] = types[i].name;
        spGLSLTypeSize[static_cast<int>(types[i].type)] = types[i].size;
    }
    spDataF = {TAV_NAMED(GL_UNSIGNED_BYTE),
               TAV_NAMED(GL_BYTE),
               TAV_NAMED(GL_UNSIGNED_SHORT),
               TAV_NAMED(GL_SHORT),
               TAV_NAMED(GL_UNSIGNED_INT),
               TAV_NAMED(GL_INT),
               TAV_NAMED(GL_HALF_FLOAT),
               TAV_NAMED(GL_FLOAT),
               TAV_NAMED(GL_UNSIGNED_BYTE_3_3_2),
               TAV_NAMED(GL_UNSIGNED_BYTE_2_3_3_REV),
               TAV_NAMED(GL_UNSIGNED_SHORT_5_6_5),
               TAV_NAMED(GL_UNSIGNED_SHORT_5_6_5_REV),
               TAV_NAMED(GL_UNSIGNED_SHORT_4_4_4_4),
               TAV_NAMED(GL_UNSIGNED_SHORT_4_4_4_4_REV),
               TAV_NAMED(GL_UNSIGNED_SHORT_5_5_5_1),
               TAV_NAMED(GL_UNSIGNED_SHORT_1_5_5_5_REV),
               TAV_NAMED(GL_UNSIGNED_INT_8_8_8_8),
               TAV_NAMED(GL_UNSIGNED_INT_8_8_8_8_REV),
               TAV_NAMED(GL_UNSIGNED_INT_10_10_10_2),
               TAV_NAMED(GL_UNSIGNED_INT_2_10_10_10_REV)};
    spShaderType = {TAV_NAMED(GL_VERTEX_SHADER),       TAV_NAMED(GL_GEOMETRY_SHADER),
                    TAV_NAMED(GL_TESS_CONTROL_SHADER), TAV_NAMED(GL_TESS_EVALUATION_SHADER),
                    TAV_NAMED(GL_FRAGMENT_SHADER),     TAV_NAMED(GL_COMPUTE_SHADER)};
    // One row feeds three maps, so a new buffer target needs only a new row here to be known to
    // both buffer printers. The query is the enum that glGetIntegerv takes to report which buffer
    // is bound to the target.
    struct BufferTarget {
        int target;
        int query;
        const char *name;
    };
    // The texture, copy-read and copy-write rows repeat the target as the query, because in GL the
    // binding enum for these has the same value as the target.
    const BufferTarget targets[] = {
        {GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING, "GL_ARRAY_BUFFER"},
        {GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING, "GL_ELEMENT_ARRAY_BUFFER"},
        {GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING, "GL_PIXEL_PACK_BUFFER"},
        {GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING, "GL_PIXEL_UNPACK_BUFFER"},
        {GL_TRANSFORM_FEEDBACK_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, "GL_TRANSFORM_FEEDBACK_BUFFER"},
        {GL_UNIFORM_BUFFER, GL_UNIFORM_BUFFER_BINDING, "GL_UNIFORM_BUFFER"},
        {GL_TEXTURE_BUFFER, GL_TEXTURE_BUFFER, "GL_TEXTURE_BUFFER"},
        {GL_COPY_READ_BUFFER, GL_COPY_READ_BUFFER, "GL_COPY_READ_BUFFER"},
        {GL_COPY_WRITE_BUFFER, GL_COPY_WRITE_BUFFER, "GL_COPY_WRITE_BUFFER"},
        {GL_DRAW_INDIRECT_BUFFER, GL_DRAW_INDIRECT_BUFFER_BINDING, "GL_DRAW_INDIRECT_BUFFER"},
        {GL_ATOMIC_COUNTER_BUFFER, GL_ATOMIC_COUNTER_BUFFER_BINDING, "GL_ATOMIC_COUNTER_BUFFER"},
    };
    // Filling the three maps in one loop keeps spBufferBound and spBoundBuffer exact inverses. For
    // GL_ARRAY_BUFFER, the query GL_ARRAY_BUFFER_BINDING leads to the name and the target, and the
    // target leads back to the query.
    for (const BufferTarget &t : targets) {
        spBufferBinding[t.query] = t.name;
        spBufferBound[t.query] = t.target;
        spBoundBuffer[t.target] = t.query;
    }
    spBufferUsage = {TAV_NAMED(GL_STREAM_DRAW),  TAV_NAMED(GL_STREAM_READ),  TAV_NAMED(GL_STREAM_COPY),
                     TAV_NAMED(GL_STATIC_DRAW),  TAV_NAMED(GL_STATIC_READ),  TAV_NAMED(GL_STATIC_COPY),
                     TAV_NAMED(GL_DYNAMIC_DRAW), TAV_NAMED(GL_DYNAMIC_READ), TAV_NAMED(GL_DYNAMIC_COPY)};
    spBufferAccess = {TAV_NAMED(GL_READ_ONLY), TAV_NAMED(GL_WRITE_ONLY), TAV_NAMED(GL_READ_WRITE)};
    spGLSLPrimitives = {TAV_NAMED(GL_QUADS),      TAV_NAMED(GL_ISOLINES),        TAV_NAMED(GL_POINTS),
                        TAV_NAMED(GL_LINES),      TAV_NAMED(GL_LINES_ADJACENCY), TAV_NAMED(GL_TRIANGLES),
                        TAV_NAMED(GL_LINE_STRIP), TAV_NAMED(GL_TRIANGLE_STRIP),  TAV_NAMED(GL_TRIANGLES_ADJACENCY)};
    spTessGenSpacing = {TAV_NAMED(GL_EQUAL), TAV_NAMED(GL_FRACTIONAL_EVEN), TAV_NAMED(GL_FRACTIONAL_ODD)};
    spVertexOrder = {TAV_NAMED(GL_CCW), TAV_NAMED(GL_CW)};
    spTransFeedBufferMode = {TAV_NAMED(GL_SEPARATE_ATTRIBS), TAV_NAMED(GL_INTERLEAVED_ATTRIBS)};
    return true;
}

#undef TAV_NAMED

// Formats the whole text first and then writes it with one newline, which callers must not add
// themselves. It does not flush; the std::endl that opens each report does. Text from outside,
// such as a finished value line, has to go in through "%s", or a percent sign in it would be read
// as a conversion.
void OpenglUtil::_add_message(const char *format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    strings::append_v(text, format, args);
    va_end(args);
    *m_outputStream << text << "\n";
}

// Chooses which glGetUniform variant and which _display function handle a type. TYPE_NONE, for a
// type the table does not know or a kind outside these four, makes the callers print no values.
OpenglUtil::Types OpenglUtil::_get_type(unsigned int type) {
    const internal::GlslTypeInfo *info = internal::glsl_type_info(type);
    if (info == nullptr)
        return TYPE_NONE;
    switch (info->kind) {
    case internal::GlslKind::int_kind:
        return TYPE_INT;
    case internal::GlslKind::unsigned_kind:
        return TYPE_UNSIGNED_INT;
    case internal::GlslKind::float_kind:
        return TYPE_FLOAT;
    case internal::GlslKind::double_kind:
        return TYPE_DOUBLE;
    default:
        return TYPE_NONE;
    }
}

// The number of lines a value is printed on, taken from the first dimension in the type table. An
// unknown type counts as 1 by 1, like a scalar.
int OpenglUtil::_get_rows(unsigned int type) {
    const internal::GlslTypeInfo *info = internal::glsl_type_info(type);
    return info ? info->first : 1;
}

int OpenglUtil::_get_columns(unsigned int type) {
    const internal::GlslTypeInfo *info = internal::glsl_type_info(type);
    return info ? info->last : 1;
}

// Bytes a uniform spans in its buffer. The array stride is tested first because an array of
// matrices has both strides: a mat4[2] with array stride 64 and matrix stride 16 spans 2 * 64 =
// 128 bytes, while the matrix branch would count only one element, 4 * 16 = 64.
int OpenglUtil::_get_uniform_byte_size(int size, int type, int array_stride, int matrix_stride) {
    if (array_stride > 0)
        return size * array_stride;
    // GL reports a matrix stride of 0 for a block member that is not a matrix and -1 for an
    // ordinary uniform outside a block, so both end in the type's own size. An unknown type gives
    // 0 here.
    if (matrix_stride <= 0)
        return spGLSLTypeSize[type];
    const int rows = _get_rows(static_cast<unsigned int>(type));
    // A matrix takes one stride per vector, padding included: a mat3 with stride 16 gives 3 * 16 =
    // 48 bytes rather than the 36 its nine floats need.
    if (rows >= 2 && rows <= 4)
        return rows * matrix_stride;
    // This goes to the log, not to the report stream. The 0 makes get_uniform_in_block_info skip
    // the buffer read and print no values.
    LOG(WARNING) << "unknown uniform type: " << type;
    return 0;
}

// Prints the values in memory order, one line per row, without transposing: line r starts at
// values[r * columns]. With 2 rows and 3 columns the second line holds values 3, 4 and 5. The
// double, int and unsigned versions work the same way and differ only in element type and format.
void OpenglUtil::_display_uniformf(const float *values, int rows, int columns) {
    for (int r = 0; r < rows; ++r) {
        // A column count outside 1 to 4 prints nothing at all, since the test gives the same
        // answer for every row. get_uniform_in_block_info relies on this when its computed count
        // is 0 or belongs to a long array.
        if (columns < 1 || columns > 4)
            continue;
        std::string line;
        for (int c = 0; c < columns; ++c)
            strings::appendf(line, c == 0 ? "%f" : " %f", static_cast<double>(values[r * columns + c]));
        _add_message("%s", line.c_str());
    }
}

void OpenglUtil::_display_uniformd(const double *values, int rows, int columns) {
    for (int r = 0; r < rows; ++r) {
        if (columns < 1 || columns > 4)
            continue;
        std::string line;
        for (int c = 0; c < columns; ++c)
            strings::appendf(line, c == 0 ? "%f" : " %f", values[r * columns + c]);
        _add_message("%s", line.c_str());
    }
}

// Also needs tightly packed elements, as the other versions do: the index steps by columns, so any
// padding between rows must already be counted as a column by the caller.
void OpenglUtil::_display_uniformi(const int *values, int rows, int columns) {
    for (int r = 0; r < rows; ++r) {
        if (columns < 1 || columns > 4)
            continue;
        std::string line;
        for (int c = 0; c < columns; ++c)
            strings::appendf(line, c == 0 ? "%d" : " %d", values[r * columns + c]);
        _add_message("%s", line.c_str());
    }
}

void OpenglUtil::_display_uniformui(const unsigned int *values, int rows, int columns) {
    for (int r = 0; r < rows; ++r) {
        if (columns < 1 || columns > 4)
            continue;
        std::string line;
        for (int c = 0; c < columns; ++c)
            strings::appendf(line, c == 0 ? "%u" : " %u", values[r * columns + c]);
        _add_message("%s", line.c_str());
    }
}

void OpenglUtil::get_program_info(unsigned int program) {
    *m_outputStream << std::endl;
    // False for 0, for a deleted name and for a shader name, so the queries below get a real
    // program object.
    if (!glIsProgram(program)) {
        _add_message("Name %u is not a program", program);
        return;
    }
    _add_message("Program Information for name %u", program);
    GLint attached = 0;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
    // Room for every attached shader, however many there are.
    std::vector<GLuint> shaders(static_cast<std::size_t>(std::max(attached, 0)));
    GLsizei shader_count = 0;
    if (!shaders.empty())
        glGetAttachedShaders(program, static_cast<GLsizei>(shaders.size()), &shader_count, shaders.data());
    // These flags decide whether the stage sections further down are printed. They come from the
    // attached shaders, so a program whose shaders were detached after linking shows an empty list
    // and no geometry or tessellation section.
    bool geometry = false, tessellation = false;
    _add_message("\tShaders {");
    for (GLsizei i = 0; i < shader_count; ++i) {
        GLint type = 0;
        glGetShaderiv(shaders[static_cast<std::size_t>(i)], GL_SHADER_TYPE, &type);
        geometry = geometry || type == GL_GEOMETRY_SHADER;
        tessellation = tessellation || type == GL_TESS_CONTROL_SHADER || type == GL_TESS_EVALUATION_SHADER;
        _add_message("\t\t%s: %d", spShaderType[type].c_str(), shaders[static_cast<std::size_t>(i)]);
    }
    _add_message("\t}");
    // The value starts at 0 because a query that GL rejects writes nothing; such a parameter then
    // prints as 0 instead of an indeterminate number.
    auto parameter = [program](GLenum name) {
        GLint value = 0;
        glGetProgramiv(program, name, &value);
        return value;
    };
    _add_message("\tProgram Separable: %d", parameter(GL_PROGRAM_SEPARABLE));
    _add_message("\tProgram Binary Retrievable Hint: %d", parameter(GL_PROGRAM_BINARY_RETRIEVABLE_HINT));
    const GLint linked = parameter(GL_LINK_STATUS);
    _add_message("\tLink Status: %d", linked);
    _add_message("\tValidate_Status: %d", parameter(GL_VALIDATE_STATUS));
    _add_message("\tDelete_Status: %d", parameter(GL_DELETE_STATUS));
    _add_message("\tActive_Attributes: %d", parameter(GL_ACTIVE_ATTRIBUTES));
    _add_message("\tActive_Uniforms: %d", parameter(GL_ACTIVE_UNIFORMS));
    _add_message("\tActive_Uniform_Blocks: %d", parameter(GL_ACTIVE_UNIFORM_BLOCKS));
    _add_message("\tActive_Atomic Counters: %d", parameter(GL_ACTIVE_ATOMIC_COUNTER_BUFFERS));
    _add_message("\tTransform Feedback Buffer Mode: %s",
                 spTransFeedBufferMode[parameter(GL_TRANSFORM_FEEDBACK_BUFFER_MODE)].c_str());
    _add_message("\tTransform Feedback Varyings: %d", parameter(GL_TRANSFORM_FEEDBACK_VARYINGS));
    // GL answers the geometry queries only for a linked program that contains that stage and
    // raises GL_INVALID_OPERATION otherwise, hence both conditions. The tessellation section below
    // follows the same rule.
    if (geometry && linked) {
        _add_message("\tGeometry Vertices Out: %d", parameter(GL_GEOMETRY_VERTICES_OUT));
        _add_message("\tGeometry Input Type: %s", spGLSLPrimitives[parameter(GL_GEOMETRY_INPUT_TYPE)].c_str());
        _add_message("\tGeometry Output Type: %s", spGLSLPrimitives[parameter(GL_GEOMETRY_OUTPUT_TYPE)].c_str());
        _add_message("\tGeometry Shader Invocations: %d", parameter(GL_GEOMETRY_SHADER_INVOCATIONS));
    }
    if (tessellation && linked) {
        _add_message("\tTess Control Output Vertices: %d", parameter(GL_TESS_CONTROL_OUTPUT_VERTICES));
        _add_message("\tTess Gen Mode: %s", spGLSLPrimitives[parameter(GL_TESS_GEN_MODE)].c_str());
        _add_message("\tTess Spacing: %s", spTessGenSpacing[parameter(GL_TESS_GEN_SPACING)].c_str());
        _add_message("\tTess Vertex Order: %s", spVertexOrder[parameter(GL_TESS_GEN_VERTEX_ORDER)].c_str());
        _add_message("\tTess Gen Point Mode: %d", parameter(GL_TESS_GEN_POINT_MODE));
    }
    _add_message("%s", "");
}

void OpenglUtil::get_attributes_info(unsigned int program) {
    *m_outputStream << std::endl;
    if (!glIsProgram(program)) {
        _add_message("name: %d is not a program", static_cast<int>(program));
        return;
    }
    _add_message("Attribute Info for program %d", static_cast<int>(program));
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    // i is the index in the list of active attributes, not the attribute's location, so the
    // location is looked up again by name. Built-in inputs such as gl_VertexID can be listed too
    // and have location -1. Names are cut to 255 characters by the buffer.
    for (GLint i = 0; i < count; ++i) {
        char name[256] = {0};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(program, static_cast<GLuint>(i), sizeof(name), nullptr, &size, &type, name);
        const GLint location = glGetAttribLocation(program, name);
        _add_message("\t%s\tloc: %d\t\ttype: %s", name, location, spGLSLType[static_cast<int>(type)].c_str());
    }
}

// Works in two passes: first the uniforms outside any named block, then each block with its
// members. GL_ACTIVE_UNIFORMS counts both sorts, so the first pass has to filter.
void OpenglUtil::get_uniforms_info(unsigned int program) {
    *m_outputStream << std::endl;
    if (!glIsProgram(program)) {
        _add_message("name: %d is not a program", static_cast<int>(program));
        return;
    }
    _add_message("Uniforms Info for program: %d", static_cast<int>(program));
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    auto uniform_parameter = [program](GLuint index, GLenum name) {
        GLint value = 0;
        glGetActiveUniformsiv(program, 1, &index, name, &value);
        return value;
    };
    for (GLint i = 0; i < count; ++i) {
        const GLuint index = static_cast<GLuint>(i);
        // The block index is -1 for a uniform of the default block. Without this test, block
        // members would appear here and again under their block.
        if (uniform_parameter(index, GL_UNIFORM_BLOCK_INDEX) != -1)
            continue;
        char name[256] = {0};
        glGetActiveUniformName(program, index, sizeof(name), nullptr, name);
        const GLint type = uniform_parameter(index, GL_UNIFORM_TYPE);
        _add_message("\t%s", name);
        _add_message("\t\t%s", spGLSLType[type].c_str());
        _add_message("\t\tlocation: %d", i);
        const GLint size = uniform_parameter(index, GL_UNIFORM_SIZE);
        const GLint stride = uniform_parameter(index, GL_UNIFORM_ARRAY_STRIDE);
        // For ordinary default-block uniforms GL reports a stride of -1, so this prints the size
        // of the type, which for an array is that of one element. A positive stride gives the
        // whole extent: stride 4 with 3 elements prints 12.
        _add_message("\t\tsize: %d", stride > 0 ? stride * size : spGLSLTypeSize[type]);
        if (stride > 0)
            _add_message("\t\tstride: %d", stride);
    }
    GLint blocks = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
    for (GLint b = 0; b < blocks; ++b) {
        const GLuint block = static_cast<GLuint>(b);
        char name[256] = {0};
        glGetActiveUniformBlockName(program, block, sizeof(name), nullptr, name);
        GLint data_size = 0, binding = 0, buffer = 0, member_count = 0;
        glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &data_size);
        glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_BINDING, &binding);
        // The program stores only the binding point; which buffer sits there is context state. The
        // name printed is therefore the one bound at the time of the call, and 0 means that the
        // point is empty.
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, static_cast<GLuint>(binding), &buffer);
        glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &member_count);
        _add_message("%s\n\tSize %d", name, data_size);
        _add_message("\tBlock binding point: %d", binding);
        _add_message("\tBuffer bound to binding point: %d {", buffer);
        // The members come back as indices into the program's list of active uniforms, the same
        // numbering the first pass uses, so uniform_parameter works on them unchanged.
        std::vector<GLint> members(static_cast<std::size_t>(std::max(member_count, 0)));
        if (!members.empty())
            glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, members.data());
        for (const GLint member : members) {
            const GLuint index = static_cast<GLuint>(member);
            char member_name[256] = {0};
            glGetActiveUniformName(program, index, sizeof(member_name), nullptr, member_name);
            const GLint type = uniform_parameter(index, GL_UNIFORM_TYPE);
            const GLint array_stride = uniform_parameter(index, GL_UNIFORM_ARRAY_STRIDE);
            const GLint matrix_stride = uniform_parameter(index, GL_UNIFORM_MATRIX_STRIDE);
            _add_message("\t\t%s\n\t\t\t%s", member_name, spGLSLType[type].c_str());
            _add_message("\t\t\toffset: %d", uniform_parameter(index, GL_UNIFORM_OFFSET));
            _add_message("\t\t\tsize: %d", _get_uniform_byte_size(uniform_parameter(index, GL_UNIFORM_SIZE), type,
                                                                  array_stride, matrix_stride));
            if (array_stride > 0)
                _add_message("\t\t\tarray stride: %d", array_stride);
            if (matrix_stride > 0)
                _add_message("\t\t\tmat stride: %d", matrix_stride);
        }
        _add_message("\t}");
    }
}

namespace {

// Displays `bytes` of the given kind as rows x columns values.
void display_value(OpenglUtil::Types kind, const std::vector<unsigned char> &bytes, int rows, int columns,
                   void (*f)(const float *, int, int), void (*d)(const double *, int, int),
                   void (*i)(const int *, int, int), void (*u)(const unsigned int *, int, int)) {
    // The printers arrive as function pointers because they are private to OpenglUtil and this
    // free function cannot name them; the calling members can. The byte vector must hold at least
    // rows * columns elements of the kind. Its heap storage is aligned for any of these types,
    // which the casts depend on.
    switch (kind) {
    case OpenglUtil::TYPE_FLOAT:
        f(reinterpret_cast<const float *>(bytes.data()), rows, columns);
        break;
    case OpenglUtil::TYPE_DOUBLE:
        d(reinterpret_cast<const double *>(bytes.data()), rows, columns);
        break;
    case OpenglUtil::TYPE_INT:
        i(reinterpret_cast<const int *>(bytes.data()), rows, columns);
        break;
    case OpenglUtil::TYPE_UNSIGNED_INT:
        u(reinterpret_cast<const unsigned int *>(bytes.data()), rows, columns);
        break;
    default:
        break;
    }
}

} // namespace

void OpenglUtil::get_uniform_info(unsigned int program, const std::string &name) {
    *m_outputStream << std::endl;
    if (!glIsProgram(program)) {
        _add_message("name: %d is not a program", static_cast<int>(program));
        return;
    }
    // Members of a named uniform block have no location, so they end in the message below even
    // when active; get_uniform_in_block_info reads those.
    const GLint location = glGetUniformLocation(program, name.c_str());
    if (location == -1) {
        _add_message("%s is not an active uniform in program %u", name.c_str(), program);
        return;
    }
    _add_message("Values for uniform %s in program %d", name.c_str(), static_cast<int>(program));
    const char *names[] = {name.c_str()};
    GLuint index = GL_INVALID_INDEX;
    // glGetActiveUniform takes an active uniform index, not a location, so the name is resolved a
    // second time. The location is still needed for glGetUniform below.
    glGetUniformIndices(program, 1, names, &index);
    GLint size = 0;
    GLenum type = 0;
    char buffer[256] = {0};
    glGetActiveUniform(program, index, sizeof(buffer), nullptr, &size, &type, buffer);
    const Types kind = _get_type(type);
    // glGetUniform returns a single value, also when the location belongs to an array, so the
    // largest type sets the size: a dmat4 has 16 doubles of 8 bytes, 128 in all.
    std::vector<unsigned char> value(value_bytes, 0);
    switch (kind) {
    case TYPE_FLOAT:
        glGetUniformfv(program, location, reinterpret_cast<float *>(value.data()));
        break;
    case TYPE_DOUBLE:
        glGetUniformdv(program, location, reinterpret_cast<double *>(value.data()));
        break;
    case TYPE_INT:
        glGetUniformiv(program, location, reinterpret_cast<int *>(value.data()));
        break;
    case TYPE_UNSIGNED_INT:
        glGetUniformuiv(program, location, reinterpret_cast<unsigned int *>(value.data()));
        break;
    // No reader for this kind, so the report ends after its heading.
    default:
        return;
    }
    display_value(kind, value, _get_rows(type), _get_columns(type), _display_uniformf, _display_uniformd,
                  _display_uniformi, _display_uniformui);
}

// Reads the member out of the buffer object itself, where get_uniform_info asks the program: a
// block member's value lives in whichever buffer is bound to the block's binding point. Layout
// comes from the program, bytes from the buffer.
void OpenglUtil::get_uniform_in_block_info(unsigned int program, const std::string &block_name,
                                           const std::string &uniform_name) {
    *m_outputStream << std::endl;
    if (!glIsProgram(program)) {
        _add_message("name: %d is not a program", static_cast<int>(program));
        return;
    }
    const GLuint block = glGetUniformBlockIndex(program, block_name.c_str());
    if (block == GL_INVALID_INDEX) {
        _add_message("%s is not a valid uniform name in block %s", uniform_name.c_str(), block_name.c_str());
        return;
    }
    GLint binding = 0, buffer = 0;
    glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_BINDING, &binding);
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, static_cast<GLuint>(binding), &buffer);
    _add_message("Block binding point: %d", binding);
    _add_message("Buffer bound to binding point: %d ", buffer);
    const char *names[] = {uniform_name.c_str()};
    GLuint index = GL_INVALID_INDEX;
    // For a block declared with an instance name, GL knows the member as BlockName.member, so
    // uniform_name has to be given in that form. An unknown name leaves GL_INVALID_INDEX, which is
    // printed before the early return.
    glGetUniformIndices(program, 1, names, &index);
    _add_message("Index of Uniform: %u", index);
    if (index == GL_INVALID_INDEX)
        return;
    auto parameter = [program, index](GLenum name) {
        GLint value = 0;
        glGetActiveUniformsiv(program, 1, &index, name, &value);
        return value;
    };
    const GLint type = parameter(GL_UNIFORM_TYPE);
    const GLint offset = parameter(GL_UNIFORM_OFFSET);
    const int byte_size = _get_uniform_byte_size(parameter(GL_UNIFORM_SIZE), type, parameter(GL_UNIFORM_ARRAY_STRIDE),
                                                 parameter(GL_UNIFORM_MATRIX_STRIDE));
    const Types kind = _get_type(static_cast<unsigned int>(type));
    // Sized to the member, so a large array member cannot overrun it.
    std::vector<unsigned char> value(static_cast<std::size_t>(std::max(byte_size, 0)) + 8, 0);
    // The buffer is bound to the general uniform target just for the read. glBindBuffer does not
    // touch the indexed binding points, so the blocks keep their buffers, and only the general
    // binding has to be saved and put back.
    GLint saved = 0;
    glGetIntegerv(spBoundBuffer[GL_UNIFORM_BUFFER], &saved);
    glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(buffer));
    if (byte_size > 0)
        glGetBufferSubData(GL_UNIFORM_BUFFER, offset, byte_size, value.data());
    glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(saved));
    // Tested only after the binding is restored, so this return leaves the caller's state as it
    // was.
    if (kind == TYPE_NONE)
        return;
    const int rows = _get_rows(static_cast<unsigned int>(type));
    const int component = kind == TYPE_DOUBLE ? 8 : 4;
    // Derived from the bytes rather than from the type, so stride padding counts as columns. A
    // mat3 of floats with stride 16 gives 48 / (3 * 4) = 4, and the fourth number on each line is
    // padding. With 1 row, a float array of 8 elements at stride 16 gives 128 / 4 = 32 columns,
    // for which the printers write nothing. Rounding down keeps the reads within byte_size.
    const int columns = byte_size / (rows * component);
    display_value(kind, value, rows, columns, _display_uniformf, _display_uniformd, _display_uniformi,
                  _display_uniformui);
}

void OpenglUtil::get_buffer_info(unsigned int target, int buffer) {
    *m_outputStream << std::endl;
    // An unlisted target gives query 0, and then an empty target name in the heading. The report
    // still follows, because the parameter queries need only the target.
    const int query = spBoundBuffer[static_cast<int>(target)];
    _add_message("Info for buffer name: %d target: %s", buffer, spBufferBinding[query].c_str());
    GLint saved = 0;
    if (query != 0)
        glGetIntegerv(static_cast<GLenum>(query), &saved);
    // glGetBufferParameteriv describes the buffer bound to a target, not a buffer name, so the
    // buffer has to be bound while it is queried.
    glBindBuffer(target, static_cast<GLuint>(buffer));
    GLint access = 0, mapped = 0, size = 0, usage = 0;
    glGetBufferParameteriv(target, GL_BUFFER_ACCESS, &access);
    glGetBufferParameteriv(target, GL_BUFFER_MAPPED, &mapped);
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    glGetBufferParameteriv(target, GL_BUFFER_USAGE, &usage);
    _add_message("\tAccess: %s", spBufferAccess[access].c_str());
    _add_message("\tMapped: %d", mapped);
    _add_message("\tSize: %d", size);
    _add_message("\tUsage: %s", spBufferUsage[usage].c_str());
    // A target without a binding query (GL_SHADER_STORAGE_BUFFER) is left unbound.
    glBindBuffer(target, static_cast<GLuint>(saved));
}

void OpenglUtil::get_current_buffer_info() {
    *m_outputStream << std::endl;
    _add_message("Current Buffer Bindings");
    // The lookups in the body may add entries to the name tables but never to spBufferBound, which
    // keeps this iteration valid. The map is unordered, so the targets come in no fixed order.
    for (const auto &entry : spBufferBound) {
        GLint buffer = 0;
        glGetIntegerv(static_cast<GLenum>(entry.first), &buffer);
        // With nothing bound, the parameter queries below would raise GL_INVALID_OPERATION. No
        // rebinding is needed in this report, since it describes just the buffers already bound.
        if (buffer == 0)
            continue;
        const GLenum target = static_cast<GLenum>(entry.second);
        GLint access = 0, mapped = 0, size = 0, usage = 0;
        glGetBufferParameteriv(target, GL_BUFFER_ACCESS, &access);
        glGetBufferParameteriv(target, GL_BUFFER_MAPPED, &mapped);
        glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
        glGetBufferParameteriv(target, GL_BUFFER_USAGE, &usage);
        _add_message("\tBuffer Info for name: %d", buffer);
        _add_message("\t\tBuffer Type: %s", spBufferBinding[entry.first].c_str());
        _add_message("\t\tAccess: %s", spBufferAccess[access].c_str());
        _add_message("\t\tMapped: %d", mapped);
        _add_message("\t\tSize: %d", size);
        _add_message("\t\tUsage: %s", spBufferUsage[usage].c_str());
    }
}

void OpenglUtil::get_vao_info(unsigned int vao) {
    *m_outputStream << std::endl;
    // Also false for a name from glGenVertexArrays that has never been bound, because the object
    // is created by the first bind.
    if (!glIsVertexArray(vao)) {
        _add_message("name: %d is not a VAO", static_cast<int>(vao));
        return;
    }
    _add_message("VAO Info for name: %d", static_cast<int>(vao));
    // Both the element array binding and the attribute state belong to the bound vertex array, so
    // this must come before the queries below.
    glBindVertexArray(vao);
    GLint elements = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
    if (elements != 0)
        _add_message("\tElement Array: %d", elements);
    GLint max_attributes = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &max_attributes);
    for (GLint i = 0; i < max_attributes; ++i) {
        const GLuint index = static_cast<GLuint>(i);
        auto attribute = [index](GLenum name) {
            GLint value = 0;
            glGetVertexAttribiv(index, name, &value);
            return value;
        };
        // Disabled attributes are left out; GL_MAX_VERTEX_ATTRIBS is at least 16, and few are
        // usually in use.
        if (attribute(GL_VERTEX_ATTRIB_ARRAY_ENABLED) == 0)
            continue;
        const GLint buffer = attribute(GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING);
        GLint previous = 0, size = 0;
        // The size can be asked only through a target, so the attribute's buffer is bound briefly.
        // GL_ARRAY_BUFFER is not part of the vertex array, and an attribute keeps the buffer
        // recorded when its pointer was set, so this changes nothing in the object being
        // inspected.
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previous);
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buffer));
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previous));
        _add_message("\tAttrib index: %d", i);
        _add_message("\t\tBuffer bound: %d", buffer);
        _add_message("\t\tSize: %d", size);
        _add_message("\t\tComponents: %d", attribute(GL_VERTEX_ATTRIB_ARRAY_SIZE));
        _add_message("\t\tData Type: %s", spDataF[attribute(GL_VERTEX_ATTRIB_ARRAY_TYPE)].c_str());
        _add_message("\t\tStride: %d", attribute(GL_VERTEX_ATTRIB_ARRAY_STRIDE));
        _add_message("\t\tNormalized: %d", attribute(GL_VERTEX_ATTRIB_ARRAY_NORMALIZED));
        _add_message("\t\tDivisor: %d", attribute(GL_VERTEX_ATTRIB_ARRAY_DIVISOR));
        _add_message("\t\tInteger: %d", attribute(GL_VERTEX_ATTRIB_ARRAY_INTEGER));
    }
    // Ends with no vertex array bound, whatever was bound on entry; a caller that goes on drawing
    // has to bind its own again.
    glBindVertexArray(0);
}

} // namespace tq
