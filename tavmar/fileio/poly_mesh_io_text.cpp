/*
 * Splits a file into words or lines one character at a time, and holds mesh checks shared by
 * loading and saving. next_token and next_line move the same file position, so each call starts
 * where the last one stopped.
 */
#include <tavmar/fileio/poly_mesh_io_text.h>

#include <cctype>

#include <tavmar/core/poly_mesh.h>
#include <tavmar/core/standard_properties.h>

namespace tq {
namespace io {
namespace internal {

bool TextFileReader::next_token(std::string &token) {
    token.clear();
    int c = file_.peek();
    while (c != -1 && std::isspace(c)) {
        file_.consume(1);
        c = file_.peek();
    }
    while (c != -1 && !std::isspace(c)) {
        // Tested before the character is consumed: at a 256th character the call returns false,
        // token holds the first 255 and the rest of the word stays unread.
        if (token.size() == 255)
            return false;
        token.push_back(static_cast<char>(c));
        file_.consume(1);
        c = file_.peek();
    }
    // The separator after the word stays unread, like a scanf conversion leaves it.
    return !token.empty();
}

bool TextFileReader::next_line(std::string &line) {
    line.clear();
    int c = 0;
    // The length is tested before get(), so no character is lost at the limit: 3000 characters and
    // a line feed come back as 2047 and then 954.
    while (line.size() < 2047 && (c = file_.get()) != -1) {
        line.push_back(static_cast<char>(c));
        if (c == '\n')
            break;
    }
    return !line.empty();
}

bool parse_int(const std::string &word, int &value) {
    return parse_number(word, value);
}
bool parse_int64(const std::string &word, std::int64_t &value) {
    return parse_number(word, value);
}
bool parse_double(const std::string &word, double &value) {
    return parse_number(word, value);
}
bool parse_float(const std::string &word, float &value) {
    return parse_number(word, value);
}

Vec3d stored_translation(const PolyMesh &mesh) {
    Vec3d offset;
    // The result can be ignored, as offset stays zero without the property.
    translation_of(mesh, offset);
    return offset;
}

bool has_cells(const PolyMesh &mesh) {
    return mesh.n_vertices() > 0 && mesh.n_faces() > 0 && mesh.n_cells() > 0;
}

bool check_savable(const PolyMesh *mesh) {
    if (!mesh) {
        LOG(ERROR) << "Null mesh pointer";
        return false;
    }
    if (!has_cells(*mesh)) {
        LOG(ERROR) << "Polyhedral mesh is empty";
        return false;
    }
    return true;
}

} // namespace internal
} // namespace io
} // namespace tq
