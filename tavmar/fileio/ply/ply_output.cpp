/*
 * Writes a header and then a stream of values, checking the order of calls and the number of
 * values against what was declared. After create(), elements and their properties are declared in
 * file order, write_header() freezes them, and close() completes the file. A cursor made of
 * element_, instance_, property_ and the list state decides how the next value is encoded, and the
 * write methods move it. Most output gathers in buffer_ and reaches the stream in large pieces.
 * The first failure sets failed_, which blocks further output and keeps close() from committing.
 */
#include <tavmar/fileio/ply/ply_output.h>
#include <tavmar/util/replacing_file.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace tq {
namespace io {
namespace ply {

namespace {

// A threshold, not a cap: the buffer is written once it holds 1048576 bytes or more, and one large
// batch can take it well past that.
constexpr std::size_t flush_size = std::size_t(1) << 20;

bool host_is_big_endian() {
    const std::uint16_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

// The negated test also refuses NaN, for which both comparisons are false. In range, the fraction
// is cut off: 3.7 becomes 3, while 300 or 255.5 is refused for an 8-bit unsigned type. The check
// has to come before the cast, since casting an out-of-range double to an integer is undefined.
template <class T> bool integer_value(double value, T &out) {
    if (!(value >= static_cast<double>(std::numeric_limits<T>::min()) &&
          value <= static_cast<double>(std::numeric_limits<T>::max())))
        return false;
    out = static_cast<T>(value);
    return true;
}

const char *format_name(Format format) {
    switch (format) {
    case Format::ascii:
        return "ascii";
    case Format::binary_little_endian:
        return "binary_little_endian";
    case Format::binary_big_endian:
        return "binary_big_endian";
    }
    return "ascii";
}

} // namespace

Output::Output() = default;

// Nothing is committed here; only close() does that.
Output::~Output() = default;

// Keeps the first message, because the failures that follow are mostly its consequences. After a
// failed create(), for example, add_element() fails as well, but error_ still tells that the file
// couldn't be created.
bool Output::fail(const std::string &message) {
    if (!failed_)
        error_ = message;
    failed_ = true;
    return false;
}

bool Output::create(const std::string &file_name, Format format) {
    file_ = std::make_unique<ReplacingFile>(file_name, format != Format::ascii);
    if (!file_->is_open()) {
        file_.reset();
        return fail("cannot create the file");
    }
    header_ = Header();
    header_.format = format;
    return true;
}

// Header lines are split at white space, so a name with a space would add a token and change the
// meaning of the line; an empty name would leave one out.
bool Output::check_name(const std::string &name) {
    if (name.empty())
        return fail("empty name");
    for (const char c : name) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
            return fail("name '" + name + "' contains white space");
    }
    return true;
}

bool Output::add_comment(const std::string &comment) {
    if (!file_ || header_written_ || failed_)
        return fail("comment out of order");
    // A line break would end the comment early and turn its remainder into a header line of its
    // own.
    if (comment.find_first_of("\r\n") != std::string::npos)
        return fail("comment contains a line break");
    header_.comments.push_back(comment);
    return true;
}

bool Output::add_element(const std::string &name, std::uint64_t count) {
    if (!file_ || header_written_ || failed_)
        return fail("element out of order");
    if (!check_name(name))
        return false;
    Element element;
    element.name = name;
    element.count = count;
    header_.elements.push_back(element);
    return true;
}

bool Output::add_property(const std::string &name, Type type) {
    if (!file_ || header_written_ || failed_ || header_.elements.empty())
        return fail("property out of order");
    if (!check_name(name))
        return false;
    Property property;
    property.name = name;
    property.type = type;
    // Goes to the element added last, so the properties of one element must all be added before
    // the next element.
    header_.elements.back().properties.push_back(property);
    return true;
}

bool Output::add_list_property(const std::string &name, Type count_type, Type value_type) {
    if (!file_ || header_written_ || failed_ || header_.elements.empty())
        return fail("property out of order");
    // Lengths are whole numbers, and the reader in ply_input.cpp refuses a floating length type
    // too.
    if (is_floating(count_type))
        return fail("list length type must be an integer type");
    if (!check_name(name))
        return false;
    Property property;
    property.name = name;
    property.type = value_type;
    property.is_list = true;
    property.count_type = count_type;
    header_.elements.back().properties.push_back(property);
    return true;
}

bool Output::write_header() {
    if (!file_ || header_written_ || failed_)
        return fail("header out of order");
    std::string text = "ply\nformat ";
    text += format_name(header_.format);
    text += " 1.0\n";
    for (const std::string &comment : header_.comments)
        text += "comment " + comment + "\n";
    for (const Element &element : header_.elements) {
        text += "element " + element.name + " " + std::to_string(element.count) + "\n";
        for (const Property &property : element.properties) {
            if (property.is_list)
                text += std::string("property list ") + type_name(property.count_type) + " " +
                        type_name(property.type) + " " + property.name + "\n";
            else
                text += std::string("property ") + type_name(property.type) + " " + property.name + "\n";
        }
    }
    text += "end_header\n";
    // The header only goes into the buffer here. It reaches the stream with the first flush, ahead
    // of any data.
    buffer_ = text;
    header_written_ = true;
    element_ = 0;
    instance_ = 0;
    property_ = 0;
    expect_length_ = true;
    first_in_line_ = true;
    // Elements at the front may take no values; the cursor has to start on one that does.
    skip_empty_elements();
    return true;
}

// Keeps the rule that element_ is either past the end or on an element with at least one instance
// and one property. write() and current_property() index properties[property_] without a check
// because of it.
void Output::skip_empty_elements() {
    while (element_ < header_.elements.size() &&
           (header_.elements[element_].count == 0 || header_.elements[element_].properties.empty()))
        ++element_;
}

// Called once a scalar or a whole list is complete. With two properties and three instances, the
// second call moves to instance 1 and the sixth to the next element that takes values. In ascii
// each instance ends its line here.
void Output::next_property() {
    expect_length_ = true;
    ++property_;
    if (property_ < header_.elements[element_].properties.size())
        return;
    property_ = 0;
    ++instance_;
    if (header_.format == Format::ascii) {
        buffer_.push_back('\n');
        first_in_line_ = true;
    }
    if (instance_ == header_.elements[element_].count) {
        instance_ = 0;
        ++element_;
        skip_empty_elements();
    }
}

// Appends one value to the buffer in the format of the file. If the value doesn't fit an integer
// type it returns false before the buffer is touched; the floating types accept everything.
bool Output::encode(double value, Type type) {
    const bool ascii = header_.format == Format::ascii;
    const bool swap = (header_.format == Format::binary_big_endian) != host_is_big_endian();
    char text[64];
    char *text_end = text;
    unsigned char bytes[8];
    std::size_t size = 0;
    // Keeps the raw bytes and, for ascii, also the text. to_chars gives the shortest text that
    // reads back to the same number, at most 24 characters for a double, so 64 are enough.
    auto put = [&](const auto &number) {
        size = sizeof(number);
        std::memcpy(bytes, &number, size);
        if (ascii)
            text_end = std::to_chars(text, text + sizeof(text), number).ptr;
    };
    switch (type) {
    case Type::int8: {
        std::int8_t v = 0;
        if (!integer_value(value, v))
            return false;
        put(static_cast<int>(v));
        // The value was widened to int for put(), which set size to that of an int. Size and first
        // byte are set again so that binary output gets exactly one byte.
        size = 1;
        bytes[0] = static_cast<unsigned char>(v);
        break;
    }
    case Type::uint8: {
        std::uint8_t v = 0;
        if (!integer_value(value, v))
            return false;
        put(static_cast<unsigned>(v));
        size = 1;
        bytes[0] = v;
        break;
    }
    case Type::int16: {
        std::int16_t v = 0;
        if (!integer_value(value, v))
            return false;
        put(v);
        break;
    }
    case Type::uint16: {
        std::uint16_t v = 0;
        if (!integer_value(value, v))
            return false;
        put(v);
        break;
    }
    case Type::int32: {
        std::int32_t v = 0;
        if (!integer_value(value, v))
            return false;
        put(v);
        break;
    }
    case Type::uint32: {
        std::uint32_t v = 0;
        if (!integer_value(value, v))
            return false;
        put(v);
        break;
    }
    case Type::float32: {
        const float max = std::numeric_limits<float>::max();
        float v = 0;
        // Converting a double beyond the float range is undefined, so such values become an
        // infinity of the same sign: 1e39 is written as inf, -1e39 as -inf.
        if (std::isnan(value))
            v = std::numeric_limits<float>::quiet_NaN();
        else if (value > max || value < -max)
            v = std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(value > 0 ? 1 : -1));
        else
            v = static_cast<float>(value);
        put(v);
        break;
    }
    case Type::float64:
        put(value);
        break;
    }
    if (ascii) {
        // The space goes before each value except the first of a line, so lines have no trailing
        // blank.
        if (!first_in_line_)
            buffer_.push_back(' ');
        buffer_.append(text, text_end);
        first_in_line_ = false;
    } else {
        if (swap)
            std::reverse(bytes, bytes + size);
        buffer_.append(reinterpret_cast<const char *>(bytes), size);
    }
    return true;
}

// For a list, the first value is taken as its length and the following ones as entries. With a
// uint8 length and int32 entries, the calls 3, 7, 8, 9 write one byte and three 4-byte integers,
// and the fourth call moves on to the next property.
bool Output::write(double value) {
    if (failed_)
        return false;
    if (!header_written_)
        return fail("value before the header");
    if (element_ >= header_.elements.size())
        return fail("more values than declared");
    const Element &element = header_.elements[element_];
    const Property &property = element.properties[property_];
    if (property.is_list && expect_length_) {
        if (!encode(value, property.count_type))
            return fail("list of " + std::to_string(value) + " entries does not fit the length type of property '" +
                        property.name + "' of element '" + element.name + "'");
        list_left_ = static_cast<std::uint64_t>(value);
        expect_length_ = false;
        // An empty list has no entries to wait for, so the property is finished with its length.
        if (list_left_ == 0)
            next_property();
    } else {
        if (!encode(value, property.type))
            return fail("value " + std::to_string(value) + " does not fit property '" + property.name +
                        "' of element '" + element.name + "'");
        // The order of the test matters: list_left_ is counted down only for lists.
        if (!property.is_list || --list_left_ == 0)
            next_property();
    }
    if (buffer_.size() >= flush_size)
        return flush_buffer();
    return true;
}

// Null means that no value can be accepted now. The batch methods then fall back to write(), which
// reports the reason.
const Property *Output::current_property() const {
    if (failed_ || !header_written_ || element_ >= header_.elements.size())
        return nullptr;
    return &header_.elements[element_].properties[property_];
}

// When byte order and type both match, the bytes are copied as they are; otherwise the value goes
// through write() with its conversion and range check. This is decided per value, because one
// batch may run across properties of different types.
template <typename T> bool Output::write_scalars(const T *values, std::size_t count, Type native) {
    const bool raw =
        header_.format != Format::ascii && (header_.format == Format::binary_big_endian) == host_is_big_endian();
    for (std::size_t i = 0; i < count; ++i) {
        const Property *property = current_property();
        if (raw && property != nullptr && !property->is_list && property->type == native) {
            buffer_.append(reinterpret_cast<const char *>(values + i), sizeof(T));
            next_property();
        } else if (!write(static_cast<double>(values[i]))) {
            return false;
        }
    }
    if (buffer_.size() >= flush_size)
        return flush_buffer();
    return true;
}

// The direct path writes the length and then copies all entries in one block. An empty list takes
// the slower path, where write(0) already completes the property.
template <typename T> bool Output::write_list_of(const T *values, std::size_t count, Type native) {
    const Property *property = current_property();
    const bool raw = header_.format != Format::ascii &&
                     (header_.format == Format::binary_big_endian) == host_is_big_endian() && property != nullptr &&
                     property->is_list && property->type == native && count > 0;
    if (!raw) {
        bool ok = write(static_cast<double>(count));
        for (std::size_t i = 0; i < count && ok; ++i)
            ok = write(static_cast<double>(values[i]));
        return ok;
    }
    if (!encode(static_cast<double>(count), property->count_type))
        return fail("list of " + std::to_string(count) + " entries does not fit the length type of property '" +
                    property->name + "' of element '" + header_.elements[element_].name + "'");
    buffer_.append(reinterpret_cast<const char *>(values), count * sizeof(T));
    next_property();
    if (buffer_.size() >= flush_size)
        return flush_buffer();
    return true;
}

bool Output::write_ints(const int *values, std::size_t count) {
    // The type passed along has to describe the array's element type exactly, since it decides
    // when raw bytes are copied.
    return write_scalars(values, count, Type::int32);
}

bool Output::write_floats(const float *values, std::size_t count) {
    return write_scalars(values, count, Type::float32);
}

bool Output::write_list(const int *values, std::size_t count) {
    return write_list_of(values, count, Type::int32);
}

bool Output::write_list(const float *values, std::size_t count) {
    return write_list_of(values, count, Type::float32);
}

// Takes whole instances already laid out as in the file, including its byte order, and writes them
// unconverted. The cursor must stand at the start of an instance. With 100 declared and 40
// written, at most 60 are accepted; the subtraction can't wrap because instance_ stays below the
// count.
bool Output::write_instances(const char *bytes, std::size_t size, std::uint64_t instances) {
    if (failed_)
        return false;
    if (!header_written_ || header_.format == Format::ascii || element_ >= header_.elements.size() || property_ != 0 ||
        !expect_length_ || instances > header_.elements[element_].count - instance_)
        return fail("instances out of order");
    // The header or earlier values may still be in the buffer and have to reach the stream before
    // these bytes.
    if (!buffer_.empty() && !flush_buffer())
        return false;
    file_->stream().write(bytes, static_cast<std::streamsize>(size));
    if (!file_->stream().good())
        return fail("write error");
    instance_ += instances;
    if (instance_ == header_.elements[element_].count) {
        instance_ = 0;
        ++element_;
        skip_empty_elements();
    }
    return true;
}

bool Output::flush_buffer() {
    file_->stream().write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
    if (!file_->stream().good())
        return fail("write error");
    return true;
}

bool Output::close() {
    if (!file_)
        return fail("no file");
    bool ok = !failed_;
    if (ok && !header_written_)
        ok = fail("the header was not written");
    // The cursor passes the last element only when all declared values have been written, so
    // anything short of that is an incomplete file.
    if (ok && element_ < header_.elements.size())
        ok = fail("fewer values than declared");
    if (ok)
        ok = flush_buffer();
    // The commit comes last, after the final flush has succeeded. The file object is released in
    // either case, so a second close() fails.
    if (ok && !file_->commit())
        ok = fail("cannot finish the file (disk full?)");
    file_.reset();
    return ok;
}

} // namespace ply
} // namespace io
} // namespace tq
