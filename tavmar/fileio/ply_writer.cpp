/*
 * Writes PLY files, as text or little-endian binary, from lists of elements whose properties are
 * grouped by value type. The main function first checks that each property holds enough values,
 * then declares the elements and properties, writes the header, and finally writes the instances
 * element by element. Values leave by one of two routes: one value group at a time through the
 * output object, or as blocks of ready-made bytes when file and host are both little-endian. The
 * declaring code and both routes walk the property groups in the same order, and a change to that
 * order in one place has to be made in all three.
 */
#include <tavmar/fileio/ply_reader_writer.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <tavmar/fileio/ply/ply_output.h>
#include <tavmar/util/logging.h>

namespace tq {
namespace io {

namespace {

// The smallest count type for lists of at most `longest` entries, uchar for ordinary faces.
bool count_type_for(std::size_t longest, ply::Type &type) {
    // The limits are inclusive: a longest list of 255 entries still gets uint8, one of 256 gets
    // uint16. Above 4294967295 no count type is wide enough, so `type` is left alone and the
    // caller gets false.
    if (longest <= 255)
        type = ply::Type::uint8;
    else if (longest <= 65535)
        type = ply::Type::uint16;
    else if (longest <= 4294967295u)
        type = ply::Type::uint32;
    else
        return false;
    return true;
}

// Measures the first `n` lists only, since further entries are not written. With `n` 0 the longest
// stays 0 and the type becomes uint8.
template <typename T>
bool list_count_type(const GenericProperty<std::vector<T>> &property, std::size_t n, ply::Type &type) {
    std::size_t longest = 0;
    for (std::size_t i = 0; i < n; ++i)
        longest = std::max(longest, property[i].size());
    return count_type_for(longest, type);
}

// Same measurement for lists packed into one array: list i spans offsets[i] up to offsets[i + 1],
// so `offsets` needs n + 1 entries. Offsets 0, 3, 7 describe two lists of 3 and 4 values, giving a
// longest of 4.
template <typename T> bool list_count_type(const internal::FlatLists<T> &lists, std::size_t n, ply::Type &type) {
    std::size_t longest = 0;
    for (std::size_t i = 0; i < n; ++i)
        longest = std::max(longest, lists.offsets[i + 1] - lists.offsets[i]);
    return count_type_for(longest, type);
}

// int(c * 255) toward zero, clamped to the byte range.
double color_byte(float c) {
    // For example, 0.5 gives 127.5 and ends as 127, while 1.0 gives exactly 255.
    const float scaled = c * 255;
    // The negated comparison catches NaN as well as zero and negatives, because a comparison with
    // NaN is false. Converting NaN to int below would be undefined behaviour.
    if (!(scaled > 0))
        return 0;
    // Large values and infinity stop here, before the int conversion that could not represent
    // them.
    if (scaled >= 255)
        return 255;
    return static_cast<int>(scaled);
}

// Turns one three-component property into three scalar names, in the order x, y, z in which the
// components are written. Names without a special case get suffixes: "velocity" becomes
// velocity_x, velocity_y and velocity_z.
std::vector<std::string> vec3_names(const std::string &name) {
    if (name == "color")
        return {"red", "green", "blue"};
    if (name == "point")
        return {"x", "y", "z"};
    if (name == "normal")
        return {"nx", "ny", "nz"};
    return {name + "_x", name + "_y", name + "_z"};
}

std::vector<std::string> vec2_names(const std::string &name) {
    if (name == "texcoord")
        return {"texcoord_x", "texcoord_y"};
    return {name + "_x", name + "_y"};
}

// Establishes the precondition of all the later indexing: instances 0 to num_instances - 1 exist
// in every property of the group. A longer property passes, and its surplus is not written.
template <typename PropertyT> bool holds_all(const std::vector<PropertyT> &properties, const Element &element) {
    for (const PropertyT &property : properties) {
        if (property.size() < element.num_instances) {
            LOG(ERROR) << "Property '" << property.name << "' of element '" << element.name << "' holds "
                       << property.size() << " values for " << element.num_instances << " instances";
            return false;
        }
    }
    return true;
}

// A null pointer means the element has no such leading list. That passes, because the declaring
// and writing code skip null lists too.
template <typename T> bool holds_all(const internal::FlatLists<T> *lists, const Element &element) {
    if (lists == nullptr || lists->size() >= element.num_instances)
        return true;
    LOG(ERROR) << "Property '" << lists->name << "' of element '" << element.name << "' holds " << lists->size()
               << " values for " << element.num_instances << " instances";
    return false;
}

// The count type has to be settled before the header is written, so the lists are measured here,
// ahead of any data. If the longest list fits no count type, the && stops before the property is
// added.
template <typename ListsT>
bool declare_list(ply::Output &output, const Element &element, const ListsT &lists, ply::Type value_type) {
    ply::Type count_type = ply::Type::uint8;
    return list_count_type(lists, element.num_instances, count_type) &&
           output.add_list_property(lists.name, count_type, value_type);
}

// Adds one element and its properties to the header. The order of the calls fixes the order of the
// values within each instance, which write_instance and the RawElement constructor must reproduce
// exactly.
bool declare(ply::Output &output, const Element &element, const internal::LeadingLists &leading) {
    if (!output.add_element(element.name, element.num_instances)) {
        LOG(ERROR) << "Failed to add element: " << element.name;
        return false;
    }
    // Returns false so that each failing branch can log and leave in a single statement.
    auto failed = [&element](const char *kind, const std::string &name) {
        LOG(ERROR) << "Failed to add " << kind << " property '" << name << "' for element '" << element.name << "'";
        return false;
    };
    if (leading.ints != nullptr && !declare_list(output, element, *leading.ints, ply::Type::int32))
        return failed("int_list", leading.ints->name);
    for (const auto &property : element.int_list_properties)
        if (!declare_list(output, element, property, ply::Type::int32))
            return failed("int_list", property.name);
    if (leading.floats != nullptr && !declare_list(output, element, *leading.floats, ply::Type::float32))
        return failed("float_list", leading.floats->name);
    for (const auto &property : element.float_list_properties)
        if (!declare_list(output, element, property, ply::Type::float32))
            return failed("float_list", property.name);
    for (const auto &property : element.vec3_properties) {
        // Colours are stored as bytes, so the values have to go through color_byte on both writing
        // routes.
        ply::Type type = property.name == "color" ? ply::Type::uint8 : ply::Type::float32;
        // With an offset the stored coordinate is point plus offset, which may need more digits
        // than a float has. Near 500000, neighbouring floats are 0.03125 apart, so the sum is
        // declared and written as double.
        if (property.name == "point" && leading.point_offset != nullptr)
            type = ply::Type::float64;
        for (const std::string &name : vec3_names(property.name))
            if (!output.add_property(name, type))
                return failed("float", name);
    }
    for (const auto &property : element.vec2_properties)
        for (const std::string &name : vec2_names(property.name))
            if (!output.add_property(name, ply::Type::float32))
                return failed("float", name);
    for (const auto &property : element.float_properties)
        if (!output.add_property(property.name, ply::Type::float32))
            return failed("float", property.name);
    for (const auto &property : element.int_properties)
        if (!output.add_property(property.name, ply::Type::int32))
            return failed("int", property.name);
    return true;
}

// Writes list i from the shared value array, its length being the difference of two neighbouring
// offsets. Null counts as success because declare added no property for it.
template <typename T> bool write_flat_list(ply::Output &output, const internal::FlatLists<T> *lists, std::size_t i) {
    if (lists == nullptr)
        return true;
    const std::size_t first = lists->offsets[i];
    return output.write_list(lists->values.data() + first, lists->offsets[i + 1] - first);
}

// Writes one instance value group by value group, in the order used by declare. Once a write
// fails, `ok` stays false and the && chains skip the remaining writes of this instance.
bool write_instance(ply::Output &output, const Element &element, const internal::LeadingLists &leading, std::size_t i) {
    bool ok = write_flat_list(output, leading.ints, i);
    for (const auto &property : element.int_list_properties)
        ok = ok && output.write_list(property[i].data(), property[i].size());
    ok = ok && write_flat_list(output, leading.floats, i);
    for (const auto &property : element.float_list_properties)
        ok = ok && output.write_list(property[i].data(), property[i].size());
    for (const auto &property : element.vec3_properties) {
        const Vec<3, float> &v = property[i];
        if (property.name == "color") {
            ok = ok && output.write(color_byte(v.x)) && output.write(color_byte(v.y)) && output.write(color_byte(v.z));
        } else if (property.name == "point" && leading.point_offset != nullptr) {
            // The float is widened before the addition, so the sum is formed in double and the
            // offset's digits survive.
            for (std::size_t k = 0; k < 3; ++k)
                ok = ok && output.write(static_cast<double>(v[k]) + (*leading.point_offset)[k]);
        } else {
            ok = ok && output.write_floats(v.data(), 3);
        }
    }
    for (const auto &property : element.vec2_properties)
        ok = ok && output.write_floats(property[i].data(), 2);
    for (const auto &property : element.float_properties)
        ok = ok && output.write_floats(&property[i], 1);
    for (const auto &property : element.int_properties)
        ok = ok && output.write_ints(&property[i], 1);
    return ok;
}

// An element's instances laid out directly in a binary little-endian file on a little-endian host,
// where every value of the groups is stored as it is in memory: the same bytes write_instance gives,
// without its per-value checks. Colours become bytes, each list follows its length in the count type
// declared for it.
class RawElement {
public:
    // Builds one column per property in the order of declare, and encode later replays the columns
    // for each instance. Columns keep pointers into the element and the leading lists, so these
    // must outlive this object and stay unchanged until write has finished.
    RawElement(const Element &element, const internal::LeadingLists &leading)
        : instances_(element.num_instances), point_offset_(leading.point_offset) {
        add_flat_lists(leading.ints, Kind::flat_ints);
        for (const auto &property : element.int_list_properties)
            add_lists(property, Kind::int_lists);
        add_flat_lists(leading.floats, Kind::flat_floats);
        for (const auto &property : element.float_list_properties)
            add_lists(property, Kind::float_lists);
        // Fixed columns are copied with memcpy at a stride of sizeof(Vec), so padding inside a
        // vector would end up in the file and shift every value after it.
        static_assert(sizeof(Vec<3, float>) == 3 * sizeof(float) && sizeof(Vec<2, float>) == 2 * sizeof(float),
                      "vectors stored as packed floats");
        for (const auto &property : element.vec3_properties) {
            // Colours and offset points need a conversion per instance, so their columns point to
            // the property object. The other vectors are copied unchanged and point straight at
            // the property's data.
            if (property.name == "color")
                add(Kind::color, &property, 3);
            else if (property.name == "point" && point_offset_ != nullptr)
                add(Kind::offset_point, &property, 3 * sizeof(double));
            else
                add(Kind::fixed, property.data(), sizeof(Vec<3, float>));
        }
        for (const auto &property : element.vec2_properties)
            add(Kind::fixed, property.data(), sizeof(Vec<2, float>));
        for (const auto &property : element.float_properties)
            add(Kind::fixed, property.data(), sizeof(float));
        for (const auto &property : element.int_properties)
            add(Kind::fixed, property.data(), sizeof(int));
    }

    // Writes every instance in blocks; false when the output failed.
    bool write(ply::Output &output) const {
        // Without columns an instance has no bytes, and without instances there is nothing to
        // send, so both cases succeed without touching the output.
        if (columns_.empty() || instances_ == 0)
            return true;
        // The block is at least as large as the largest instance, so an instance of more than
        // block_size bytes still fits into an empty block.
        std::vector<char> block(std::max(block_size, largest_));
        std::size_t used = 0;
        std::size_t pending = 0;
        for (std::size_t i = 0; i < instances_; ++i) {
            // Flushes before encoding whenever the largest possible instance might not fit,
            // because encode does no bounds check of its own. For plain 12-byte points a block
            // takes 87381 instances, 1048572 bytes, and the 4 bytes left over trigger the flush.
            // An empty block never gets here, as its free space is at least largest_.
            if (block.size() - used < largest_) {
                if (!output.write_instances(block.data(), used, pending))
                    return false;
                used = 0;
                pending = 0;
            }
            // encode returns the position after its last byte, and the distance from the start of
            // the block is the new fill level.
            used = static_cast<std::size_t>(encode(i, block.data() + used) - block.data());
            ++pending;
        }
        // The last instance is always still pending here, because a flush happens only before
        // another instance is encoded.
        return output.write_instances(block.data(), used, pending);
    }

private:
    enum class Kind { fixed, color, offset_point, flat_ints, flat_floats, int_lists, float_lists };
    struct Column {
        Kind kind;
        // What this points to depends on `kind`: the first value for fixed, the property or list
        // object for the others. encode casts it back by kind, so a wrong pairing compiles but
        // reads the wrong memory.
        const void *source;
        std::size_t bytes; // fixed: bytes per instance; lists: bytes of the length
    };
    static constexpr std::size_t block_size = std::size_t(1) << 20;

    // For colours and offset points `bytes` serves only to add up largest_, since encode knows
    // their sizes itself.
    void add(Kind kind, const void *source, std::size_t bytes) {
        columns_.push_back({kind, source, bytes});
        largest_ += bytes;
    }
    // Adds a list column and raises largest_ by the length field plus the longest list. An int
    // list with at most 4 entries and a one-byte length adds 1 + 4 * 4 = 17 bytes.
    template <typename ListsT> void add_list_column(const ListsT &lists, Kind kind, std::size_t value_bytes) {
        ply::Type count_type = ply::Type::uint8;
        // Runs the same measurement as declare_list, so the length field written here has the
        // width announced in the header. The result can be ignored because declare has already
        // refused lists that are too long for any count type.
        list_count_type(lists, instances_, count_type);
        std::size_t longest = 0;
        for (std::size_t i = 0; i < instances_; ++i)
            longest = std::max(longest, list_size(lists, i));
        const std::size_t length_bytes = count_type == ply::Type::uint8 ? 1 : count_type == ply::Type::uint16 ? 2 : 4;
        // Stores the address of `lists`, which is why it must refer to the caller's object and not
        // to a temporary.
        columns_.push_back({kind, &lists, length_bytes});
        largest_ += length_bytes + longest * value_bytes;
    }
    template <typename T> void add_flat_lists(const internal::FlatLists<T> *lists, Kind kind) {
        if (lists != nullptr)
            add_list_column(*lists, kind, sizeof(T));
    }
    template <typename T> void add_lists(const GenericProperty<std::vector<T>> &lists, Kind kind) {
        add_list_column(lists, kind, sizeof(T));
    }
    template <typename T> static std::size_t list_size(const internal::FlatLists<T> &lists, std::size_t i) {
        return lists.offsets[i + 1] - lists.offsets[i];
    }
    template <typename T> static std::size_t list_size(const GenericProperty<std::vector<T>> &lists, std::size_t i) {
        return lists[i].size();
    }

    // Writes the length and then the values, and returns the position behind them. The narrowing
    // casts lose nothing, because length_bytes was chosen from the longest list of the column.
    template <typename T>
    static char *put_list(const T *values, std::size_t count, std::size_t length_bytes, char *out) {
        if (length_bytes == 1) {
            *out = static_cast<char>(static_cast<std::uint8_t>(count));
        } else if (length_bytes == 2) {
            const std::uint16_t length = static_cast<std::uint16_t>(count);
            // memcpy is used since `out` can stand at any byte offset, where storing through a
            // wider pointer could be misaligned.
            std::memcpy(out, &length, 2);
        } else {
            const std::uint32_t length = static_cast<std::uint32_t>(count);
            std::memcpy(out, &length, 4);
        }
        out += length_bytes;
        // an empty list may have no storage: memcpy takes no null pointer, even for zero bytes
        if (count > 0)
            std::memcpy(out, values, count * sizeof(T));
        return out + count * sizeof(T);
    }
    // T must be the type the column was added with; encode ensures this by choosing T from the
    // column's kind.
    template <typename T>
    static char *put_flat(const void *source, std::size_t i, std::size_t length_bytes, char *out) {
        const auto &lists = *static_cast<const internal::FlatLists<T> *>(source);
        const std::size_t first = lists.offsets[i];
        return put_list(lists.values.data() + first, lists.offsets[i + 1] - first, length_bytes, out);
    }
    template <typename T>
    static char *put_vector(const void *source, std::size_t i, std::size_t length_bytes, char *out) {
        const std::vector<T> &list = (*static_cast<const GenericProperty<std::vector<T>> *>(source))[i];
        return put_list(list.data(), list.size(), length_bytes, out);
    }

    // Appends the bytes of instance i for each column in turn and returns the end position. The
    // caller must have at least largest_ bytes free at `out`.
    char *encode(std::size_t i, char *out) const {
        for (const Column &column : columns_) {
            switch (column.kind) {
            case Kind::fixed:
                std::memcpy(out, static_cast<const char *>(column.source) + i * column.bytes, column.bytes);
                out += column.bytes;
                break;
            case Kind::color: {
                const Vec<3, float> &c = (*static_cast<const GenericProperty<Vec<3, float>> *>(column.source))[i];
                // The same color_byte as in write_instance, so both routes round and clamp alike.
                for (int a = 0; a < 3; ++a)
                    *out++ = static_cast<char>(static_cast<std::uint8_t>(color_byte(c[a])));
                break;
            }
            case Kind::offset_point: {
                const Vec<3, float> &p = (*static_cast<const GenericProperty<Vec<3, float>> *>(column.source))[i];
                for (int a = 0; a < 3; ++a) {
                    const double value = static_cast<double>(p[a]) + (*point_offset_)[a];
                    std::memcpy(out, &value, sizeof(double));
                    out += sizeof(double);
                }
                break;
            }
            case Kind::flat_ints:
                out = put_flat<int>(column.source, i, column.bytes, out);
                break;
            case Kind::flat_floats:
                out = put_flat<float>(column.source, i, column.bytes, out);
                break;
            case Kind::int_lists:
                out = put_vector<int>(column.source, i, column.bytes, out);
                break;
            case Kind::float_lists:
                out = put_vector<float>(column.source, i, column.bytes, out);
                break;
            }
        }
        return out;
    }

    std::size_t instances_;
    const Vec3d *point_offset_;
    std::vector<Column> columns_;
    // An upper bound, as it adds up the longest list of every list column even when no single
    // instance has them all. That makes it sufficient as the space check in write.
    std::size_t largest_ = 0; // bytes of the largest instance
};

} // namespace

// Plain elements carry no leading lists, so an empty vector is passed and every element falls back
// to the default set.
bool PlyWriter::write(const std::string &file_name, const std::vector<Element> &elements, const std::string &comment,
                      bool binary) {
    return internal::write_ply(file_name, elements, {}, comment, binary);
}

bool internal::write_ply(const std::string &file_name, const std::vector<Element> &elements,
                         const std::vector<LeadingLists> &leading, const std::string &comment, bool binary) {
    // `leading` runs parallel to `elements` but may be shorter; elements past its end get a
    // default-constructed set. The sets are returned by value, though the lists they point to stay
    // with the caller.
    const auto leading_of = [&leading](std::size_t e) { return e < leading.size() ? leading[e] : LeadingLists(); };
    // All elements are checked before the output is created, so a property that is too short is
    // reported before the target file is touched.
    for (std::size_t e = 0; e < elements.size(); ++e) {
        const Element &element = elements[e];
        if (!holds_all(leading_of(e).ints, element) || !holds_all(leading_of(e).floats, element) ||
            !holds_all(element.vec3_properties, element) || !holds_all(element.vec2_properties, element) ||
            !holds_all(element.float_properties, element) || !holds_all(element.int_properties, element) ||
            !holds_all(element.float_list_properties, element) || !holds_all(element.int_list_properties, element))
            return false;
    }

    ply::Output output;
    if (!output.create(file_name, binary ? ply::Format::binary_little_endian : ply::Format::ascii)) {
        LOG(ERROR) << "Failed to create ply file: " << file_name;
        return false;
    }
    if (!output.add_comment("Saved")) {
        LOG(ERROR) << "Failed to add comment";
        return false;
    }
    if (!comment.empty() && !output.add_comment(comment)) {
        LOG(ERROR) << "Failed to add comment: " << comment;
        return false;
    }
    // Every element has to be declared before write_header, as a PLY header lists all elements
    // with their counts and properties ahead of the data.
    for (std::size_t e = 0; e < elements.size(); ++e) {
        if (!declare(output, elements[e], leading_of(e)))
            return false;
    }
    if (!output.write_header())
        return false;

    // The raw route copies values as they lie in memory, which matches the file only if the host
    // is little-endian too. Text output and big-endian hosts take the route through
    // write_instance.
    const bool raw = binary && !is_big_endian();
    // PLY data has no markers between elements, so they must follow in the order in which they
    // were declared.
    for (std::size_t e = 0; e < elements.size(); ++e) {
        const internal::LeadingLists lists = leading_of(e);
        if (raw) {
            if (!RawElement(elements[e], lists).write(output))
                break;
            continue;
        }
        for (std::size_t i = 0; i < elements[e].num_instances; ++i) {
            if (!write_instance(output, elements[e], lists, i))
                break;
        }
    }
    // After the header the result of this function depends on close() alone; the loops above only
    // stop writing and report nothing themselves.
    if (!output.close()) {
        LOG(ERROR) << "Failed to close the ply file: " << file_name;
        VLOG(1) << file_name << ": " << output.error();
        return false;
    }
    return true;
}

} // namespace io
} // namespace tq
