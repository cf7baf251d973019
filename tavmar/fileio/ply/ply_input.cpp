/*
 * Parses a text header into a list of elements and properties, then walks the data in that same
 * order and turns each scalar or list entry that has a callback into a double. The calls build on
 * each other: open() resets the state, read_header() fills header_ and sizes slots_ to match it,
 * set_callback() fills individual slots, and read() picks the ascii or binary loop per element.
 * Both loops take bytes from the shared file_, so its position carries the progress. Failures go
 * through fail(), which stores the message and returns false up the call chain.
 */
#include <tavmar/fileio/ply/ply_input.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <sstream>

namespace tq {
namespace io {
namespace ply {

namespace {

// Upper bound on the header, 1048576 bytes, so that input without an end_header line can't make
// read_line() collect text without limit.
constexpr std::uint64_t max_header_size = std::uint64_t(1) << 20;

bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Runs of white space count as one separator, and leading or trailing white space yields no empty
// token. A blank line therefore gives an empty vector, which read_header() relies on to skip it.
std::vector<std::string> split(const std::string &line) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(static_cast<unsigned char>(line[i])))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_space(static_cast<unsigned char>(line[i])))
            ++i;
        if (i > start)
            tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

// The rest of the line after its first word (comments keep their inner spacing).
std::string after_keyword(const std::string &line) {
    std::size_t i = line.find_first_of(" \t");
    if (i == std::string::npos)
        return std::string();
    i = line.find_first_not_of(" \t", i);
    if (i == std::string::npos)
        return std::string();
    std::string rest = line.substr(i);
    // Trailing blanks are cut but inner ones stay: "comment  a  b " gives "a  b".
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ' || rest.back() == '\t'))
        rest.pop_back();
    return rest;
}

// The whole text must be digits. from_chars takes no sign for an unsigned target, so "-1" fails;
// "12x" fails because parsing stops before the end, and a number of 2^64 or more fails as out of
// range.
bool parse_count(const std::string &text, std::uint64_t &value) {
    const char *first = text.data();
    const char *last = first + text.size();
    const auto result = std::from_chars(first, last, value);
    return result.ec == std::errc() && result.ptr == last;
}

// The 16-bit value 1 is stored as the bytes 01 00 on a little endian host and 00 01 on a big
// endian one, so a zero first byte means big endian.
bool host_is_big_endian() {
    const std::uint16_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

// Copies through a local array because the source bytes may not be aligned for T, and so that the
// file buffer isn't changed by the swap. For example, the big endian bytes 00 00 01 02 are
// reversed to 02 01 00 00 on a little endian host and load as 258.
template <class T> T load(const unsigned char *bytes, bool swap) {
    unsigned char ordered[sizeof(T)];
    std::memcpy(ordered, bytes, sizeof(T));
    if (swap)
        std::reverse(ordered, ordered + sizeof(T));
    T value;
    std::memcpy(&value, ordered, sizeof(T));
    return value;
}

// A double holds each 8, 16 and 32-bit integer and each float exactly, so one return type serves
// all types without loss. The bytes at the pointer must cover the full size of the type; callers
// make sure of that with fill() first.
double decode(const unsigned char *bytes, Type type, bool swap) {
    switch (type) {
    case Type::int8:
        // The signed cast matters: byte 0xFF has to become -1, not 255. Single bytes have no
        // order, so swap is not used here.
        return static_cast<signed char>(bytes[0]);
    case Type::uint8:
        return bytes[0];
    case Type::int16:
        return load<std::int16_t>(bytes, swap);
    case Type::uint16:
        return load<std::uint16_t>(bytes, swap);
    case Type::int32:
        return load<std::int32_t>(bytes, swap);
    case Type::uint32:
        return load<std::uint32_t>(bytes, swap);
    case Type::float32:
        return load<float>(bytes, swap);
    case Type::float64:
        return load<double>(bytes, swap);
    }
    return 0.0;
}

// For floating types it returns false and leaves low and high untouched. parse_ascii() may ignore
// the result because it has dealt with floating types before calling.
bool integer_range(Type type, std::int64_t &low, std::int64_t &high) {
    switch (type) {
    case Type::int8:
        low = -128, high = 127;
        return true;
    case Type::uint8:
        low = 0, high = 255;
        return true;
    case Type::int16:
        low = -32768, high = 32767;
        return true;
    case Type::uint16:
        low = 0, high = 65535;
        return true;
    case Type::int32:
        low = std::numeric_limits<std::int32_t>::min(), high = std::numeric_limits<std::int32_t>::max();
        return true;
    case Type::uint32:
        low = 0, high = std::numeric_limits<std::uint32_t>::max();
        return true;
    default:
        return false;
    }
}

// Sticks at the largest 64-bit value instead of wrapping, so that an oversized total still
// compares as larger than the file.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// Without the clamp, a declared count of 2^62 with 12 bytes per instance would wrap to 0 and pass
// the size check.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

} // namespace

Input::Input() = default;

Input::~Input() {
    close();
}

// Only the file is released. header_ and header_read_ stay, so header() can still be used after
// closing, while read() stops at its own check of file_.
void Input::close() {
    file_.reset();
}

bool Input::fail(const std::string &message) {
    error_ = message;
    return false;
}

bool Input::open(const std::string &file_name) {
    close();
    header_ = Header();
    header_read_ = false;
    slots_.clear();
    file_.emplace(file_name);
    if (!file_->is_open()) {
        file_.reset();
        return fail("cannot open the file");
    }
    return true;
}

// Reads byte by byte up to the line feed, which is consumed but not returned, so after the
// end_header line the file stands on the first data byte. One carriage return before the line feed
// is dropped, which makes both line end styles work. The limit applies to the position in the
// file, hence to the whole header and not to one line.
bool Input::read_line(std::string &line) {
    line.clear();
    while (true) {
        if (file_->position() >= max_header_size)
            return fail("header longer than " + std::to_string(max_header_size) + " bytes");
        const int next = file_->get();
        if (next < 0)
            return fail("the file ends inside the header");
        const char c = static_cast<char>(next);
        if (c == '\n')
            break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

bool Input::read_header() {
    if (!file_)
        return fail("no file is open");
    std::string line;
    if (!read_line(line))
        return false;
    // Comparing tokens rather than the raw line tolerates white space around the word.
    if (split(line) != std::vector<std::string>{"ply"})
        return fail("the file does not start with 'ply'");
    bool has_format = false;
    bool done = false;
    while (!done) {
        if (!read_line(line))
            return false;
        const std::vector<std::string> tokens = split(line);
        if (tokens.empty())
            continue;
        if (tokens[0] == "format") {
            if (has_format || tokens.size() != 3 || tokens[2] != "1.0")
                return fail("bad format line '" + line + "'");
            if (tokens[1] == "ascii")
                header_.format = Format::ascii;
            else if (tokens[1] == "binary_little_endian")
                header_.format = Format::binary_little_endian;
            else if (tokens[1] == "binary_big_endian")
                header_.format = Format::binary_big_endian;
            else
                return fail("unknown storage format '" + tokens[1] + "'");
            has_format = true;
            continue;
        }
        // Apart from blank lines, nothing may stand between the first line and the format line,
        // not even a comment.
        if (!has_format)
            return fail("the format line must come second");
        if (!parse_header_line(line, done))
            return false;
    }
    if (!check_data_size())
        return false;
    // slots_ mirrors header_.elements index for index, with an empty slot per property. The read
    // loops index both with the same numbers, so the two must keep the same shape.
    slots_.assign(header_.elements.size(), {});
    for (std::size_t e = 0; e < header_.elements.size(); ++e)
        slots_[e].resize(header_.elements[e].properties.size());
    header_read_ = true;
    return true;
}

// Needs a line with at least one token, since tokens[0] is read unchecked; read_header() filters
// blank lines out beforehand. The format keyword is also handled there and doesn't reach this
// method.
bool Input::parse_header_line(const std::string &line, bool &done) {
    const std::vector<std::string> tokens = split(line);
    const std::string &keyword = tokens[0];
    if (keyword == "comment") {
        header_.comments.push_back(after_keyword(line));
    } else if (keyword == "obj_info") {
        header_.obj_info.push_back(after_keyword(line));
    } else if (keyword == "element") {
        Element element;
        if (tokens.size() != 3 || !parse_count(tokens[2], element.count))
            return fail("bad element line '" + line + "'");
        element.name = tokens[1];
        header_.elements.push_back(element);
    } else if (keyword == "property") {
        // A property belongs to the element declared last, so there has to be one already.
        if (header_.elements.empty())
            return fail("property before the first element: '" + line + "'");
        Property property;
        bool ok = false;
        if (tokens.size() == 3) {
            ok = parse_type(tokens[1], property.type);
            property.name = tokens[2];
        } else if (tokens.size() == 5 && tokens[1] == "list") {
            property.is_list = true;
            // A floating length type is refused, so a length is an integer in both read loops.
            ok = parse_type(tokens[2], property.count_type) && !is_floating(property.count_type) &&
                 parse_type(tokens[3], property.type);
            property.name = tokens[4];
        }
        if (!ok)
            return fail("bad property line '" + line + "'");
        header_.elements.back().properties.push_back(property);
    } else if (keyword == "end_header") {
        if (tokens.size() != 1)
            return fail("bad end_header line '" + line + "'");
        done = true;
    } else {
        return fail("unknown header line '" + line + "'");
    }
    return true;
}

// Every value takes at least its size in binary, and at least one character plus a separator in
// ascii, so the declared counts can be checked against the data before anything is allocated.
bool Input::check_data_size() {
    const bool binary = header_.format != Format::ascii;
    const std::uint64_t available = file_->remaining();
    std::uint64_t needed = 0;
    for (const Element &element : header_.elements) {
        // Without properties an instance takes no data, whatever its count, and read() skips such
        // elements too.
        if (element.properties.empty())
            continue;
        std::uint64_t per_instance = 0;
        for (const Property &property : element.properties) {
            // A list may be empty, so only its length field is certain to be there. The entries
            // are checked later, when the real length is known.
            const std::size_t size = property.is_list ? type_size(property.count_type) : type_size(property.type);
            per_instance += binary ? size : 2;
        }
        needed = saturating_add(needed, saturating_mul(element.count, per_instance));
        // The last ascii value needs no separator after it, hence one byte less. Four instances of
        // three scalars need 4 * 3 * 2 - 1 = 23 bytes. The test for 0 keeps the unsigned
        // subtraction from wrapping. needed adds up over the elements, so the error names the
        // first element at which the running total no longer fits.
        const std::uint64_t minimum = binary || needed == 0 ? needed : needed - 1;
        if (minimum > available) {
            std::ostringstream message;
            message << "element '" << element.name << "' declares " << element.count << " instances, the file holds "
                    << available << " bytes after the header";
            return fail(message.str());
        }
    }
    return true;
}

// Works only after read_header(), which creates the slots. A second call for the same property
// replaces the first, and a null callback makes the read loops pass over its values.
bool Input::set_callback(std::size_t element, std::size_t property, Callback callback, void *user_data) {
    if (!header_read_ || element >= slots_.size() || property >= slots_[element].size())
        return fail("no such property");
    slots_[element][property] = Slot{callback, user_data};
    return true;
}

bool Input::read() {
    if (!header_read_)
        return fail("the header has not been read");
    if (!file_)
        return fail("no file is open");
    for (std::size_t e = 0; e < header_.elements.size(); ++e) {
        const Element &element = header_.elements[e];
        // An element without properties could declare a huge count that check_data_size() lets
        // through; skipping it here avoids looping over nothing that many times.
        if (element.count == 0 || element.properties.empty())
            continue;
        const bool ok = header_.format == Format::ascii ? read_ascii_element(e) : read_binary_element(e);
        if (!ok)
            return false;
    }
    return true;
}

bool Input::fail_value(std::size_t element_index, std::size_t property_index, std::uint64_t instance,
                       const std::string &what) {
    const Element &element = header_.elements[element_index];
    std::ostringstream message;
    message << what << " (element '" << element.name << "', instance " << instance << ", property '"
            << element.properties[property_index].name << "')";
    return fail(message.str());
}

// For each value, fill() has to succeed before data() is decoded, and consume() comes last because
// decoding reads from the current position. Values without a callback are passed over undecoded,
// unlike in the ascii loop.
bool Input::read_binary_element(std::size_t element_index) {
    const Element &element = header_.elements[element_index];
    const std::vector<Slot> &slots = slots_[element_index];
    // Swapping is needed exactly when the byte order of the file differs from that of the host.
    const bool swap = (header_.format == Format::binary_big_endian) != host_is_big_endian();
    InputFile &file = *file_;
    for (std::uint64_t instance = 0; instance < element.count; ++instance) {
        for (std::size_t p = 0; p < element.properties.size(); ++p) {
            const Property &property = element.properties[p];
            const Slot &slot = slots[p];
            const std::size_t value_size = type_size(property.type);
            std::uint64_t length = 1;
            if (property.is_list) {
                const std::size_t count_size = type_size(property.count_type);
                if (!file.fill(count_size))
                    return fail_value(element_index, p, instance, "unexpected end of file");
                const double count = decode(file.data(), property.count_type, swap);
                file.consume(count_size);
                if (count < 0)
                    return fail_value(element_index, p, instance, "negative list length");
                length = static_cast<std::uint64_t>(count);
                // Checked before the loop, so a corrupt length is reported at once and not after
                // many callbacks. The product saturates and so can't wrap below the remaining
                // size.
                if (saturating_mul(length, value_size) > file.remaining())
                    return fail_value(element_index, p, instance,
                                      "list of " + std::to_string(length) + " entries runs past the end of the file");
            }
            // A list of length 0 runs this loop zero times, so its receiver gets no call for that
            // instance.
            for (std::uint64_t k = 0; k < length; ++k) {
                if (!file.fill(value_size))
                    return fail_value(element_index, p, instance, "unexpected end of file");
                if (slot.callback) {
                    const double value = decode(file.data(), property.type, swap);
                    if (!slot.callback(Argument{instance, length, k, value, slot.user_data}))
                        return fail_value(element_index, p, instance, "reading stopped by the receiver");
                }
                file.consume(value_size);
            }
        }
    }
    return true;
}

// The token is copied into token_, so begin and end hold only until the next call. A token may
// have up to 128 characters; a longer one fails like the end of the file does, and on failure
// begin and end keep their old values. The white space after the token is left for the next call
// to skip.
bool Input::next_token(const char *&begin, const char *&end) {
    InputFile &file = *file_;
    int c = file.peek();
    while (c >= 0 && is_space(static_cast<unsigned char>(c))) {
        file.consume(1);
        c = file.peek();
    }
    if (c < 0)
        return false;
    std::size_t length = 0;
    while (c >= 0 && !is_space(static_cast<unsigned char>(c))) {
        if (length == sizeof(token_))
            return false;
        token_[length++] = static_cast<char>(c);
        file.consume(1);
        c = file.peek();
    }
    begin = token_;
    end = token_ + length;
    return true;
}

// Locale-independent: std::from_chars never looks at the process locale.
bool Input::parse_ascii(const char *begin, const char *end, Type type, double &value) {
    // from_chars accepts a minus sign but not a plus sign, so a leading plus is stepped over.
    if (begin < end && *begin == '+')
        ++begin;
    if (type == Type::float32) {
        // Parsed as float first, so the shortest text of a float gives back exactly that float.
        float single = 0;
        const auto result = std::from_chars(begin, end, single);
        if (result.ec == std::errc() && result.ptr == end) {
            value = single;
            return true;
        }
        // Text that is valid but out of range for a float, such as 1e-50, goes on to be parsed as
        // a double below. Other errors are final.
        if (result.ec != std::errc::result_out_of_range)
            return false;
    }
    if (is_floating(type)) {
        const auto result = std::from_chars(begin, end, value);
        return result.ec == std::errc() && result.ptr == end;
    }
    std::int64_t integer = 0;
    const auto result = std::from_chars(begin, end, integer);
    // The end check refuses text such as "3.0" for an integer property, because parsing stops at
    // the point. 64 bits hold both the int32 and the uint32 range, so one parse followed by a
    // range check covers all integer types.
    if (result.ec != std::errc() || result.ptr != end)
        return false;
    std::int64_t low = 0, high = 0;
    integer_range(type, low, high);
    if (integer < low || integer > high)
        return false;
    value = static_cast<double>(integer);
    return true;
}

// Line breaks have no meaning here: values are separated by any white space, so an instance may
// span lines or share one. Each value is parsed even without a callback, so a malformed token
// fails the read in a property nobody listens to.
bool Input::read_ascii_element(std::size_t element_index) {
    const Element &element = header_.elements[element_index];
    const std::vector<Slot> &slots = slots_[element_index];
    const char *begin = nullptr;
    const char *end = nullptr;
    for (std::uint64_t instance = 0; instance < element.count; ++instance) {
        for (std::size_t p = 0; p < element.properties.size(); ++p) {
            const Property &property = element.properties[p];
            const Slot &slot = slots[p];
            std::uint64_t length = 1;
            if (property.is_list) {
                double count = 0;
                if (!next_token(begin, end))
                    return fail_value(element_index, p, instance, "unexpected end of file or overlong token");
                if (!parse_ascii(begin, end, property.count_type, count) || count < 0)
                    return fail_value(element_index, p, instance, "bad list length '" + std::string(begin, end) + "'");
                length = static_cast<std::uint64_t>(count);
                // Each entry takes at least one character, so a length above the bytes left can't
                // be met.
                if (length > file_->remaining())
                    return fail_value(element_index, p, instance,
                                      "list of " + std::to_string(length) + " entries runs past the end of the file");
            }
            for (std::uint64_t k = 0; k < length; ++k) {
                double value = 0;
                if (!next_token(begin, end))
                    return fail_value(element_index, p, instance, "unexpected end of file or overlong token");
                if (!parse_ascii(begin, end, property.type, value))
                    return fail_value(element_index, p, instance, "bad value '" + std::string(begin, end) + "'");
                if (slot.callback && !slot.callback(Argument{instance, length, k, value, slot.user_data}))
                    return fail_value(element_index, p, instance, "reading stopped by the receiver");
            }
        }
    }
    return true;
}

} // namespace ply
} // namespace io
} // namespace tq
