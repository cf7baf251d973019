/*
 * Turns a PLY file into typed elements in two stages. First read_file() makes one record per
 * property of each element that has instances and registers it with ply::Input, whose callbacks
 * fill the records while the file is parsed. Then collect_elements() sorts the records into the
 * groups of each Element, hands out flat corner lists and double positions when asked, and folds
 * components such as "x" "y" "z" into vectors. The records are members of the reader, so they are
 * cleared on the way out of a read, and the caller's elements are replaced only at the very end.
 */
#include <tavmar/fileio/ply_reader_writer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <tavmar/fileio/ply/ply_input.h>
#include <tavmar/util/logging.h>

namespace tq {
namespace io {

namespace {

// Stores by instance index without growing the array, which relies on read_file() having resized
// it to the element's count before parsing.
bool read_value(const ply::Input::Argument &argument) {
    auto *record = static_cast<PlyReader::ValueProperty *>(argument.user_data);
    record->property[argument.instance] = argument.value;
    return true;
}

// The entries of an instance's list arrive in order, after those of every earlier instance.
bool read_int_list_value(const ply::Input::Argument &argument) {
    auto *record = static_cast<PlyReader::ListProperty *>(argument.user_data);
    // The length is noted once, with the first entry. Lengths start at 0, so an instance for which
    // no entry arrives keeps an empty list.
    if (argument.index == 0)
        record->lengths[argument.instance] = static_cast<std::size_t>(argument.length);
    record->int_values.push_back(internal::narrow<int>(argument.value));
    return true;
}

bool read_float_list_value(const ply::Input::Argument &argument) {
    auto *record = static_cast<PlyReader::ListProperty *>(argument.user_data);
    if (argument.index == 0)
        record->lengths[argument.instance] = static_cast<std::size_t>(argument.length);
    record->float_values.push_back(internal::narrow<float>(argument.value));
    return true;
}

// Moves a record's entries into flat lists.
template <typename T>
void take_flat(PlyReader::ListProperty &record, std::vector<T> &values, internal::FlatLists<T> &lists) {
    // The offsets are running sums of the lengths, one more than there are lists: lengths 3, 4
    // give offsets 0, 3, 7, so list 1 is values[3] up to values[7]. The entries are moved, not
    // copied, and the record keeps its name but no data.
    lists.name = record.name;
    lists.values = std::move(values);
    lists.offsets.assign(record.lengths.size() + 1, 0);
    for (std::size_t i = 0; i < record.lengths.size(); ++i)
        lists.offsets[i + 1] = lists.offsets[i] + record.lengths[i];
    std::vector<std::size_t>().swap(record.lengths);
}

// The records of the corner lists when exactly one "face" element has data: its first integer list
// "vertex_indices" (else "vertex_index") and its first floating-point list "texcoord".
void choose_face_corners(const std::vector<std::unique_ptr<PlyReader::ListProperty>> &lists,
                         const std::vector<std::unique_ptr<PlyReader::ValueProperty>> &values,
                         const PlyReader::ListProperty *&indices, const PlyReader::ListProperty *&texcoords) {
    // The largest size_t stands for "no face element seen yet". It matches no record's element
    // index, so without a face element both lookups below give null.
    std::size_t face_element = static_cast<std::size_t>(-1);
    bool several = false;
    const auto note = [&](const std::string &name, std::size_t index) {
        if (name != "face")
            return;
        // Once set, the flag stays set, although face_element moves on to the latest index.
        several = several || (face_element != static_cast<std::size_t>(-1) && face_element != index);
        face_element = index;
    };
    for (const auto &record : lists)
        note(record->element_name, record->element_index);
    // Scalar records count too: a second "face" element that has only scalar properties still
    // makes the choice ambiguous.
    for (const auto &record : values)
        note(record->element_name, record->element_index);
    // Both pointers stay null, and the lists then go into their elements' groups like other lists.
    if (several)
        return;
    // The entry type has to match as well as the name, so a floating-point list called
    // "vertex_indices" is not taken as indices.
    const auto first = [&](const char *name, bool floating) -> const PlyReader::ListProperty * {
        for (const auto &record : lists)
            if (record->element_index == face_element && record->name == name &&
                ply::is_floating(record->type) == floating)
                return record.get();
        return nullptr;
    };
    indices = first("vertex_indices", false);
    if (indices == nullptr)
        indices = first("vertex_index", false);
    texcoords = first("texcoord", true);
}

// Cuts the flat entries into one list per instance.
template <typename T>
void unflatten(const std::string &name, const std::vector<std::size_t> &lengths, const std::vector<T> &values,
               GenericProperty<std::vector<T>> &lists) {
    // Expects the lengths to add up to the number of values. With lengths 3, 0, 2 the lists take
    // entries 0 to 3, nothing, and 3 to 5, the end being exclusive.
    lists.name = name;
    lists.resize(lengths.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const auto first = values.begin() + static_cast<std::ptrdiff_t>(next);
        next += lengths[i];
        lists[i].assign(first, values.begin() + static_cast<std::ptrdiff_t>(next));
    }
}

template <typename PropertyT>
bool has_all(const std::vector<PropertyT> &properties, const std::vector<std::string> &names) {
    // Only looks, so a failed check leaves the properties as they were. Duplicates of a name do no
    // harm; one match is enough.
    for (const std::string &name : names) {
        bool found = false;
        for (const PropertyT &property : properties)
            found = found || property.name == name;
        if (!found)
            return false;
    }
    return true;
}

// Folds only when every component is there, so a partial set (say "x" and "y" without "z") is kept
// as it was rather than dropped.
template <typename PropertyT>
bool fold3(std::vector<PropertyT> &properties, const std::string &x, const std::string &y, const std::string &z,
           GenericProperty<Vec<3, float>> &out) {
    // The check has to come first, because extract_vector_property() removes components one by one
    // and would already have dropped "x" and "y" on finding "z" missing.
    return has_all(properties, {x, y, z}) && internal::extract_vector_property(properties, x, y, z, out);
}

template <typename PropertyT>
bool fold2(std::vector<PropertyT> &properties, const std::string &x, const std::string &y,
           GenericProperty<Vec<2, float>> &out) {
    return has_all(properties, {x, y}) && internal::extract_vector_property(properties, x, y, out);
}

// Replaces component scalars of one element by vector properties, appended in the order point,
// normal, color. Folded components leave their scalar group, and each fold takes the first
// property of a name, so a duplicate stays behind as a plain scalar.
void fold_components(Element &element) {
    GenericProperty<Vec<3, float>> point("point");
    // The upper-case names are tried only when the lower-case set is incomplete. Just the
    // floating-point group is searched, so integer "x" "y" "z" remain separate int properties.
    if (fold3(element.float_properties, "x", "y", "z", point) || fold3(element.float_properties, "X", "Y", "Z", point))
        element.vec3_properties.push_back(std::move(point));

    GenericProperty<Vec<2, float>> texcoord("texcoord");
    if (fold2(element.float_properties, "texcoord_x", "texcoord_y", texcoord))
        element.vec2_properties.push_back(std::move(texcoord));

    GenericProperty<Vec<3, float>> normal("normal");
    if (fold3(element.float_properties, "nx", "ny", "nz", normal)) {
        if (!normal.empty()) {
            // Only the first normal is measured, as a cheap sample. A deviation above 1e-6 leads
            // to a warning; the normals themselves are stored unchanged.
            const float length = normal[0].length();
            if (std::abs(1.0 - length) > static_cast<double>(1e-6f))
                LOG(WARNING) << "normals (defined on element '" << element.name
                             << "') not normalized (length of the first normal vector is " << length << ")";
        }
        element.vec3_properties.push_back(std::move(normal));
    }

    GenericProperty<Vec<3, float>> color("color");
    // Floating-point channels are taken as they are, while integer channels are scaled below. When
    // "r" "g" "b" are folded, integer channels of the same element are left in the int group.
    if (fold3(element.float_properties, "r", "g", "b", color)) {
        element.vec3_properties.push_back(std::move(color));
    } else if (fold3(element.int_properties, "red", "green", "blue", color) ||
               fold3(element.int_properties, "diffuse_red", "diffuse_green", "diffuse_blue", color)) {
        // Brings integer channels from 0..255 to 0..1: 51 becomes 0.2 and 255 becomes 1.
        for (Vec<3, float> &c : color)
            c /= 255.0f;
        element.vec3_properties.push_back(std::move(color));
    }

    GenericProperty<float> alpha;
    if (internal::extract_named_property(element.float_properties, alpha, "a")) {
        // extract_named_property() leaves the name "a" on the property, so it is renamed here.
        // Taking it out and appending it also moves it to the end of the float group.
        alpha.name = "alpha";
        element.float_properties.push_back(std::move(alpha));
    } else {
        // Reached only without a floating-point "a". The result changes group, from int to float,
        // because the scaled values are fractions: 51 becomes 0.2. A floating-point "alpha" is not
        // touched by either branch.
        GenericProperty<int> int_alpha;
        if (internal::extract_named_property(element.int_properties, int_alpha, "alpha")) {
            GenericProperty<float> scaled("alpha", std::vector<float>(int_alpha.size()));
            for (std::size_t i = 0; i < int_alpha.size(); ++i)
                scaled[i] = static_cast<float>(int_alpha[i]) / 255.0f;
            element.float_properties.push_back(std::move(scaled));
        }
    }
}

// The positions of file element `element` in double when the components the fold takes ("x" "y" "z",
// else "X" "Y" "Z", each the first floating-point property of its name) hold a double; else empty.
void take_double_positions(const std::vector<std::unique_ptr<PlyReader::ValueProperty>> &values, std::size_t element,
                           std::vector<Vec3d> &positions) {
    // Has to select the same property as fold_components(), or the double positions would not
    // belong to the element's "point". The records are in declaration order, as are the float
    // properties made from them, so the first match is the same one.
    const auto component = [&](const char *name) -> const PlyReader::ValueProperty * {
        for (const auto &record : values)
            if (record->element_index == element && record->property.name == name && ply::is_floating(record->type))
                return record.get();
        return nullptr;
    };
    const PlyReader::ValueProperty *axes[3] = {component("x"), component("y"), component("z")};
    // The three names are switched together, as in the fold: "x" "y" "Z" is not a set.
    if (!axes[0] || !axes[1] || !axes[2]) {
        axes[0] = component("X");
        axes[1] = component("Y");
        axes[2] = component("Z");
    }
    if (!axes[0] || !axes[1] || !axes[2])
        return;
    // When all three are float32, "point" already holds the exact values and the positions stay
    // empty. One float64 component is enough to fill them.
    if (axes[0]->type != ply::Type::float64 && axes[1]->type != ply::Type::float64 &&
        axes[2]->type != ply::Type::float64)
        return;
    // The three records belong to one element, so they have the same number of values.
    positions.resize(axes[0]->property.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        positions[i] = Vec3d(axes[0]->property[i], axes[1]->property[i], axes[2]->property[i]);
}

// Swapping with a temporary gives the memory back, whereas clear() would keep the capacity. For a
// GenericProperty only the vector base is swapped, so its name survives.
template <typename T> void release(std::vector<T> &values) {
    std::vector<T>().swap(values);
}

} // namespace

Element::Element(const std::string &name, std::size_t num_instances) : name(name), num_instances(num_instances) {}

std::string Element::property_statistics() const {
    std::string text;
    // A generic lambda, because the groups hold different value types; it needs only the name of
    // each property. Empty groups leave no heading.
    auto list = [&text](const char *group, const auto &properties) {
        if (properties.empty())
            return;
        text += std::string("\n    [type]: ") + group;
        for (const auto &property : properties)
            text += "\n         - [property name]: " + property.name;
    };
    list("vec3_properties", vec3_properties);
    list("vec2_properties", vec2_properties);
    list("float_properties", float_properties);
    list("int_properties", int_properties);
    list("float_list_properties", float_list_properties);
    list("int_list_properties", int_list_properties);
    return text;
}

// Looks at the byte stored first for the 16-bit value 1: it is 1 on a little-endian host and 0 on
// a big-endian one.
bool is_big_endian() {
    const std::uint16_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

PlyReader::PlyReader() = default;

PlyReader::~PlyReader() = default;

bool PlyReader::read(const std::string &file_name, std::vector<Element> &elements) {
    return read_file(file_name, elements, nullptr);
}

bool PlyReader::read(const std::string &file_name, std::vector<Element> &elements, internal::FaceCorners &corners) {
    // Clears what an earlier read left behind, since the flags and lists are set later only if the
    // file has matching face lists.
    corners = internal::FaceCorners();
    return read_file(file_name, elements, &corners);
}

bool PlyReader::read(const std::string &file_name, std::vector<Element> &elements, internal::FaceCorners *corners,
                     std::vector<std::vector<Vec3d>> &positions) {
    if (corners != nullptr)
        *corners = internal::FaceCorners();
    std::vector<std::vector<Vec3d>> taken;
    // Asks collect_elements() for positions through a member. It points at a local vector, so it
    // must be null again before this method returns, or a later read without positions would write
    // through a dangling pointer. The caller's vector is replaced only on success.
    positions_ = &taken;
    const bool read = read_file(file_name, elements, corners);
    positions_ = nullptr;
    if (read)
        positions = std::move(taken);
    return read;
}

// Shared by the read() overloads; a null `corners` keeps the face lists in the element's groups.
// The result is built in a local vector, so `elements` changes only once nothing can fail any
// more.
bool PlyReader::read_file(const std::string &file_name, std::vector<Element> &elements,
                          internal::FaceCorners *corners) {
    ply::Input input;
    if (!input.open(file_name)) {
        LOG(ERROR) << "Failed to open ply file: " << file_name;
        return false;
    }
    if (!input.read_header()) {
        LOG(ERROR) << "Failed to read ply header";
        VLOG(1) << file_name << ": " << input.error();
        return false;
    }

    std::vector<Element> collected;
    // The arrays are sized from the counts in the header, which can ask for more memory than there
    // is. A bad_alloc here or in the conversion is turned into a failed read with the records
    // dropped.
    try {
        const std::vector<ply::Element> &declared = input.header().elements;
        for (std::size_t e = 0; e < declared.size(); ++e) {
            const ply::Element &element = declared[e];
            // Elements without instances get no records and so do not appear in the result. The
            // index e still counts them, because set_callback() and the records identify elements
            // by their place in the header.
            if (element.count == 0)
                continue;
            const std::size_t count = static_cast<std::size_t>(element.count);
            for (std::size_t p = 0; p < element.properties.size(); ++p) {
                const ply::Property &property = element.properties[p];
                bool registered = false;
                if (property.is_list) {
                    // Each record is allocated on its own, because the callback keeps a raw
                    // pointer to it, which must stay valid while the vector grows for later
                    // properties.
                    list_properties_.push_back(std::make_unique<ListProperty>(
                        ListProperty{property.type, property.name, {}, {}, {}, element.name, e}));
                    list_properties_.back()->lengths.assign(count, 0);
                    // The entries' type decides which of the record's two value vectors is filled.
                    // collect_elements() makes the same is_floating() choice when it reads them
                    // back.
                    registered = input.set_callback(
                        e, p, ply::is_floating(property.type) ? read_float_list_value : read_int_list_value,
                        list_properties_.back().get());
                } else {
                    value_properties_.push_back(std::make_unique<ValueProperty>(
                        ValueProperty{property.type, GenericProperty<double>(property.name), element.name, e}));
                    value_properties_.back()->property.resize(count);
                    registered = input.set_callback(e, p, read_value, value_properties_.back().get());
                }
                if (!registered) {
                    LOG(ERROR) << (property.is_list ? "Failed to set callback for list property '"
                                                    : "Failed to set callback for property '")
                               << property.name << "' for element '" << element.name << "'";
                    list_properties_.clear();
                    value_properties_.clear();
                    return false;
                }
            }
        }
        if (!input.read()) {
            LOG(ERROR) << "Error occurred while parsing ply file";
            VLOG(1) << file_name << ": " << input.error();
            list_properties_.clear();
            value_properties_.clear();
            return false;
        }
        // The records own all values by now, so the conversion no longer needs the file.
        input.close();
        collect_elements(collected, corners);
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "Error occurred while parsing ply file";
        VLOG(1) << file_name << ": out of memory";
        list_properties_.clear();
        value_properties_.clear();
        return false;
    }
    // Leaves the reader empty, so that a second read() does not mix in the properties of this
    // file.
    list_properties_.clear();
    value_properties_.clear();
    // A file whose elements all have a count of 0 or no properties ends here as a failed read.
    if (collected.empty())
        return false;
    elements = std::move(collected);
    return true;
}

std::size_t PlyReader::num_instances(const std::string &file_name, const std::string &element_name) {
    ply::Input input;
    if (!input.open(file_name)) {
        LOG(ERROR) << "Failed to open ply file: " << file_name;
        return 0;
    }
    if (!input.read_header()) {
        LOG(ERROR) << "Failed to read ply header";
        VLOG(1) << file_name << ": " << input.error();
        return 0;
    }
    for (const ply::Element &element : input.header().elements) {
        // A matching element with count 0 is passed over and the search goes on: "vertex" with 0
        // and a later "vertex" with 5 instances give 5.
        if (element.name == element_name && element.count > 0)
            return static_cast<std::size_t>(element.count);
    }
    return 0;
}

// The steps depend on their order: the elements are created in file order, double positions are
// taken while the scalar records are still full, lists and scalars are converted and released, and
// folding comes last, when the scalar groups are complete.
void PlyReader::collect_elements(std::vector<Element> &elements, internal::FaceCorners *corners) {
    elements.clear();
    const ListProperty *flat_indices = nullptr;
    const ListProperty *flat_texcoords = nullptr;
    if (corners != nullptr)
        choose_face_corners(list_properties_, value_properties_, flat_indices, flat_texcoords);
    // One element per element of the file that has data, in file order; elements of the same name
    // stay apart, since their counts may differ.
    std::vector<std::size_t> position;
    // Maps an element's index in the header to its slot in `elements`, creating it on first use.
    // If header elements 0 and 2 have data, `position` becomes 0, none, 1. The returned reference
    // is valid only until another element is added.
    auto element_for = [&](std::size_t element_index, const std::string &name, std::size_t count) -> Element & {
        if (position.size() <= element_index)
            position.resize(element_index + 1, static_cast<std::size_t>(-1));
        if (position[element_index] == static_cast<std::size_t>(-1)) {
            position[element_index] = elements.size();
            elements.emplace_back(name, count);
        }
        return elements[position[element_index]];
    };
    std::vector<std::size_t> order;
    for (const auto &record : value_properties_)
        order.push_back(record->element_index);
    for (const auto &record : list_properties_)
        order.push_back(record->element_index);
    // Scalar records are listed before list records, so the indices can arrive as 0, 2, 1, 1;
    // sorting and removing repeats gives 0, 1, 2. Creating the elements in this order keeps the
    // file's order whatever kind of property each one has.
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    for (const std::size_t index : order) {
        for (const auto &record : value_properties_)
            if (record->element_index == index)
                element_for(index, record->element_name, record->property.size());
        for (const auto &record : list_properties_)
            if (record->element_index == index)
                element_for(index, record->element_name, record->lengths.size());
    }
    // Must run before the scalar loop below, which narrows the doubles to float and releases them.
    // The outer vector gets one entry per element, so that both can be indexed alike.
    if (positions_ != nullptr) {
        positions_->assign(elements.size(), std::vector<Vec3d>());
        for (const std::size_t index : order)
            if (elements[position[index]].name == "vertex")
                take_double_positions(value_properties_, index, (*positions_)[position[index]]);
    }

    for (const auto &record : list_properties_) {
        Element &element = element_for(record->element_index, record->element_name, record->lengths.size());
        // The pointer is null unless corners were requested and chosen, and so never equals a
        // record otherwise. Skipping the rest keeps the list out of the element's groups; the
        // element itself remains, with its instance count.
        if (record.get() == flat_indices) {
            take_flat(*record, record->int_values, corners->indices);
            corners->has_indices = true;
            continue;
        }
        if (record.get() == flat_texcoords) {
            take_flat(*record, record->float_values, corners->texcoords);
            corners->has_texcoords = true;
            continue;
        }
        if (ply::is_floating(record->type)) {
            element.float_list_properties.emplace_back();
            unflatten(record->name, record->lengths, record->float_values, element.float_list_properties.back());
            // Releasing each record right after its conversion keeps the peak memory near one
            // extra property instead of a second copy of the whole file.
            release(record->float_values);
        } else {
            element.int_list_properties.emplace_back();
            unflatten(record->name, record->lengths, record->int_values, element.int_list_properties.back());
            release(record->int_values);
        }
        release(record->lengths);
    }
    // Values arrive as double, which holds the 32-bit integer types exactly, and are narrowed
    // here. A uint32 value of 4000000000 is above the int range and becomes 2147483647.
    for (const auto &record : value_properties_) {
        Element &element = element_for(record->element_index, record->element_name, record->property.size());
        if (ply::is_floating(record->type)) {
            element.float_properties.emplace_back();
            internal::convert(record->property, element.float_properties.back());
        } else {
            element.int_properties.emplace_back();
            internal::convert(record->property, element.int_properties.back());
        }
        release(record->property);
    }
    for (Element &element : elements)
        fold_components(element);
}

} // namespace io
} // namespace tq
