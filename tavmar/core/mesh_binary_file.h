#ifndef TAVMAR_CORE_MESH_BINARY_FILE_H
#define TAVMAR_CORE_MESH_BINARY_FILE_H

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <string>

#include <tavmar/core/export.h>

namespace tq {
namespace internal {

// Writes a binary file under a unique temporary name beside its target; commit() renames it over
// the target only when every write and the close succeeded. An uncommitted file is removed when
// the writer goes, so a failed write (full disk) never replaces a good file.
class TAV_CORE_EXPORT ReplacingFileWriter {
public:
    explicit ReplacingFileWriter(const std::string &target);
    ~ReplacingFileWriter();
    ReplacingFileWriter(const ReplacingFileWriter &) = delete;
    ReplacingFileWriter &operator=(const ReplacingFileWriter &) = delete;

    // False when the temporary file could not be created (missing or read-only folder).
    bool is_open() const { return out_.is_open(); }
    std::ostream &stream() { return out_; }
    bool commit();

private:
    std::string target_;
    std::string temp_name_;
    std::ofstream out_;
    bool committed_ = false;
};

// Bytes from the read position to the end of the stream; -1 when the stream cannot tell.
TAV_CORE_EXPORT std::int64_t remaining_bytes(std::istream &in);

} // namespace internal
} // namespace tq

#endif
