#ifndef TAVMAR_RENDERER_GLSL_TYPES_H
#define TAVMAR_RENDERER_GLSL_TYPES_H

// Library-internal: the 74 GLSL uniform types the renderer knows, with their GL names, packed byte
// sizes and shapes. Shared by the uniform tables of tq::ShaderProgram and the printers of
// tq::OpenglUtil.

namespace tq {
namespace internal {

enum class GlslKind { none, int_kind, unsigned_kind, float_kind, double_kind };

struct GlslTypeInfo {
    unsigned int type;
    const char *name;
    int size;      // bytes of one value, tightly packed (4 for every sampler)
    GlslKind kind; // booleans and signed or float samplers read as int, unsigned samplers as unsigned
    int first;     // the first number of a matrix name (its columns in GLSL), else 1
    int last;      // the last number of a vector or matrix name, else 1
};

// Null for a type outside the table.
const GlslTypeInfo *glsl_type_info(unsigned int type);
// All entries; `count` receives their number (74).
const GlslTypeInfo *glsl_type_table(int &count);

} // namespace internal
} // namespace tq

#endif
