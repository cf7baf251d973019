#ifndef TAVMAR_FILEIO_POLY_MESH_IO_TEXT_H
#define TAVMAR_FILEIO_POLY_MESH_IO_TEXT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include <tavmar/basic/vec.h>
#include <tavmar/util/input_file.h>
#include <tavmar/util/logging.h>

// Shared by the text polyhedral readers and writers: a token and line reader on an input file, locale-independent
// number parsing, and the checks around loading and saving.
namespace tq {

class PolyMesh;

namespace io {
namespace internal {

class TextFileReader {
public:
    explicit TextFileReader(const std::string &file_name) : file_(file_name) {}

    bool is_open() const { return file_.is_open(); }
    // Bytes in the file, from when it was opened.
    std::int64_t size() const { return static_cast<std::int64_t>(file_.size()); }
    // The current read position in bytes.
    std::int64_t position() const { return static_cast<std::int64_t>(file_.position()); }
    // Bytes between the read position and the end.
    std::int64_t remaining() const { return static_cast<std::int64_t>(file_.remaining()); }

    // The next whitespace-separated word of the file, across lines. False at the end of the file and for
    // a word longer than 255 characters.
    bool next_token(std::string &token);
    // The next at most 2047 characters up to and including a line feed (a longer line is continued by
    // the next call). False at the end of the file.
    bool next_line(std::string &line);

private:
    InputFile file_;
};

// Whole-word parsing in the classic notation, whatever the process locale is.
bool parse_int(const std::string &word, int &value);
bool parse_int64(const std::string &word, std::int64_t &value);
bool parse_double(const std::string &word, double &value);
bool parse_float(const std::string &word, float &value);

// The mesh's "translation" model property, or zero without one.
Vec3d stored_translation(const PolyMesh &mesh);

// True when the mesh has vertices, faces and cells.
bool has_cells(const PolyMesh &mesh);

// False, with an error logged, for a null or empty mesh.
bool check_savable(const PolyMesh *mesh);

// Loads with a reader built from (file_name, mesh) that has is_open() and read(). A null mesh, an unopened
// file and running out of memory are logged (the last under `loader`); true when read() succeeds and the mesh
// has cells.
template <typename Reader> bool load_with(const char *loader, const std::string &file_name, PolyMesh *mesh) {
    if (!mesh) {
        LOG(ERROR) << "Null mesh pointer";
        return false;
    }
    Reader reader(file_name, mesh);
    if (!reader.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    try {
        if (!reader.read())
            return false;
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << loader << ": " << file_name << ": not enough memory";
        return false;
    }
    return has_cells(*mesh);
}

} // namespace internal
} // namespace io
} // namespace tq

#endif
