/*
 * Answers questions about the PLY scalar types, their header names, their byte sizes and whether
 * they are floating-point, mostly by lookup in one constant table.
 */
#include <tavmar/fileio/ply/ply_types.h>

namespace tq {
namespace io {
namespace ply {

namespace {

struct TypeNames {
    Type type;
    const char *short_name;
    const char *sized_name;
    std::size_t size;
};

// The rows must stay in the order of the enumerators of Type, because entry() uses the
// enumerator's value as the row index: Type::uint16 has value 3 and picks the fourth row.
const TypeNames type_table[] = {
    {Type::int8, "char", "int8", 1},        {Type::uint8, "uchar", "uint8", 1},
    {Type::int16, "short", "int16", 2},     {Type::uint16, "ushort", "uint16", 2},
    {Type::int32, "int", "int32", 4},       {Type::uint32, "uint", "uint32", 4},
    {Type::float32, "float", "float32", 4}, {Type::float64, "double", "float64", 8},
};

const TypeNames &entry(Type type) {
    return type_table[static_cast<std::size_t>(type)];
}

} // namespace

const char *type_name(Type type) {
    return entry(type).short_name;
}

bool parse_type(const std::string &name, Type &type) {
    for (const TypeNames &names : type_table) {
        if (name == names.short_name || name == names.sized_name) {
            type = names.type;
            return true;
        }
    }
    return false;
}

std::size_t type_size(Type type) {
    return entry(type).size;
}

bool is_floating(Type type) {
    return type == Type::float32 || type == Type::float64;
}

} // namespace ply
} // namespace io
} // namespace tq
