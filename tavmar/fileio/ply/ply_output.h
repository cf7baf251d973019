#ifndef TAVMAR_FILEIO_PLY_PLY_OUTPUT_H
#define TAVMAR_FILEIO_PLY_PLY_OUTPUT_H

#include <cstdint>
#include <memory>
#include <string>

#include <tavmar/fileio/ply/ply_types.h>

namespace tq {

class ReplacingFile;

namespace io {

namespace ply {

// Writes a PLY file: declare comments, elements and properties, write the header, then every value
// in declaration order (a list's length before its entries). The file is written beside the target
// and replaces it only when close() succeeds. Values that do not fit their declared type fail the
// write (a list length above its count type included); values are never silently wrapped. ASCII
// numbers are written locale-independently in their shortest form that reads back to the same value
// of the declared type. Messages go to error(); nothing is logged here.
class Output {
public:
    Output();
    ~Output();

    bool create(const std::string &file_name, Format format);
    bool add_comment(const std::string &comment);
    bool add_element(const std::string &name, std::uint64_t count);
    bool add_property(const std::string &name, Type type);
    bool add_list_property(const std::string &name, Type count_type, Type value_type);
    bool write_header();
    bool write(double value);
    // False when values are missing, a write failed or the file could not be put in place.
    bool close();

    const std::string &error() const { return error_; }

    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

private:
    bool fail(const std::string &message);
    bool check_name(const std::string &name);
    bool encode(double value, Type type);
    void next_property();
    void skip_empty_elements();
    bool flush_buffer();

    std::unique_ptr<ReplacingFile> file_;
    Header header_;
    bool header_written_ = false;
    bool failed_ = false;
    std::string buffer_;
    std::size_t element_ = 0;
    std::uint64_t instance_ = 0;
    std::size_t property_ = 0;
    bool expect_length_ = true; // the next value of a list property is its length
    std::uint64_t list_left_ = 0;
    bool first_in_line_ = true;
    std::string error_;
};

} // namespace ply
} // namespace io
} // namespace tq

#endif
