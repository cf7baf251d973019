/*
 * Moves bare point arrays between a cloud and a headerless binary file. Loading takes the whole
 * file in one read, converts byte order, applies the translation, drops non-finite points and only
 * then sizes the cloud and swaps the array in. These steps depend on their order, as each works on
 * the result of the one before.
 */
#include <tavmar/fileio/point_cloud_io_bxyz.h>

#include <climits>
#include <new>
#include <vector>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/fileio/binary_io.h>
#include <tavmar/fileio/translation.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/replacing_file.h>

namespace tq {
namespace io {

bool load_bxyz(const std::string &file_name, PointCloud *cloud) {
    internal::BinaryInputFile file(file_name);
    if (!file.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    // Integer division drops a partial point: 30 bytes give 2 points and 6 unread bytes.
    const std::uint64_t count = file.size() / 12;
    if (count == 0)
        return false;
    // The cloud's resize takes an unsigned int, so a larger count would be cut off by the cast.
    if (count > UINT_MAX) {
        LOG(ERROR) << "load_bxyz: " << file_name << ": " << count << " points are more than a cloud holds";
        return false;
    }
    std::vector<Vec3f> points;
    try {
        points.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "load_bxyz: " << file_name << ": not enough memory for " << count << " points";
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * 12;
    const std::size_t got = file.read_bytes(points.data(), bytes);
    if (got != bytes) {
        LOG(ERROR) << got << " bytes of the block could not be read";
        return false;
    }
    // Three 4-byte words per point; this must come before any arithmetic on the coordinates.
    internal::words_to_host(points.data(), points.size() * 3);

    Vec3d reference;
    const internal::Reference taken = internal::translate_float_points(points, reference);
    if (taken == internal::Reference::unusable) {
        internal::log_unusable_reference("load_bxyz", file_name, Vec3d(points[0]));
        return false;
    }
    // Can empty the vector, hence the second check for no points. It follows the error path above,
    // which still needs points[0].
    const std::size_t left_out = internal::leave_out_non_finite(points);
    if (left_out > 0)
        internal::log_points_left_out("load_bxyz", file_name, left_out);
    if (points.empty())
        return false;
    try {
        cloud->resize(static_cast<unsigned int>(points.size()));
    } catch (const std::bad_alloc &) {
        // A failed resize may have grown some of the cloud's arrays, so they are set back to 0
        // entries.
        cloud->resize(0);
        LOG(ERROR) << "load_bxyz: " << file_name << ": not enough memory for " << count << " points";
        return false;
    }
    // Both arrays have the same length here, because the cloud was sized from points.size() and
    // not from `count`.
    cloud->points().swap(points);
    if (taken == internal::Reference::taken)
        internal::record_translation(cloud, reference);
    return cloud->n_vertices() > 0;
}

bool save_bxyz(const std::string &file_name, const PointCloud *cloud) {
    ReplacingFile file(file_name, true);
    if (!file.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    Vec3d translation;
    const bool translated = translation_of(*cloud, translation);
    const auto deleted = get_property(*cloud, prop::deleted);
    internal::write_vec3_block(file.stream(), cloud->points(), deleted ? &deleted.vector() : nullptr,
                               translated ? &translation : nullptr);
    if (!file.commit()) {
        LOG(ERROR) << "save_bxyz: could not write file: " << file_name;
        return false;
    }
    return true;
}

} // namespace io
} // namespace tq
