/*
 * Builds the table of terminal escape sequences once at start-up and streams an entry when a Style
 * is written to an ostream.
 */
#include <tavmar/util/console_style.h>

namespace tq {

namespace console {

namespace {

std::vector<std::string> make_styles() {
    std::vector<std::string> result;
    result.reserve(57);
    result.push_back("\x1b[0m");
    const char *const groups[][2] = {{"0;3", "m"}, {"1;3", "m"}, {"4;3", "m"}, {"4", "m"},
                                     {"0;9", "m"}, {"1;9", "m"}, {"0;10", "m"}};
    // A style's index is 1 + 8 * group + colour: group 3 with colour 1 lands at 26 as "\x1b[41m",
    // which is background_red.
    for (const auto &group : groups)
        for (int colour = 0; colour < 8; ++colour)
            result.push_back(std::string("\x1b[") + group[0] + std::to_string(colour) + group[1]);
    return result;
}

} // namespace

const std::vector<std::string> styles = make_styles();

bool terminal_supports_styles() {
    static const bool supported = true;
    return supported;
}

std::ostream &operator<<(std::ostream &os, Style style) {
    if (terminal_supports_styles())
        os << styles[static_cast<std::size_t>(style)];
    return os;
}

} // namespace console

} // namespace tq
