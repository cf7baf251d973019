/*
 * Reads a file through one descriptor, either in sequence through a buffer or at explicit offsets.
 * Unread bytes lie between begin_ and end_ in the buffer, and offset_ is the file position just
 * after them. read and read_line consume that range and can be mixed, while seek discards it.
 * Reading uses pread, so the position is kept in offset_ and not in the descriptor.
 */
#include <tavmar/util/input_file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tq {

InputFile::InputFile(const std::string &path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A failed open leaves fd_ negative, which the reading methods test for, and error_ holds the
    // reason.
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        return;
    }
    struct stat status {};
    if (::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        size_ = static_cast<std::uint64_t>(status.st_size);
}

InputFile::~InputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// Bytes read at `offset`, fewer than `count` only at the end of the file or on an error, whose errno is
// left in `error` (0 otherwise).
std::size_t read_fully_at(int fd, std::uint64_t offset, void *data, std::size_t count, int &error) {
    error = 0;
    std::size_t done = 0;
    // pread may return less than requested before the end, so it is repeated until count is
    // reached, it returns 0 or a real error occurs.
    while (done < count) {
        const ssize_t got =
            ::pread(fd, static_cast<unsigned char *>(data) + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

} // namespace

std::size_t InputFile::read_some(std::uint64_t offset, void *data, std::size_t count) {
    int error = 0;
    const std::size_t done = read_fully_at(fd_, offset, data, count, error);
    if (error != 0) {
        failed_ = true;
        error_ = std::strerror(error);
    }
    return done;
}

bool InputFile::refill(std::size_t count) {
    if (fd_ < 0 || count > buffer_size)
        return false;
    if (!buffer_)
        buffer_.reset(new unsigned char[buffer_size]);
    // Moves the unread bytes to the front to free the space behind them; the ranges may overlap,
    // hence memmove. Views handed out by read_line become invalid here.
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (end_ < count) {
        // Up to the whole free space: one read per buffer, not per request.
        const std::size_t got = read_some(offset_, buffer_.get() + end_, buffer_size - end_);
        // Bytes gathered before the end stay in the buffer, and read_line relies on this for a
        // last line without a line feed.
        if (got == 0)
            return false;
        end_ += got;
        offset_ += got;
    }
    return true;
}

std::size_t InputFile::read(void *data, std::size_t count) {
    auto *out = static_cast<unsigned char *>(data);
    const std::size_t buffered = std::min(count, end_ - begin_);
    if (buffered > 0)
        std::memcpy(out, buffer_.get() + begin_, buffered);
    begin_ += buffered;
    std::size_t done = buffered;
    if (done == count || fd_ < 0)
        return done;
    // The buffer has been used up at this point, so offset_ is exactly where the caller's data
    // continues.
    if (count - done >= buffer_size / 2) {
        // Large blocks go straight to the caller.
        const std::size_t got = read_some(offset_, out + done, count - done);
        offset_ += got;
        return done + got;
    }
    fill(count - done);
    const std::size_t rest = std::min(count - done, end_ - begin_);
    if (rest > 0)
        std::memcpy(out + done, buffer_.get() + begin_, rest);
    begin_ += rest;
    return done + rest;
}

bool InputFile::read_rest(std::vector<unsigned char> &bytes) {
    if (fd_ < 0)
        return false;
    const std::size_t old_size = bytes.size();
    bytes.resize(old_size + static_cast<std::size_t>(remaining()));
    // Bytes already in the vector are kept, and the second resize trims the new part to what was
    // actually read.
    bytes.resize(old_size + read(bytes.data() + old_size, bytes.size() - old_size));
    // A file that grew since it was opened, or one without a size (a pipe), is read to its end.
    unsigned char block[65536];
    std::size_t got = 0;
    while ((got = read(block, sizeof(block))) > 0)
        bytes.insert(bytes.end(), block, block + got);
    return !failed_;
}

bool InputFile::seek(std::uint64_t offset) {
    if (fd_ < 0 || offset > size_)
        return false;
    // Dropping the buffered range makes the next read start at the new offset. skipping_ is
    // cleared because the rest of an overlong line no longer lies ahead.
    begin_ = end_ = 0;
    offset_ = offset;
    skipping_ = false;
    return true;
}

std::size_t InputFile::read_at(std::uint64_t offset, void *data, std::size_t count) const {
    if (fd_ < 0)
        return 0;
    int error = 0;
    // Leaves the buffer, offset_ and the recorded error untouched, so sequential reading is not
    // disturbed.
    return read_fully_at(fd_, offset, data, count, error);
}

bool InputFile::read_line(std::string_view &line) {
    while (true) {
        const char *start = reinterpret_cast<const char *>(buffer_.get()) + begin_;
        const std::size_t held = end_ - begin_;
        const char *newline = held > 0 ? static_cast<const char *>(std::memchr(start, '\n', held)) : nullptr;
        if (newline) {
            const std::size_t length = static_cast<std::size_t>(newline - start);
            line = std::string_view(start, length);
            begin_ += length + 1;
            // This piece is the tail of an overlong line whose beginning was already returned, so
            // it is dropped and the search goes on with the next line.
            if (skipping_) {
                skipping_ = false;
                continue;
            }
            return true;
        }
        if (held == buffer_size) {
            // No line feed in a whole buffer: hand out the buffer, pass over the rest of the line.
            line = std::string_view(start, held);
            begin_ = end_;
            if (skipping_)
                continue;
            skipping_ = true;
            return true;
        }
        // held is below buffer_size here, so asking for one more byte is within refill's limit.
        if (!refill(held + 1)) {
            if (begin_ == end_)
                return false;
            // The pointer is computed anew because refill may have moved the data or allocated the
            // buffer.
            line = std::string_view(reinterpret_cast<const char *>(buffer_.get()) + begin_, end_ - begin_);
            begin_ = end_;
            if (skipping_) {
                skipping_ = false;
                return false;
            }
            return true;
        }
    }
}

} // namespace tq
