/*
 * Loads and saves point clouds in a simple binary layout: a 32-bit point count with three floats
 * per point, then a colour block and a normal block, each led by its own count. Loading gathers
 * everything in local vectors, checks each count against the bytes left, handles the coordinate
 * reference and non-finite points, and only then fills the cloud. Saving writes the blocks in the
 * same order, with a zero count for a missing property. Two points without colours and normals
 * thus take 4 + 24 + 4 + 4 = 36 bytes.
 */
#include <tavmar/fileio/point_cloud_io_bin.h>

#include <cmath>
#include <limits>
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

namespace {

// Reads a count and its block of count x 3 floats into `values`, which is sized to `n` (entries
// beyond the count keep (0, 0, 0)). The count must lie in 0..n.
bool read_block(internal::BinaryInputFile &file, const std::string &file_name, const char *what, std::int32_t n,
                std::vector<Vec3f> &values, std::int32_t &count) {
    if (!file.read_int32(count)) {
        LOG(ERROR) << "load_bin: " << file_name << ": the file ends before the " << what << " count";
        return false;
    }
    if (count < 0 || count > n) {
        LOG(ERROR) << "load_bin: " << file_name << ": " << count << " " << what << "s declared for " << n << " points";
        return false;
    }
    // `values` stays empty here, which is how a missing block differs from one that is partly
    // filled.
    if (count == 0)
        return true;
    // Checked before the allocation, so a wrong count fails without reserving memory for it. The
    // 64-bit product matters: 200000000 entries need 2400000000 bytes, more than an int32 can
    // hold.
    if (static_cast<std::uint64_t>(count) * 12 > file.remaining()) {
        LOG(ERROR) << "load_bin: " << file_name << ": the file ends inside the " << what << " block";
        return false;
    }
    // Sized to the point count and not to `count`, so that index i means the same point in every
    // vector. With 5 points and 3 colours, 9 floats are read and the last two entries keep their
    // initial value.
    values.resize(static_cast<std::size_t>(n));
    file.read_floats(values[0].data(), static_cast<std::size_t>(count) * 3);
    return true;
}

} // namespace

bool load_bin(const std::string &file_name, PointCloud *cloud) {
    internal::BinaryInputFile file(file_name);
    if (!file.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    std::int32_t n = 0;
    if (!file.read_int32(n) || n <= 0) {
        LOG(ERROR) << "No point exists in file: " << file_name;
        return false;
    }
    if (static_cast<std::uint64_t>(n) * 12 > file.remaining()) {
        LOG(ERROR) << "load_bin: " << file_name << ": header declares " << n << " points, the file holds "
                   << file.remaining() << " bytes after it";
        return false;
    }
    std::vector<Vec3f> points, colors, normals;
    std::int32_t color_count = 0, normal_count = 0;
    // The counts come from the file and may ask for more memory than there is; this turns the
    // exception into an ordinary load failure while the cloud is still untouched.
    try {
        points.resize(static_cast<std::size_t>(n));
        file.read_floats(points[0].data(), static_cast<std::size_t>(n) * 3);
        if (!read_block(file, file_name, "color", n, colors, color_count) ||
            !read_block(file, file_name, "normal", n, normals, normal_count))
            return false;
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "load_bin: " << file_name << ": not enough memory for " << n << " points";
        return false;
    }
    // Only the first normal is sampled, and the outcome is just a warning: normals are kept as
    // they were read.
    if (normal_count > 0) {
        const float length = normals[0].length();
        if (std::abs(1.0f - length) > 1e-6f)
            LOG(WARNING) << "Normals not normalized (length of the first normal vector is " << length << ")";
    }

    Vec3d reference;
    const internal::Reference taken = internal::translate_float_points(points, reference);
    // An unusable reference ends the load before the cloud is changed. If one was taken, it is
    // recorded on the cloud at the very end.
    if (taken == internal::Reference::unusable) {
        internal::log_unusable_reference("load_bin", file_name, Vec3d(points[0]));
        return false;
    }
    // All three vectors go in together because a dropped point must lose its colour and normal
    // too, or the remaining entries would no longer line up.
    const std::size_t left_out = internal::leave_out_non_finite(points, colors, normals);
    if (left_out > 0)
        internal::log_points_left_out("load_bin", file_name, left_out);
    if (points.empty())
        return false;
    // Taken after the filtering, so it can be smaller than the declared n.
    const auto kept = static_cast<unsigned int>(points.size());
    try {
        // The cloud must have its final size before the vectors are swapped in, as the swap
        // replaces the property's storage without adjusting its length. Swapping also avoids
        // copying the values.
        cloud->resize(kept);
        if (color_count > 0) {
            auto color = property(*cloud, prop::color, Vec3f(0, 0, 0));
            if (color)
                color.vector().swap(colors);
        }
        if (normal_count > 0) {
            auto normal = property(*cloud, prop::normal, Vec3f(0, 0, 0));
            if (normal)
                normal.vector().swap(normals);
        }
    } catch (const std::bad_alloc &) {
        // Puts the cloud back to zero vertices without the two properties, so the caller does not
        // receive a half-filled one.
        remove_property(*cloud, prop::color);
        remove_property(*cloud, prop::normal);
        cloud->resize(0);
        LOG(ERROR) << "load_bin: " << file_name << ": not enough memory for " << n << " points";
        return false;
    }
    cloud->points().swap(points);
    if (taken == internal::Reference::taken)
        internal::record_translation(cloud, reference);
    return cloud->n_vertices() > 0;
}

bool save_bin(const std::string &file_name, const PointCloud *cloud) {
    // The format stores the count as a signed 32-bit integer, so 2147483647 points is the limit.
    // Checking first keeps the cast below from overflowing, and the output file is not opened in
    // vain.
    if (cloud->n_vertices() > static_cast<unsigned int>(std::numeric_limits<std::int32_t>::max())) {
        LOG(ERROR) << "save_bin: " << file_name << ": " << cloud->n_vertices() << " points do not fit the format";
        return false;
    }
    ReplacingFile file(file_name, true);
    if (!file.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    const auto n = static_cast<std::int32_t>(cloud->n_vertices());
    const auto deleted_property = get_property(*cloud, prop::deleted);
    // Null when the cloud has no such property.
    const std::vector<bool> *deleted = deleted_property ? &deleted_property.vector() : nullptr;
    Vec3d translation;
    const bool translated = translation_of(*cloud, translation);

    std::ostream &out = file.stream();
    internal::write_int32(out, n);
    // The translation is passed for the points only; colours and normals are not positions and get
    // null below.
    internal::write_vec3_block(out, cloud->points(), deleted, translated ? &translation : nullptr);
    // Colours come before normals because load_bin reads the blocks in that order and nothing in
    // the file labels them.
    for (const VertexKey<Vec3f> key : {prop::color, prop::normal}) {
        const auto property = get_property(*cloud, key);
        // The count is written even for a missing property, since the reader expects both counts.
        // A zero tells it that no floats follow.
        internal::write_int32(out, property ? n : 0);
        if (property)
            internal::write_vec3_block(out, property.vector(), deleted, nullptr);
    }
    // The writes above are not checked one by one; the result of commit() decides whether the save
    // succeeded.
    if (!file.commit()) {
        LOG(ERROR) << "save_bin: could not write file: " << file_name;
        return false;
    }
    return true;
}

} // namespace io
} // namespace tq
