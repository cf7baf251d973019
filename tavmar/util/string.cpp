/*
 * Formats, splits, joins and converts strings. The printf-style functions meet in append_v(),
 * which formats into a separate buffer before it touches the target, and the clock texts all go
 * through local_time(). The two wide-string functions share one policy for bad input: replace it,
 * carry on, and report once at the end through the log and the optional flag.
 */
#include <tavmar/util/string.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <memory>
#include <sstream>

#include <tavmar/util/logging.h>

namespace tq {

namespace strings {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

std::tm local_time(std::time_t t) {
    std::tm result{};
    // localtime_r fills this struct instead of the static one that localtime shares, so threads do
    // not overwrite each other's result.
    localtime_r(&t, &result);
    return result;
}

std::string format_time(const char *format, const std::tm &tm) {
    char buffer[128];
    // strftime returns 0 when the text does not fit in the buffer, which gives an empty string
    // here.
    const std::size_t length = std::strftime(buffer, sizeof(buffer), format, &tm);
    return std::string(buffer, length);
}

// Decodes one code point at s[i]; returns its length in bytes, or 0 for an invalid sequence.
std::size_t decode_utf8(const std::string &s, std::size_t i, char32_t &code_point) {
    // Bytes are read as unsigned because char may be signed, and a negative lead byte would pass
    // the test for plain ASCII below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // The top bits of the lead byte give the length and its low bits start the value; minimum is
    // the smallest code point that needs that length. For C3 A9 the lead leaves 3, and the second
    // byte makes (3 << 6) | 0x29 = 0xE9.
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte, or a lead of F8 and above, cannot start a sequence.
        return 0;
    }
    // Checked before the loop so that no byte past the end is read.
    if (i + length > s.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // C0 80, for example, decodes to 0, which is below its minimum of 0x80, and is refused here.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    code_point = value;
    return length;
}

// Appends c as one to four bytes: the lead byte carries the top bits, each later byte six more, so
// 0x20AC becomes E2 82 AC. The range is not checked here; from_wstring() replaces surrogates and
// values above 0x10FFFF first.
void encode_utf8(char32_t c, std::string &out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string time(double milliseconds, int precision) {
    if (std::isinf(milliseconds) || std::isnan(milliseconds))
        return "inf";
    double value = milliseconds;
    std::string unit = "ms";
    // A larger unit is tried only once the smaller one is exceeded: 7200000 ms becomes 7200 s, 120
    // m and then 2 h. Exactly 1000 ms stays in ms, and so does a negative value.
    if (value > 1000) {
        value /= 1000, unit = "s";
        if (value > 60) {
            value /= 60, unit = "m";
            if (value > 60) {
                value /= 60, unit = "h";
                if (value > 24)
                    value /= 24, unit = "d";
            }
        }
    }
    std::ostringstream stream;
    stream << std::fixed << std::setprecision(precision) << value << unit;
    return stream.str();
}

std::string printf(const char *format, ...) {
    std::string result;
    va_list args;
    va_start(args, format);
    append_v(result, format, args);
    va_end(args);
    return result;
}

void appendf(std::string &s, const char *format, ...) {
    va_list args;
    va_start(args, format);
    append_v(s, format, args);
    va_end(args);
}

// Tries a stack buffer first and uses the length vsnprintf reports to size a heap buffer for
// longer text. s changes only after formatting is done, so an argument may point into s.
void append_v(std::string &s, const char *format, va_list args) {
    char buffer[1024];
    va_list copy;
    // Formatting uses up a va_list, so each pass works on its own copy of args.
    va_copy(copy, args);
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, copy);
    va_end(copy);
    if (length < 0)
        return; // an encoding error: the formatter cannot tell the length either
    // The reported length leaves out the terminating zero: 1023 characters still fit, 1024 need
    // the second pass.
    if (length < static_cast<int>(sizeof(buffer))) {
        s.append(buffer, static_cast<std::size_t>(length));
        return;
    }
    std::unique_ptr<char[]> heap(new char[static_cast<std::size_t>(length) + 1]);
    va_copy(copy, args);
    const int written = std::vsnprintf(heap.get(), static_cast<std::size_t>(length) + 1, format, copy);
    va_end(copy);
    if (written >= 0)
        s.append(heap.get(), static_cast<std::size_t>(written));
}

std::string current_time() {
    return format_time("%a %b %d %H:%M:%S %Y", local_time(std::time(nullptr)));
}

std::string current_time_detailed() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same clock reading as the seconds, so the two parts belong together; 7 ms is
    // written as 007.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return format_time("%Y-%m-%d-%H-%M-%S", local_time(seconds)) + "-" +
           to_string(static_cast<int>(milliseconds), 3, '0');
}

std::string date_time() {
    const std::tm tm = local_time(std::time(nullptr));
    char buffer[64];
    if (asctime_r(&tm, buffer) == nullptr)
        return std::string();
    std::string text(buffer);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

bool starts_with(const std::string &s, const std::string &prefix) {
    return prefix.size() <= s.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string &s, const std::string &suffix) {
    return s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void split(const std::string &s, char delimiter, std::vector<std::string> &tokens, bool skip_empty) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t end = s.find(delimiter, start);
        if (end == std::string::npos)
            end = s.size();
        if (!(skip_empty && end == start))
            tokens.push_back(s.substr(start, end - start));
        // For the last piece end is s.size(), so start moves past the end and the loop stops.
        start = end + 1;
    }
}

bool split(const std::string &s, char delimiter, std::string &left, std::string &right) {
    const std::size_t position = s.find(delimiter);
    if (position == std::string::npos) {
        left.clear();
        right.clear();
        return false;
    }
    // Only the first delimiter counts: "k=v=w" split at '=' gives "k" and "v=w".
    left = s.substr(0, position);
    right = s.substr(position + 1);
    return true;
}

std::string join(const std::vector<std::string> &parts, const std::string &separator) {
    std::string result;
    for (const std::string &part : parts) {
        // The test looks at the text so far, not at the position: {"", "a", "", "b"} with ","
        // gives "a,,b".
        if (!result.empty())
            result += separator;
        result += part;
    }
    return result;
}

std::string join(const std::vector<std::string> &parts, char separator) {
    return join(parts, std::string(1, separator));
}

void replace(std::string &s, const std::string &from, const std::string &to) {
    const std::size_t position = s.find(from);
    if (position != std::string::npos)
        s.replace(position, from.size(), to);
}

std::string quote(const std::string &s, char quote_char) {
    if (quote_char == 0)
        return s;
    return quote_char + s + quote_char;
}

std::string to_lowercase(const std::string &s) {
    std::string result(s);
    // The cast matters because tolower is undefined for negative values other than EOF, and bytes
    // above 0x7F are negative where char is signed.
    for (char &c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

std::string to_uppercase(const std::string &s) {
    std::string result(s);
    for (char &c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

std::string to_string(int value, int width, char fill) {
    std::ostringstream stream;
    // The width is a minimum: 12345 at width 3 is written in full, and -5 at width 4 gives 00-5.
    stream << std::setw(width) << std::setfill(fill) << value;
    return stream.str();
}

std::wstring to_wstring(const std::string &utf8, bool *valid) {
    std::wstring result;
    // A code point takes at least one byte, so the byte count is an upper bound.
    result.reserve(utf8.size());
    bool ok = true;
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t code_point = 0;
        const std::size_t length = decode_utf8(utf8, i, code_point);
        // A failure consumes one byte only, so a truncated E2 82 gives two replacement characters
        // and a valid character right after a bad byte is kept.
        if (length == 0) {
            ok = false;
            result += kReplacement;
            ++i; // resynchronise at the next byte
        } else {
            result += static_cast<wchar_t>(code_point);
            i += length;
        }
    }
    // Tested after the loop, so a text with many bad bytes logs at most one warning per call.
    if (!ok)
        LOG_FIRST_N(3, WARNING, "to_wstring: invalid UTF-8 replaced by U+FFFD. ");
    if (valid != nullptr)
        *valid = ok;
    return result;
}

std::string from_wstring(const std::wstring &wide, bool *valid) {
    std::string result;
    result.reserve(wide.size());
    bool ok = true;
    for (const wchar_t w : wide) {
        char32_t c = static_cast<char32_t>(w);
        // char32_t is unsigned, so a negative wchar_t turns into a large value and is caught by
        // the upper bound.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            ok = false;
            c = kReplacement;
        }
        encode_utf8(c, result);
    }
    if (!ok)
        LOG_FIRST_N(3, WARNING, "from_wstring: invalid code point replaced by U+FFFD. ");
    if (valid != nullptr)
        *valid = ok;
    return result;
}

} // namespace strings

} // namespace tq
