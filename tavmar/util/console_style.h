#ifndef TAVMAR_UTIL_CONSOLE_STYLE_H
#define TAVMAR_UTIL_CONSOLE_STYLE_H

#include <ostream>
#include <string>
#include <vector>

#include <tavmar/util/export.h>

namespace tq {

// Terminal text styles (ANSI select-graphic-rendition codes). Nothing in the system writes them; the
// log's console colours come from the logging library.
namespace console {

// Indices into `styles`, 0 to 56 in table order; each group of eight runs black,
// red, green, yellow, blue, magenta, cyan, white.
// clang-format off
enum Style {
    reset = 0,
    black, red, green, yellow, blue, magenta, cyan, white,                                          // 1-8
    bold_black, bold_red, bold_green, bold_yellow, bold_blue, bold_magenta, bold_cyan, bold_white,  // 9-16
    underline_black, underline_red, underline_green, underline_yellow,                              // 17-20
    underline_blue, underline_magenta, underline_cyan, underline_white,                             // 21-24
    background_black, background_red, background_green, background_yellow,                          // 25-28
    background_blue, background_magenta, background_cyan, background_white,                         // 29-32
    high_black, high_red, high_green, high_yellow, high_blue, high_magenta, high_cyan, high_white,  // 33-40
    bold_high_black, bold_high_red, bold_high_green, bold_high_yellow,                              // 41-44
    bold_high_blue, bold_high_magenta, bold_high_cyan, bold_high_white,                             // 45-48
    background_high_black, background_high_red, background_high_green, background_high_yellow,      // 49-52
    background_high_blue, background_high_magenta, background_high_cyan, background_high_white,     // 53-56
};
// clang-format on

// The 57 escape sequences, indexed by Style.
TAV_UTIL_EXPORT extern const std::vector<std::string> styles;

// True (determined once and cached).
TAV_UTIL_EXPORT bool terminal_supports_styles();

// Writes styles[style] when terminal_supports_styles().
TAV_UTIL_EXPORT std::ostream &operator<<(std::ostream &os, Style style);

} // namespace console

} // namespace tq

#endif
