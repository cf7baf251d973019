#ifndef TAVMAR_UTIL_STRING_H
#define TAVMAR_UTIL_STRING_H

#include <cstdarg>
#include <string>
#include <vector>

#include <tavmar/util/export.h>

namespace tq {

// Formatting, splitting, joining, case, time texts and wide-string conversion. No state; any thread.
namespace strings {

// A duration given in milliseconds as text with `precision` digits after the point and a unit
// (ms, s, m, h, d; thresholds strict): 90000 ms at precision 1 gives "1.5m"; infinite or NaN gives "inf".
TAV_UTIL_EXPORT std::string time(double milliseconds, int precision = 1);

// printf-style formatting into a new string.
TAV_UTIL_EXPORT std::string printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Appends printf-style formatted text to s.
TAV_UTIL_EXPORT void appendf(std::string &s, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Appends vprintf-style formatted text to s (any length).
TAV_UTIL_EXPORT void append_v(std::string &s, const char *format, va_list args) __attribute__((format(printf, 2, 0)));

// Local time now as "%a %b %d %H:%M:%S %Y".
TAV_UTIL_EXPORT std::string current_time();
// Local time now as "%Y-%m-%d-%H-%M-%S" + "-" + three-digit milliseconds.
TAV_UTIL_EXPORT std::string current_time_detailed();
// asctime text of the local time now, without its final newline.
TAV_UTIL_EXPORT std::string date_time();

// True when s begins with prefix; an empty prefix gives true.
TAV_UTIL_EXPORT bool starts_with(const std::string &s, const std::string &prefix);
// True only when s is strictly longer than suffix and ends with it (a string does not end with itself).
TAV_UTIL_EXPORT bool ends_with(const std::string &s, const std::string &suffix);

// Appends the pieces of s between delimiters to tokens (not cleared). An empty s adds nothing; a
// delimiter at the very end adds no empty last piece; skip_empty drops empty pieces.
TAV_UTIL_EXPORT void split(const std::string &s, char delimiter, std::vector<std::string> &tokens,
                           bool skip_empty = true);
// Splits at the first delimiter; false (both set empty) when s is empty or has no delimiter.
TAV_UTIL_EXPORT bool split(const std::string &s, char delimiter, std::string &left, std::string &right);

// The parts in order; the separator is written before a part only when the text so far is not empty.
TAV_UTIL_EXPORT std::string join(const std::vector<std::string> &parts, const std::string &separator);
TAV_UTIL_EXPORT std::string join(const std::vector<std::string> &parts, char separator);

// Replaces the first occurrence of `from` by `to` in place; an empty `from` inserts `to` at the front.
TAV_UTIL_EXPORT void replace(std::string &s, const std::string &from, const std::string &to);

// quote_char + s + quote_char; a zero quote_char gives s unchanged.
TAV_UTIL_EXPORT std::string quote(const std::string &s, char quote_char = '"');

// Per-byte C-library tolower / toupper.
TAV_UTIL_EXPORT std::string to_lowercase(const std::string &s);
TAV_UTIL_EXPORT std::string to_uppercase(const std::string &s);

// The decimal value right-aligned in `width` characters padded with `fill` (before a minus sign).
TAV_UTIL_EXPORT std::string to_string(int value, int width, char fill = '0');

// UTF-8 to wide characters, one per code point. Never throws: an invalid or truncated UTF-8 sequence
// (also overlong forms, surrogates and code points above 0x10FFFF) becomes U+FFFD and a warning is
// logged. `valid`, when given, tells whether the input was valid UTF-8.
TAV_UTIL_EXPORT std::wstring to_wstring(const std::string &utf8, bool *valid = nullptr);
// Wide characters to UTF-8. Never throws: a surrogate or a value above 0x10FFFF becomes U+FFFD and a
// warning is logged.
TAV_UTIL_EXPORT std::string from_wstring(const std::wstring &wide, bool *valid = nullptr);

} // namespace strings

} // namespace tq

#endif
