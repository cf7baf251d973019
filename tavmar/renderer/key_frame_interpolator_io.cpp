// The camera-path text file: a count line, then per key frame its index, position, orientation, time and, for a
// key frame that keeps an orthographic zoom, its half size and zoom advance. Files without time lines still read
// (the times are then 0, 1, 2, ...), and files without zoom lines give key frames without zooms.

#include <tavmar/renderer/key_frame_interpolator.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <locale>

#include <tavmar/util/logging.h>
#include <tavmar/util/replacing_file.h>

namespace tq {

namespace {

// Larger coordinates overflow the path's chord lengths and spline terms in single precision.
constexpr float kMaxCoordinate = 1e18f;

bool finite_position(const Vec3f &p) {
    for (std::size_t i = 0; i < 3; ++i)
        if (!std::isfinite(p[i]) || std::abs(p[i]) > kMaxCoordinate)
            return false;
    return true;
}

// Finite components whose squared length neither overflows nor vanishes.
bool usable_orientation(const Quatf &q) {
    const float length2 = q.length2();
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
           std::isfinite(length2) && length2 > 0.0f;
}

// Reads label when it comes next; otherwise leaves the stream where it was.
bool read_label(std::istream &in, const char *label) {
    in >> std::ws;
    if (in.eof())
        return false;
    const std::streampos start = in.tellg();
    std::string word;
    in >> word;
    if (word == label)
        return true;
    in.seekg(start);
    return false;
}

// Reads "time:" and a value when they come next; otherwise leaves the stream where it was.
bool read_optional_time(std::istream &in, float &time) {
    return read_label(in, "time:") && static_cast<bool>(in >> time);
}

} // namespace

bool KeyFrameInterpolator::save_keyframes(const std::string &file_name) const {
    ReplacingFile file(file_name, false);
    if (!file.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    std::ostream &out = file.stream();
    out.precision(std::numeric_limits<float>::max_digits10);
    out << "\tnum_key_frames: " << keyframes_.size() << "\n";
    for (std::size_t k = 0; k < keyframes_.size(); ++k) {
        const Keyframe &kf = keyframes_[k];
        out << "\tframe: " << k << "\n";
        out << "\t\tposition: " << kf.position() << "\n";
        out << "\t\torientation: " << kf.orientation() << "\n";
        out << "\t\ttime: " << kf.time() << "\n";
        if (kf.has_ortho_zoom())
            out << "\t\tortho_zoom: " << kf.ortho_half_size() << " " << kf.ortho_advance() << "\n";
    }
    if (!file.commit()) {
        LOG(ERROR) << "Could not write file: " << file_name;
        return false;
    }
    return !keyframes_.empty();
}

bool KeyFrameInterpolator::read_keyframes(const std::string &file_name) {
    std::ifstream in(file_name);
    if (!in.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    in.imbue(std::locale::classic());
    delete_path();

    std::string word;
    long long count = 0;
    if (!(in >> word >> count) || count < 0) {
        LOG(ERROR) << "read_keyframes: " << file_name << ": no key-frame count";
        return false;
    }
    for (long long k = 0; k < count; ++k) {
        int index = 0;
        Vec3f position;
        Quatf orientation;
        std::string w1, w2, w3;
        if (!(in >> w1 >> index >> w2 >> position >> w3 >> orientation) || !finite_position(position) ||
            !usable_orientation(orientation)) {
            LOG(ERROR) << "read_keyframes: " << file_name << ": key frame " << k << " of " << count
                       << " is missing or malformed";
            return false;
        }
        if (std::abs(orientation.length() - 1.0f) > 1e-5f) // written ones are unit and read back unchanged
            orientation.normalize();
        float time = 0.0f;
        if (!read_optional_time(in, time)) {
            if (in.fail()) {
                LOG(ERROR) << "read_keyframes: " << file_name << ": key frame " << k << " has a malformed time";
                return false;
            }
            time = keyframes_.empty() ? 0.0f : keyframes_.back().time() + 1.0f;
        }
        Keyframe key(position, orientation, time);
        if (read_label(in, "ortho_zoom:")) {
            float half_size = 0.0f, advance = 0.0f;
            if (!(in >> half_size >> advance) || !key.set_ortho_zoom(half_size, advance)) {
                LOG(ERROR) << "read_keyframes: " << file_name << ": key frame " << k
                           << " has a malformed orthographic zoom";
                return false;
            }
        }
        append_keyframe(key);
    }
    return !keyframes_.empty();
}

} // namespace tq
