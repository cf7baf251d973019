#ifndef TAVMAR_FILEIO_LINE_INPUT_STREAM_H
#define TAVMAR_FILEIO_LINE_INPUT_STREAM_H

#include <istream>
#include <memory>
#include <sstream>
#include <string>

#include <tavmar/fileio/export.h>

namespace tq {
namespace io {

// Reads a text stream line by line; values are extracted from the current line. Extraction uses the
// classic "C" locale whatever the process locale is. The wrapped stream must outlive this object.
class LineInputStream {
public:
    explicit LineInputStream(std::istream &in) : in_(in) {}
    TAV_FILEIO_EXPORT ~LineInputStream();

    // Reads the next line ('\n' ends it); at the end of input the line is empty and eof() is true.
    TAV_FILEIO_EXPORT void get_line();

    // The wrapped stream has reached its end.
    bool eof() const { return in_.eof(); }
    // The wrapped stream or the current line's stream has failed.
    bool fail() const { return in_.fail() || (line_in_ && line_in_->fail()); }
    const std::string &line() const { return line_; }
    // Every value of the current line has been extracted (an extraction failed for want of text).
    bool line_ended() const { return line_in_ && line_in_->eof(); }

    // Extracts the next value of the current line; chains like a stream.
    template <typename T> std::istream &operator>>(T &value) {
        if (!line_in_)
            get_line_stream();
        return *line_in_ >> value;
    }

    LineInputStream(const LineInputStream &) = delete;
    LineInputStream &operator=(const LineInputStream &) = delete;

private:
    TAV_FILEIO_EXPORT void get_line_stream();

    std::istream &in_;
    std::unique_ptr<std::istringstream> line_in_;
    std::string line_;
};

} // namespace io
} // namespace tq

#endif
