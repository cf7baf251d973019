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
    // The same as write() of each value in turn, for the next `count` scalar properties or the next
    // list property (its length, then its entries). In binary files whose declared types are the
    // values' own (int32, float32) and whose byte order is the host's, the bytes are copied as they are.
    bool write_ints(const int *values, std::size_t count);
    bool write_floats(const float *values, std::size_t count);
    bool write_list(const int *values, std::size_t count);
    bool write_list(const float *values, std::size_t count);
    // The next `instances` whole instances of the current element, already laid out as the binary
    // format stores them (the caller's responsibility); written without per-value checks.
    bool write_instances(const char *bytes, std::size_t size, std::uint64_t instances);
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
    // The property the next value belongs to; null when no value is expected.
    const Property *current_property() const;
    template <typename T> bool write_scalars(const T *values, std::size_t count, Type native);
    template <typename T> bool write_list_of(const T *values, std::size_t count, Type native);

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
