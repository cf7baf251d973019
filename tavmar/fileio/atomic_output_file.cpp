/*
 * Output collects in a temporary file, and only a rename gives it the target's name. The
 * constructor creates and opens it, callers write to the stream, and commit() settles the outcome.
 * Failures and uncommitted destruction go through discard(), which needs temp_name_ to know what
 * to remove.
 */
#include <tavmar/fileio/atomic_output_file.h>

#include <cstdio>
#include <locale>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tq {
namespace io {
namespace internal {

AtomicOutputFile::AtomicOutputFile(const std::string &target, bool binary) : target_(target) {
    // mkstemp overwrites the X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> name(target.begin(), target.end());
    const std::string suffix = ".tmp-XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return;
    // mkstemp creates the file private (0600); give it the permissions a plain create would.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, hence the immediate restore.
    umask(mask);
    // A mask of 022 gives 0644.
    fchmod(fd, static_cast<mode_t>(0666 & ~mask));
    ::close(fd);
    temp_name_ = name.data();
    stream_.imbue(std::locale::classic());
    stream_.open(temp_name_,
                 binary ? std::ios::out | std::ios::binary | std::ios::trunc : std::ios::out | std::ios::trunc);
    if (!stream_.is_open())
        discard();
}

AtomicOutputFile::~AtomicOutputFile() {
    if (!committed_)
        discard();
}

void AtomicOutputFile::discard() {
    if (stream_.is_open())
        stream_.close();
    if (!temp_name_.empty())
        std::remove(temp_name_.c_str());
    temp_name_.clear();
}

bool AtomicOutputFile::commit() {
    if (!stream_.is_open() || committed_)
        return false;
    stream_.flush();
    const bool written = stream_.good();
    stream_.close();
    // Closing can still report a write error, so the state is tested again.
    if (!written || stream_.fail() || std::rename(temp_name_.c_str(), target_.c_str()) != 0) {
        discard();
        return false;
    }
    committed_ = true;
    return true;
}

} // namespace internal
} // namespace io
} // namespace tq
