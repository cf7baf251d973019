#ifndef TAVMAR_FILEIO_ATOMIC_OUTPUT_FILE_H
#define TAVMAR_FILEIO_ATOMIC_OUTPUT_FILE_H

#include <fstream>
#include <string>

#include <tavmar/fileio/export.h>

namespace tq {
namespace io {
namespace internal {

// An output file written beside its target under a unique temporary name and renamed over the
// target only by a successful commit(), so a failed or interrupted write never replaces a good file.
// The stream uses the classic "C" locale whatever the process locale is. Destroying an uncommitted
// file removes the temporary.
class TAV_FILEIO_EXPORT AtomicOutputFile {
public:
    AtomicOutputFile(const std::string &target, bool binary);
    ~AtomicOutputFile();

    // False when the temporary file could not be created.
    bool is_open() const { return stream_.is_open(); }
    std::ostream &stream() { return stream_; }

    // Flushes and closes the stream, checks every step and renames the temporary over the target.
    // False on any failure (a full disk included); the temporary is then removed and the target
    // left as it was.
    bool commit();

    AtomicOutputFile(const AtomicOutputFile &) = delete;
    AtomicOutputFile &operator=(const AtomicOutputFile &) = delete;

private:
    void discard();

    std::string target_;
    std::string temp_name_;
    std::ofstream stream_;
    bool committed_ = false;
};

} // namespace internal
} // namespace io
} // namespace tq

#endif
