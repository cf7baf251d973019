#ifndef TAVMAR_FILEIO_POLY_MESH_IO_TEXT_H
#define TAVMAR_FILEIO_POLY_MESH_IO_TEXT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include <tavmar/basic/vec.h>
#include <tavmar/fileio/translator.h>
#include <tavmar/util/input_file.h>
#include <tavmar/util/logging.h>

// Shared by the text polyhedral readers and writers: a token and line reader on an input file, locale-independent
// number parsing, the coordinate translator's offset for one file, and the checks around loading and saving.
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

// The offset that the coordinate translator's mode prescribes for one file's vertices. FIRST_VERTEX
// takes the first point given to `store` (and makes it the translator's reference point); every later
// point of the file uses that same offset. REFERENCE_POINT uses the translator's reference point.
class VertexTranslation {
public:
    VertexTranslation();

    // Off: points are stored as read and no "translation" is recorded.
    bool active() const { return mode_ != Translator::OFF; }
    // False when p would become the offset (the first point in FIRST_VERTEX mode) but is not finite or
    // beyond float range; the reader then fails without storing it.
    bool usable(const Vec3d &p) const;
    // The stored position: p less the offset, the difference taken in double and rounded to float;
    // NaN coordinates when p, or p less the offset, is not finite or beyond float range.
    Vec3f store(const Vec3d &p);
    const Vec3d &offset() const { return offset_; }
    // Stores the offset as the mesh's "translation" model property and logs message().
    void record(PolyMesh *mesh) const;
    // "Model translated w.r.t. the first vertex (...)" or "... last known reference point (...)".
    std::string message() const;

private:
    Translator::Mode mode_;
    Vec3d offset_;
    bool has_offset_;
};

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
