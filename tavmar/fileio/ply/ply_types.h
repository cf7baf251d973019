#ifndef TAVMAR_FILEIO_PLY_PLY_TYPES_H
#define TAVMAR_FILEIO_PLY_PLY_TYPES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The PLY file model shared by the low-level reader (ply_input.h) and writer (ply_output.h).
namespace tq {
namespace io {
namespace ply {

enum class Format { ascii, binary_little_endian, binary_big_endian };

// The eight scalar types; each has two names in headers ("int8" and "char", ...).
enum class Type { int8, uint8, int16, uint16, int32, uint32, float32, float64 };

// The short name written in headers: "char", "uchar", "short", "ushort", "int", "uint", "float", "double".
const char *type_name(Type type);
// Accepts both name families; false for anything else.
bool parse_type(const std::string &name, Type &type);
std::size_t type_size(Type type);
bool is_floating(Type type);

struct Property {
    std::string name;
    Type type = Type::float32; // the value type (of the entries, for a list)
    bool is_list = false;
    Type count_type = Type::uint8; // lists only
};

struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> properties;
};

struct Header {
    Format format = Format::ascii;
    std::vector<std::string> comments;
    std::vector<std::string> obj_info;
    std::vector<Element> elements;
};

} // namespace ply
} // namespace io
} // namespace tq

#endif
