#ifndef TAVMAR_UTIL_REPLACING_FILE_H
#define TAVMAR_UTIL_REPLACING_FILE_H

#include <fstream>
#include <string>

#include <tavmar/util/export.h>

namespace tq {

// Saves over a file the way a user expects: the new content is written beside the target under a unique
// temporary name and put in the target's place only when every write, the flush and the close succeeded,
// so a failed or interrupted save (a full disk) never replaces a good file.
//
//   tq::ReplacingFile file(path, true);          // binary; false: text in the classic "C" locale
//   if (!file.is_open()) { LOG(ERROR) << "Could not open file: " << path << ": " << file.error(); ... }
//   file.stream() << ...;                          // or file.write(bytes, size)
//   if (!file.commit()) { ... file.error() ... }   // the target is untouched
//
// - An existing target that may not be written (no write permission, or no write bit at all) is refused.
// - An existing target keeps its permission bits (and, where allowed, its owner); a new one gets 0666
//   less the process umask, which is never changed.
// - A symbolic link is followed: the file it points to is replaced and the link stays.
// - A target that is a directory or another non-regular file is refused.
// An uncommitted file is removed when the object goes. One object per thread.
class TAV_UTIL_EXPORT ReplacingFile {
public:
    ReplacingFile(const std::string &target, bool binary);
    ~ReplacingFile();

    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    // False when the target is refused or the temporary could not be created; see error().
    bool is_open() const { return stream_.is_open(); }
    std::ostream &stream() { return stream_; }
    // Writes size bytes; false (and commit() will fail) on a write error.
    bool write(const void *data, std::size_t size);

    // Flushes, syncs and closes the temporary and renames it over the target. False on any failure; the
    // temporary is then removed and the target left as it was.
    bool commit();

    // Why the file could not be opened or committed; empty otherwise.
    const std::string &error() const { return error_; }

private:
    void discard();

    std::string target_;
    std::string temporary_;
    std::ofstream stream_;
    std::string error_;
    bool committed_ = false;
};

} // namespace tq

#endif
