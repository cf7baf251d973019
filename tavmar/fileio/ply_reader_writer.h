#ifndef TAVMAR_FILEIO_PLY_READER_WRITER_H
#define TAVMAR_FILEIO_PLY_READER_WRITER_H

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <tavmar/basic/vec.h>
#include <tavmar/fileio/export.h>
#include <tavmar/fileio/ply/ply_types.h>

namespace tq {
namespace io {

// A named array of values, one per instance of its element.
template <typename T> class GenericProperty : public std::vector<T> {
public:
    GenericProperty(const std::string &name = "", const std::vector<T> &values = std::vector<T>())
        : std::vector<T>(values), name(name) {}

    std::string name;
};

namespace internal {

// Lists of one property stored flat: list i holds values[offsets[i]] up to values[offsets[i + 1]].
template <typename T> struct FlatLists {
    std::string name;
    std::vector<T> values;
    std::vector<std::size_t> offsets{0};

    std::size_t size() const { return offsets.size() - 1; }
};

// The corner lists of a file's "face" element: its int list "vertex_indices" (else "vertex_index") and
// its first float list "texcoord", kept flat.
struct FaceCorners {
    FlatLists<int> indices;
    FlatLists<float> texcoords;
    bool has_indices = false;
    bool has_texcoords = false;
};

} // namespace internal

// One PLY element (vertex, face, edge or any other) with its properties sorted into typed groups.
// The reader gives every property exactly num_instances values; the writer needs at least that many.
struct TAV_FILEIO_EXPORT Element {
    explicit Element(const std::string &name = "", std::size_t num_instances = 0);

    // The properties by group: "\n    [type]: vec3_properties" and so on, then
    // "\n         - [property name]: " + name per property. Empty without properties.
    std::string property_statistics() const;

    std::string name;
    std::size_t num_instances;

    std::vector<GenericProperty<Vec<3, float>>> vec3_properties;
    std::vector<GenericProperty<Vec<2, float>>> vec2_properties;
    std::vector<GenericProperty<float>> float_properties;
    std::vector<GenericProperty<int>> int_properties;
    std::vector<GenericProperty<std::vector<float>>> float_list_properties;
    std::vector<GenericProperty<std::vector<int>>> int_list_properties;
};

// Reads a PLY file (ascii, binary little or big endian) into elements. Values are narrowed to int
// (toward zero, clamped to the int range) or float; well-known component names are folded into
// vector properties: "x" "y" "z" (or "X" "Y" "Z") into "point", "nx" "ny" "nz" into "normal",
// "texcoord_x" "texcoord_y" into "texcoord", colour channels into "color" (integer channels divided
// by 255), "a" or integer "alpha" into "alpha". One thread at a time.
class TAV_FILEIO_EXPORT PlyReader {
public:
    PlyReader();
    ~PlyReader();

    // True when the file was read and at least one element with data was collected; `elements` is
    // then replaced. On failure `elements` is left as it was and the reason is logged.
    bool read(const std::string &file_name, std::vector<Element> &elements);

    // From the header alone: the instance count of the first element of that name with at least
    // one instance; 0 when there is none or the file cannot be opened or its header read.
    static std::size_t num_instances(const std::string &file_name, const std::string &element_name);

    struct ValueProperty {
        ply::Type type;
        GenericProperty<double> property;
        std::string element_name;
        std::size_t element_index;
    };
    // The lists of one list property, stored flat: the length of each instance's list and all entries
    // in file order, narrowed on arrival to int or float by the entries' type.
    struct ListProperty {
        ply::Type type; // of the list's entries
        std::string name;
        std::vector<std::size_t> lengths;
        std::vector<int> int_values;
        std::vector<float> float_values;
        std::string element_name;
        std::size_t element_index;
    };

    PlyReader(const PlyReader &) = delete;
    PlyReader &operator=(const PlyReader &) = delete;

    // read(), handing the corner lists over flat (and out of the element's groups) when the file has
    // exactly one "face" element with data; otherwise `corners` stays empty.
    bool read(const std::string &file_name, std::vector<Element> &elements, internal::FaceCorners &corners);

    // read() (with `corners` as above when not null), also handing over, entry e for elements[e], the
    // positions of every "vertex" element whose folded components hold a double, as the file holds them
    // (the element's "point" holds them rounded to float); the entries of other elements are empty.
    bool read(const std::string &file_name, std::vector<Element> &elements, internal::FaceCorners *corners,
              std::vector<std::vector<Vec3d>> &positions);

private:
    bool read_file(const std::string &file_name, std::vector<Element> &elements, internal::FaceCorners *corners);
    // Converts the records into elements, releasing each record's values as it goes.
    void collect_elements(std::vector<Element> &elements, internal::FaceCorners *corners);

    std::vector<std::unique_ptr<ListProperty>> list_properties_;
    std::vector<std::unique_ptr<ValueProperty>> value_properties_;
    std::vector<std::vector<Vec3d>> *positions_ = nullptr;
};

class TAV_FILEIO_EXPORT PlyWriter {
public:
    // Writes the elements as binary little endian or ascii, with the comment "Saved" and `comment`
    // when not empty. Groups are written as: int lists, float lists, vec3 ("color" as uchar "red"
    // "green" "blue", "point" as "x" "y" "z", "normal" as "nx" "ny" "nz", others N as N_x N_y N_z),
    // vec2 ("texcoord" as "texcoord_x" "texcoord_y", others N_x N_y), float, int. Lists get uchar
    // lengths, or ushort / uint when an entry is longer than the smaller type holds. Colours are
    // stored as int(c * 255) clamped to 0..255. The file replaces the target only when complete.
    static bool write(const std::string &file_name, const std::vector<Element> &elements, const std::string &comment,
                      bool binary);
};

namespace internal {

// Flat lists written ahead of an element's own groups: `ints` first of its int lists, `floats` first of
// its float lists. Either may be null. With `point_offset`, the vec3 property "point" goes out as
// double "x" "y" "z": each stored float widened to double plus the offset (absolute coordinates that
// float cannot hold).
struct LeadingLists {
    const FlatLists<int> *ints = nullptr;
    const FlatLists<float> *floats = nullptr;
    const Vec3d *point_offset = nullptr;
};

// PlyWriter::write with leading flat lists for some elements (`leading` parallel to `elements`, or
// empty). The file holds the same bytes as when the lists were given in the elements' groups.
TAV_FILEIO_EXPORT bool write_ply(const std::string &file_name, const std::vector<Element> &elements,
                                 const std::vector<LeadingLists> &leading, const std::string &comment, bool binary);

} // namespace internal

// True when the host stores numbers most significant byte first.
TAV_FILEIO_EXPORT bool is_big_endian();

namespace internal {

// A raw value narrowed to int (toward zero, clamped to the int range, NaN as 0) or float (nearest,
// beyond the float range as infinity).
template <typename T> T narrow(double value);

template <> inline int narrow<int>(double value) {
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(value);
}

template <> inline float narrow<float>(double value) {
    constexpr double max = 3.4028234663852886e38;
    if (value > max)
        return std::numeric_limits<float>::infinity();
    if (value < -max)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// `to` gets `from`'s name and its values narrowed one by one.
template <typename FromT, typename ToT> void convert(const GenericProperty<FromT> &from, GenericProperty<ToT> &to) {
    to.name = from.name;
    to.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i)
        to[i] = narrow<ToT>(from[i]);
}

// List by list, same lengths.
template <typename FromT, typename ToT>
void convert(const GenericProperty<std::vector<FromT>> &from, GenericProperty<std::vector<ToT>> &to) {
    to.name = from.name;
    to.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) {
        to[i].resize(from[i].size());
        for (std::size_t j = 0; j < from[i].size(); ++j)
            to[i][j] = narrow<ToT>(from[i][j]);
    }
}

// Takes the first property named `name` out of `properties` (the others keep their order) into
// `property`. False, with `properties` unchanged, when no name matches.
template <typename PropertyT>
bool extract_named_property(std::vector<PropertyT> &properties, PropertyT &property, const std::string &name) {
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (it->name == name) {
            property = std::move(*it);
            property.name = name;
            properties.erase(it);
            return true;
        }
    }
    return false;
}

// Folds three scalar properties into one vector property (`out` keeps its name). Components are
// taken out in the order x, y, z; at the first missing one the fold stops and the components
// already taken are dropped.
template <typename PropertyT>
bool extract_vector_property(std::vector<PropertyT> &properties, const std::string &x_name, const std::string &y_name,
                             const std::string &z_name, GenericProperty<Vec<3, float>> &out) {
    PropertyT x, y, z;
    if (!extract_named_property(properties, x, x_name) || !extract_named_property(properties, y, y_name) ||
        !extract_named_property(properties, z, z_name))
        return false;
    out.resize(x.size());
    for (std::size_t i = 0; i < x.size() && i < y.size() && i < z.size(); ++i)
        out[i] = Vec<3, float>(static_cast<float>(x[i]), static_cast<float>(y[i]), static_cast<float>(z[i]));
    return true;
}

template <typename PropertyT>
bool extract_vector_property(std::vector<PropertyT> &properties, const std::string &x_name, const std::string &y_name,
                             GenericProperty<Vec<2, float>> &out) {
    PropertyT x, y;
    if (!extract_named_property(properties, x, x_name) || !extract_named_property(properties, y, y_name))
        return false;
    out.resize(x.size());
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
        out[i] = Vec<2, float>(static_cast<float>(x[i]), static_cast<float>(y[i]));
    return true;
}

} // namespace internal

} // namespace io
} // namespace tq

#endif
