#include <tavmar/fileio/poly_mesh_io_text.h>

#include <cctype>
#include <sstream>

#include <tavmar/core/poly_mesh.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/fileio/translation.h>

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

VertexTranslation::VertexTranslation()
    : mode_(Translator::instance()->mode), offset_(0, 0, 0), has_offset_(mode_ == Translator::REFERENCE_POINT) {
    if (mode_ == Translator::REFERENCE_POINT)
        offset_ = Translator::instance()->reference_point;
}

bool VertexTranslation::usable(const Vec3d &p) const {
    return mode_ != Translator::FIRST_VERTEX || has_offset_ || usable_reference(p);
}

Vec3f VertexTranslation::store(const Vec3d &p) {
    if (mode_ == Translator::OFF)
        return store_point(p, Vec3d(0, 0, 0));
    if (!has_offset_) {
        offset_ = p;
        has_offset_ = true;
        Translator::instance()->reference_point = p;
    }
    return store_point(p, offset_);
}

std::string VertexTranslation::message() const {
    std::ostringstream out;
    out << (mode_ == Translator::FIRST_VERTEX ? "Model translated w.r.t. the first vertex ("
                                              : "Model translated w.r.t. last known reference point (")
        << offset_ << "), stored as ModelProperty<Vec3d>(\"translation\")";
    return out.str();
}

void VertexTranslation::record(PolyMesh *mesh) const {
    set_translation(*mesh, offset_);
    LOG(INFO) << message();
}

Vec3d stored_translation(const PolyMesh &mesh) {
    Vec3d offset;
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
