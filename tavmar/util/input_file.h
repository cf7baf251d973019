#ifndef TAVMAR_UTIL_INPUT_FILE_H
#define TAVMAR_UTIL_INPUT_FILE_H

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <tavmar/util/export.h>

namespace tq {

// A file opened for reading, with what every reader of outside input needs: the file's size and the
// bytes left after the read position (to check the counts a file declares before anything is allocated),
// block reads, and lines read in large blocks.
//
//   tq::InputFile file(path);
//   if (!file.is_open()) { LOG(ERROR) << "Could not open file: " << path; ... }
//   if (count > file.remaining() / record_bytes) { ... the file cannot hold them ... }
//   file.read_block(records.data(), count * record_bytes);
//
// size() is taken once, when the file is opened, and is 0 for anything but a regular file (a pipe, a
// folder). Sequential reads share one buffer of buffer_size bytes; read_at() does not touch it and may be
// called from several threads at once. Everything else is for one thread at a time.
class TAV_UTIL_EXPORT InputFile {
public:
    static constexpr std::size_t buffer_size = std::size_t(1) << 20;

    explicit InputFile(const std::string &path);
    ~InputFile();

    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    bool is_open() const { return fd_ >= 0; }
    // Bytes in the file when it was opened.
    std::uint64_t size() const { return size_; }
    // Offset of the next byte a sequential read gives.
    std::uint64_t position() const { return offset_ - (end_ - begin_); }
    // Bytes between the read position and size(); 0 past it.
    std::uint64_t remaining() const {
        const std::uint64_t at = position();
        return at < size_ ? size_ - at : 0;
    }
    // A read failed for another reason than the end of the file.
    bool failed() const { return failed_; }
    // Why the file could not be opened or a read failed; empty otherwise.
    const std::string &error() const { return error_; }

    // Reads up to `count` bytes; returns how many were read, fewer only at the end of the file or on a
    // read error.
    std::size_t read(void *data, std::size_t count);
    // Reads exactly `count` bytes; false when the file ends first (a short block), and then the bytes
    // that were there have been read.
    bool read_block(void *data, std::size_t count) { return read(data, count) == count; }
    // Appends everything from the read position to the end of the file; false on a read error.
    bool read_rest(std::vector<unsigned char> &bytes);
    // Moves the read position; false when `offset` lies beyond size().
    bool seek(std::uint64_t offset);
    // Reads up to `count` bytes at `offset` without moving the read position; returns how many were read,
    // fewer only at the end of the file or on a read error. Safe to call from several threads at once.
    std::size_t read_at(std::uint64_t offset, void *data, std::size_t count) const;
    bool read_block_at(std::uint64_t offset, void *data, std::size_t count) const {
        return read_at(offset, data, count) == count;
    }

    // The next line, without its line feed (a carriage return before it stays). The last line needs no
    // line feed. A line longer than buffer_size is cut to its first buffer_size bytes. The view lives
    // until the next read. False at the end of the file.
    bool read_line(std::string_view &line);

    // Buffered access for tokenisers: makes at least `count` (at most buffer_size) bytes readable at
    // data(); false when the file ends first, and then available() says how many are.
    bool fill(std::size_t count) { return end_ - begin_ >= count || refill(count); }
    const unsigned char *data() const { return buffer_.get() + begin_; }
    std::size_t available() const { return end_ - begin_; }
    // Passes over `count` bytes of data() (at most available()).
    void consume(std::size_t count) { begin_ += count; }
    // The next byte, or -1 at the end of the file.
    int peek() { return fill(1) ? buffer_[begin_] : -1; }
    int get() { return fill(1) ? buffer_[begin_++] : -1; }

private:
    bool refill(std::size_t count);
    std::size_t read_some(std::uint64_t offset, void *data, std::size_t count);

    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t offset_ = 0; // file offset of buffer_[end_]
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool skipping_ = false; // passing over the rest of an overlong line
    bool failed_ = false;
    std::string error_;
};

// Parses the whole of `text` as a number, in the classic notation whatever the process locale is
// (std::from_chars). A leading '+' is taken, as scanf takes it. False for empty text, anything after the
// number, or a value out of the type's range.
template <typename T> bool parse_number(std::string_view text, T &value) {
    const char *begin = text.data();
    const char *end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    const auto result = std::from_chars(begin, end, value);
    return begin != end && result.ec == std::errc() && result.ptr == end;
}

// Parses a number at the start of [begin, end) (a leading '+' taken); returns the end of the number, or
// null when there is none or it is out of range.
template <typename T> const char *parse_number_prefix(const char *begin, const char *end, T &value) {
    if (begin != end && *begin == '+')
        ++begin;
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() ? result.ptr : nullptr;
}

} // namespace tq

#endif
