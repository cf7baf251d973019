#include <tavmar/fileio/poly_mesh_io_text.h>

#include <cctype>
#include <charconv>
#include <sstream>

#include <tavmar/core/poly_mesh.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/fileio/translation.h>

namespace tq {
namespace io {
namespace internal {

TextFileReader::TextFileReader(const std::string &file_name) : file_(std::fopen(file_name.c_str(), "r")) {
    if (!file_)
        return;
    if (std::fseek(file_.get(), 0, SEEK_END) == 0) {
        const long end = std::ftell(file_.get());
        size_ = end > 0 ? end : 0;
    }
    std::rewind(file_.get());
}

std::int64_t TextFileReader::position() const {
    const long position = std::ftell(file_.get());
    return position > 0 ? position : 0;
}

bool TextFileReader::next_token(std::string &token) {
    token.clear();
    int c = std::fgetc(file_.get());
    while (c != EOF && std::isspace(c))
        c = std::fgetc(file_.get());
    while (c != EOF && !std::isspace(c)) {
        if (token.size() == 255)
            return false;
        token.push_back(static_cast<char>(c));
        c = std::fgetc(file_.get());
    }
    // The separator after the word stays unread, like a scanf conversion leaves it.
    if (c != EOF)
        std::ungetc(c, file_.get());
    return !token.empty();
}

bool TextFileReader::next_line(std::string &line) {
    char buffer[2048];
    if (!std::fgets(buffer, sizeof(buffer), file_.get()))
        return false;
    line = buffer;
    return true;
}

namespace {

template <typename T> bool parse_whole(const std::string &word, T &value) {
    const char *begin = word.data();
    const char *end = begin + word.size();
    if (begin != end && *begin == '+')
        ++begin; // from_chars takes no plus sign; scanf does
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end && begin != end;
}

} // namespace

bool parse_int(const std::string &word, int &value) {
    return parse_whole(word, value);
}
bool parse_int64(const std::string &word, std::int64_t &value) {
    return parse_whole(word, value);
}
bool parse_double(const std::string &word, double &value) {
    return parse_whole(word, value);
}
bool parse_float(const std::string &word, float &value) {
    return parse_whole(word, value);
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
        return Vec3f(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
    if (!has_offset_) {
        offset_ = p;
        has_offset_ = true;
        Translator::instance()->reference_point = p;
    }
    return Vec3f(static_cast<float>(p.x - offset_.x), static_cast<float>(p.y - offset_.y),
                 static_cast<float>(p.z - offset_.z));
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
