#ifndef TAVMAR_FILEIO_PLY_PLY_INPUT_H
#define TAVMAR_FILEIO_PLY_PLY_INPUT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tavmar/fileio/ply/ply_types.h>
#include <tavmar/util/input_file.h>

namespace tq {
namespace io {
namespace ply {

// Reads a PLY file (ascii, binary little or big endian): the header, then every value in file order,
// handed to the callback registered for its property. Safe on outside input: the header's element
// counts are checked against the bytes after the header before anything is read, every list length
// against the bytes left, and a truncated file or a bad token makes read() fail. Messages go to
// error(); nothing is logged here. One thread at a time.
class Input {
public:
    struct Argument {
        std::uint64_t instance; // index of the instance within its element
        std::uint64_t length;   // entries of the list; 1 for a scalar property
        std::uint64_t index;    // position in the list; 0 for a scalar property
        double value;
        void *user_data;
    };
    // Returning false stops the read, which then fails.
    using Callback = bool (*)(const Argument &argument);

    Input();
    ~Input();

    bool open(const std::string &file_name);
    bool read_header();
    const Header &header() const { return header_; }

    // element and property are indices into header().elements and its properties.
    bool set_callback(std::size_t element, std::size_t property, Callback callback, void *user_data);

    // Reads all data; callbacks run on the calling thread. Data after the last element is ignored.
    bool read();
    void close();

    const std::string &error() const { return error_; }

    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;

private:
    struct Slot {
        Callback callback = nullptr;
        void *user_data = nullptr;
    };

    bool read_line(std::string &line);
    bool parse_header_line(const std::string &line, bool &done);
    bool check_data_size();

    bool read_binary_element(std::size_t element_index);
    bool read_ascii_element(std::size_t element_index);
    bool next_token(const char *&begin, const char *&end);
    bool parse_ascii(const char *begin, const char *end, Type type, double &value);
    bool fail(const std::string &message);
    bool fail_value(std::size_t element_index, std::size_t property_index, std::uint64_t instance,
                    const std::string &what);

    std::optional<InputFile> file_;
    bool header_read_ = false;
    Header header_;
    std::vector<std::vector<Slot>> slots_;
    std::string error_;
    char token_[128];
};

} // namespace ply
} // namespace io
} // namespace tq

#endif
