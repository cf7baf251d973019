/*
 * Reads and writes point clouds as lines of three numbers. Loading collects the points in double
 * precision, turns them into floats relative to a reference where one is taken, leaves out what is
 * not finite, and only then sizes and fills the cloud. Saving adds the stored translation back and
 * gathers the text in a buffer that is flushed in blocks. Both poll for cancellation, and a
 * cancelled or failed save returns without a successful commit, which is what puts the new file in
 * place.
 */
#include <tavmar/fileio/point_cloud_io_xyz.h>

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <new>
#include <string_view>
#include <vector>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/fileio/translation.h>
#include <tavmar/util/input_file.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/progress.h>
#include <tavmar/util/replacing_file.h>

namespace tq {
namespace io {

namespace {

constexpr std::size_t block_size = std::size_t(1) << 20;
constexpr std::size_t progress_step = 1 << 16;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The first three numbers of the line, whatever the process locale.
bool parse_point(const char *begin, const char *end, Vec3d &point) {
    // Each number must be followed by a blank, except the third, which may run into other text: "1
    // 2 3abc" gives (1, 2, 3), while "1,2,3" fails at the first comma and "1 2" for want of a
    // third number.
    const char *at = begin;
    for (std::size_t i = 0; i < 3; ++i) {
        while (at < end && is_blank(*at))
            ++at;
        at = parse_number_prefix(at, end, point[i]);
        if (!at)
            return false;
        if (i < 2 && at < end && !is_blank(*at))
            return false;
    }
    return true;
}

// 16 significant digits, or the shortest text that reads back to `value` (17 digits) where the 16 digits
// would read back as another float or past FLT_MAX, where the reader drops the point.
char *append_number(char *out, char *out_end, double value) {
    char *const end = std::to_chars(out, out_end, value, std::chars_format::general, 16).ptr;
    double read_back = 0;
    std::from_chars(out, end, read_back);
    // The limit is compared in double because the cast to float can hide the overshoot: FLT_MAX in
    // 16 digits is 3.402823466385289e+38, slightly above the true 3.4028234663852886e+38, yet it
    // rounds back to FLT_MAX as a float.
    const double limit = static_cast<double>(FLT_MAX);
    if (static_cast<float>(read_back) == static_cast<float>(value) &&
        (std::abs(read_back) <= limit) == (std::abs(value) <= limit))
        return end;
    return std::to_chars(out, out_end, value, std::chars_format::general).ptr;
}

} // namespace

bool load_xyz(const std::string &file_name, PointCloud *cloud) {
    InputFile file(file_name);
    if (!file.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    ProgressLogger progress(static_cast<std::size_t>(file.size()), true, false);

    std::vector<Vec3d> points;
    try {
        std::string_view line;
        while (file.read_line(line)) {
            const char *begin = line.data();
            const char *end = begin + line.size();
            if (progress.is_canceled()) {
                LOG(WARNING) << "Loading point cloud file cancelled";
                return false;
            }
            Vec3d point;
            // The test for an empty line comes first so that `*begin` is not read past the end. A
            // "#" after leading blanks is no comment here, but such a line still fails to parse as
            // a number.
            if ((begin == end || *begin != '#') && parse_point(begin, end, point)) {
                points.push_back(point);
                if (points.size() % progress_step == 0)
                    progress.notify(static_cast<std::size_t>(file.position()));
            }
        }
        // The loop also ends on a read error; without this check a file read in part would pass
        // for a complete one.
        if (file.failed()) {
            LOG(ERROR) << "load_xyz: " << file_name << ": read error after " << file.position() << " bytes";
            return false;
        }
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "load_xyz: " << file_name << ": not enough memory for " << points.size() << "+ points";
        return false;
    }
    if (points.empty())
        return false;
    // The cloud is sized with an unsigned int; where that has 32 bits, 4294967296 points would be
    // cast to 0.
    if (points.size() > UINT_MAX) {
        LOG(ERROR) << "load_xyz: " << file_name << ": " << points.size() << " points are more than a cloud holds";
        return false;
    }

    // the points read are released before the cloud is sized
    const std::size_t count = points.size();
    Vec3d reference;
    std::vector<Vec3f> stored;
    internal::Reference taken = internal::Reference::none;
    try {
        taken = internal::translate_double_points(points, stored, reference);
        if (taken == internal::Reference::unusable) {
            internal::log_unusable_reference("load_xyz", file_name, points[0]);
            return false;
        }
        // Swapping with an empty temporary gives the memory back at once, whereas clear() would
        // keep the capacity.
        std::vector<Vec3d>().swap(points);
        const std::size_t left_out = internal::leave_out_non_finite(stored);
        if (left_out > 0)
            internal::log_points_left_out("load_xyz", file_name, left_out);
        if (stored.empty())
            return false;
        // This is the first change to the cloud, so the failures above leave it untouched.
        cloud->resize(static_cast<unsigned int>(stored.size()));
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "load_xyz: " << file_name << ": not enough memory for " << count << " points";
        return false;
    }
    cloud->points().swap(stored);
    // save_xyz needs this record to restore absolute coordinates: with reference 500000, x =
    // 500001.25 is held as 1.25.
    if (taken == internal::Reference::taken)
        internal::record_translation(cloud, reference);
    return cloud->n_vertices() > 0;
}

bool save_xyz(const std::string &file_name, const PointCloud *cloud) {
    ReplacingFile file(file_name, false);
    if (!file.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    ProgressLogger progress(cloud->n_vertices(), true, false);
    Vec3d translation;
    const bool translated = translation_of(*cloud, translation);
    const std::vector<Vec3f> &points = cloud->points();

    std::string buffer;
    // The buffer holds less than block_size before a line of at most 128 characters is added, so
    // it does not have to grow.
    buffer.reserve(block_size + 128);
    // A double with 17 digits takes up to 24 characters, as in -1.2345678901234567e+308, so three
    // of them with separators need 75 at most.
    char line[128];
    std::size_t written = 0;
    for (const PointCloud::Vertex v : cloud->vertices()) {
        if (cloud->is_deleted(v))
            continue;
        if (progress.is_canceled()) {
            LOG(WARNING) << "Saving point cloud file cancelled";
            return false;
        }
        const Vec3f &p = points[static_cast<std::size_t>(v.idx())];
        char *at = line;
        char *const line_end = line + sizeof(line);
        for (std::size_t k = 0; k < 3; ++k) {
            // The sum is taken in double: near 500000 floats are 0.03125 apart, and a float sum
            // would lose the finer part.
            const double value = translated ? static_cast<double>(p[k]) + translation[k] : static_cast<double>(p[k]);
            at = append_number(at, line_end, value);
            *at++ = k < 2 ? ' ' : '\n';
        }
        buffer.append(line, at);
        if (buffer.size() >= block_size) {
            file.stream().write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            buffer.clear();
        }
        if (++written % progress_step == 0)
            progress.notify(written);
    }
    file.stream().write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The block writes are not checked one by one; the result of commit() decides whether the save
    // succeeded.
    if (!file.commit()) {
        LOG(ERROR) << "save_xyz: could not write file: " << file_name;
        return false;
    }
    return true;
}

} // namespace io
} // namespace tq
