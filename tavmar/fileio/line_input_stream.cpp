#include <tavmar/fileio/line_input_stream.h>

#include <locale>

namespace tq {
namespace io {

LineInputStream::~LineInputStream() = default;

void LineInputStream::get_line_stream() {
    line_in_ = std::make_unique<std::istringstream>(line_);
    line_in_->imbue(std::locale::classic());
}

void LineInputStream::get_line() {
    // A read that fails leaves its target as it was; the line of a finished input is empty.
    if (!std::getline(in_, line_))
        line_.clear();
    // One stream for all lines: reset to the new line (cheaper than a new stream per line).
    if (!line_in_)
        get_line_stream();
    line_in_->clear();
    line_in_->str(line_);
}

} // namespace io
} // namespace tq
