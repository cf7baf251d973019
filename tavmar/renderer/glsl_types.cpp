/*
 * Maps a GL uniform type code to its name, byte size, scalar kind and shape. One constant table
 * holds the data; glsl_type_info() searches it through a hash index built on first use, and
 * glsl_type_table() hands out the array itself for callers that walk it. Both return pointers into
 * that table, which lives as long as the program, so callers have nothing to free.
 */
#include <tavmar/renderer/glsl_types.h>

#include <unordered_map>

#include <tavmar/renderer/opengl.h>

namespace tq {
namespace internal {

namespace {

// #type keeps the spelling of the argument while the plain type expands to its GL number, so code
// and name come from one word and cannot drift apart. The argument has to be the GL macro itself:
// a bare number would put its digits in the name.
#define TAV_GLSL(type, size, kind, first, last)                                                                        \
    { type, #type, size, GlslKind::kind, first, last }

// In each row size is first * last * the bytes of one scalar, 8 for double_kind and 4 for the
// others: GL_FLOAT_MAT2x3 is 2 * 3 * 4 = 24 and GL_DOUBLE_MAT4x3 is 4 * 3 * 8 = 96. A new row has
// to keep this. The order of the rows is the order that callers of glsl_type_table() see.
const GlslTypeInfo table[] = {
    TAV_GLSL(GL_FLOAT, 4, float_kind, 1, 1),
    TAV_GLSL(GL_FLOAT_VEC2, 8, float_kind, 1, 2),
    TAV_GLSL(GL_FLOAT_VEC3, 12, float_kind, 1, 3),
    TAV_GLSL(GL_FLOAT_VEC4, 16, float_kind, 1, 4),
    TAV_GLSL(GL_DOUBLE, 8, double_kind, 1, 1),
    TAV_GLSL(GL_DOUBLE_VEC2, 16, double_kind, 1, 2),
    TAV_GLSL(GL_DOUBLE_VEC3, 24, double_kind, 1, 3),
    TAV_GLSL(GL_DOUBLE_VEC4, 32, double_kind, 1, 4),
    TAV_GLSL(GL_INT, 4, int_kind, 1, 1),
    TAV_GLSL(GL_INT_VEC2, 8, int_kind, 1, 2),
    TAV_GLSL(GL_INT_VEC3, 12, int_kind, 1, 3),
    TAV_GLSL(GL_INT_VEC4, 16, int_kind, 1, 4),
    TAV_GLSL(GL_BOOL, 4, int_kind, 1, 1),
    TAV_GLSL(GL_BOOL_VEC2, 8, int_kind, 1, 2),
    TAV_GLSL(GL_BOOL_VEC3, 12, int_kind, 1, 3),
    TAV_GLSL(GL_BOOL_VEC4, 16, int_kind, 1, 4),
    TAV_GLSL(GL_UNSIGNED_INT, 4, unsigned_kind, 1, 1),
    TAV_GLSL(GL_UNSIGNED_INT_VEC2, 8, unsigned_kind, 1, 2),
    TAV_GLSL(GL_UNSIGNED_INT_VEC3, 12, unsigned_kind, 1, 3),
    TAV_GLSL(GL_UNSIGNED_INT_VEC4, 16, unsigned_kind, 1, 4),
    TAV_GLSL(GL_FLOAT_MAT2, 16, float_kind, 2, 2),
    TAV_GLSL(GL_FLOAT_MAT3, 36, float_kind, 3, 3),
    TAV_GLSL(GL_FLOAT_MAT4, 64, float_kind, 4, 4),
    TAV_GLSL(GL_FLOAT_MAT2x3, 24, float_kind, 2, 3),
    TAV_GLSL(GL_FLOAT_MAT2x4, 32, float_kind, 2, 4),
    TAV_GLSL(GL_FLOAT_MAT3x2, 24, float_kind, 3, 2),
    TAV_GLSL(GL_FLOAT_MAT3x4, 48, float_kind, 3, 4),
    TAV_GLSL(GL_FLOAT_MAT4x2, 32, float_kind, 4, 2),
    TAV_GLSL(GL_FLOAT_MAT4x3, 48, float_kind, 4, 3),
    TAV_GLSL(GL_DOUBLE_MAT2, 32, double_kind, 2, 2),
    TAV_GLSL(GL_DOUBLE_MAT3, 72, double_kind, 3, 3),
    TAV_GLSL(GL_DOUBLE_MAT4, 128, double_kind, 4, 4),
    TAV_GLSL(GL_DOUBLE_MAT2x3, 48, double_kind, 2, 3),
    TAV_GLSL(GL_DOUBLE_MAT2x4, 64, double_kind, 2, 4),
    TAV_GLSL(GL_DOUBLE_MAT3x2, 48, double_kind, 3, 2),
    TAV_GLSL(GL_DOUBLE_MAT3x4, 96, double_kind, 3, 4),
    TAV_GLSL(GL_DOUBLE_MAT4x2, 64, double_kind, 4, 2),
    TAV_GLSL(GL_DOUBLE_MAT4x3, 96, double_kind, 4, 3),
    TAV_GLSL(GL_SAMPLER_1D, 4, int_kind, 1, 1),
    TAV_GLSL(GL_SAMPLER_2D, 4, int_kind, 1, 1),
    TAV_GLSL(GL_SAMPLER_3D, 4, int_kind, 1, 1),
    TAV_GLSL(GL_SAMPLER_CUBE, 4, int_kind, 1, 1),
    TAV_GLSL(GL_SAMPLER_1D_SHADOW, 4, int_kind, 1, 1),
    TAV_GLSL(GL_SAMPLER_2D_SHADOW, 4, int_kind, 1, 1),
    TAV_GLSL(GL_SAMPLER_1D_ARRAY, 4, int_kind, 1, 1),
    TAV_GLSL(GL_SAMPLER_2D_ARRAY, 4, int_kind, 1, 1),
    TAV_GLSL(GL_SAMPLER_1D_ARRAY_SHADOW, 4, int_kind, 1, 1),
    TAV_GLSL(GL_SAMPLER_2D_ARRAY_SHADOW, 4, int_kind, 1, 1),
    TAV_GLSL(GL_SAMPLER_2D_MULTISAMPLE, 4, int_kind, 1, 1),
    TAV_GLSL(GL_SAMPLER_2D_MULTISAMPLE_ARRAY, 4, int_kind, 1, 1),
    TAV_GLSL(GL_SAMPLER_CUBE_SHADOW, 4, int_kind, 1, 1),
    TAV_GLSL(GL_SAMPLER_BUFFER, 4, int_kind, 1, 1),
    TAV_GLSL(GL_SAMPLER_2D_RECT, 4, int_kind, 1, 1),
    TAV_GLSL(GL_SAMPLER_2D_RECT_SHADOW, 4, int_kind, 1, 1),
    TAV_GLSL(GL_INT_SAMPLER_1D, 4, int_kind, 1, 1),
    TAV_GLSL(GL_INT_SAMPLER_2D, 4, int_kind, 1, 1),
    TAV_GLSL(GL_INT_SAMPLER_3D, 4, int_kind, 1, 1),
    TAV_GLSL(GL_INT_SAMPLER_CUBE, 4, int_kind, 1, 1),
    TAV_GLSL(GL_INT_SAMPLER_1D_ARRAY, 4, int_kind, 1, 1),
    TAV_GLSL(GL_INT_SAMPLER_2D_ARRAY, 4, int_kind, 1, 1),
    TAV_GLSL(GL_INT_SAMPLER_2D_MULTISAMPLE, 4, int_kind, 1, 1),
    TAV_GLSL(GL_INT_SAMPLER_2D_MULTISAMPLE_ARRAY, 4, int_kind, 1, 1),
    TAV_GLSL(GL_INT_SAMPLER_BUFFER, 4, int_kind, 1, 1),
    TAV_GLSL(GL_INT_SAMPLER_2D_RECT, 4, int_kind, 1, 1),
    TAV_GLSL(GL_UNSIGNED_INT_SAMPLER_1D, 4, unsigned_kind, 1, 1),
    TAV_GLSL(GL_UNSIGNED_INT_SAMPLER_2D, 4, unsigned_kind, 1, 1),
    TAV_GLSL(GL_UNSIGNED_INT_SAMPLER_3D, 4, unsigned_kind, 1, 1),
    TAV_GLSL(GL_UNSIGNED_INT_SAMPLER_CUBE, 4, unsigned_kind, 1, 1),
    TAV_GLSL(GL_UNSIGNED_INT_SAMPLER_1D_ARRAY, 4, unsigned_kind, 1, 1),
    TAV_GLSL(GL_UNSIGNED_INT_SAMPLER_2D_ARRAY, 4, unsigned_kind, 1, 1),
    TAV_GLSL(GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE, 4, unsigned_kind, 1, 1),
    TAV_GLSL(GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY, 4, unsigned_kind, 1, 1),
    TAV_GLSL(GL_UNSIGNED_INT_SAMPLER_BUFFER, 4, unsigned_kind, 1, 1),
    TAV_GLSL(GL_UNSIGNED_INT_SAMPLER_2D_RECT, 4, unsigned_kind, 1, 1),
};

#undef TAV_GLSL

constexpr int table_size = static_cast<int>(sizeof(table) / sizeof(table[0]));
// Stops the build when a row is added or dropped without this count being updated; the header
// states the same number.
static_assert(table_size == 74, "the renderer knows 74 GLSL types");

} // namespace

const GlslTypeInfo *glsl_type_info(unsigned int type) {
    // Built once, on the first call. The language makes the initialisation of a local static
    // thread-safe, and afterwards the map is only read, so concurrent lookups need no lock.
    static const std::unordered_map<unsigned int, const GlslTypeInfo *> index = [] {
        std::unordered_map<unsigned int, const GlslTypeInfo *> by_type;
        // Bound by reference so that &info is the address of the table's own row; with a copy the
        // map would hold dangling pointers. A type listed twice would resolve to its later row.
        for (const GlslTypeInfo &info : table)
            by_type[info.type] = &info;
        return by_type;
    }();
    // find() leaves the map unchanged for an unknown type, where operator[] would have to insert
    // an entry.
    const auto it = index.find(type);
    return it == index.end() ? nullptr : it->second;
}

const GlslTypeInfo *glsl_type_table(int &count) {
    count = table_size;
    return table;
}

} // namespace internal
} // namespace tq
