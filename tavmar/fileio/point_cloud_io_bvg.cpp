/*
 * Stores point clouds with their vertex groups as one binary stream: the points, an optional
 * colour and normal block, then the group records. load_bvg decodes front to back into local
 * containers and hands them to install only after the last group, so an earlier failure never
 * reaches the cloud. Reader and writer share one field order, so a change in read_binary_group
 * needs its twin in write_binary_group. Counts are checked against the bytes left before memory is
 * sized from them.
 */
#include <climits>
#include <limits>
#include <new>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/fileio/binary_io.h>
#include <tavmar/fileio/point_cloud_io_vg.h>
#include <tavmar/fileio/translation.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/replacing_file.h>

namespace tq {
namespace io {

namespace {

// A binary group record holds at least type, parameter count, label length, colour and point count.
constexpr std::uint64_t min_group_bytes = 28;

// A count of `size`-byte entries that must be 0 or more and fit in the rest of the file.
bool read_count(internal::BinaryInputFile &in, std::int32_t &count, std::uint64_t size) {
    // Dividing the remaining bytes avoids an overflowing product, and the bound keeps a damaged
    // count from sizing a huge buffer. With 100 bytes left and 28-byte entries, 100 / 28 gives 3,
    // so a count of 4 fails.
    return in.read_int32(count) && count >= 0 && static_cast<std::uint64_t>(count) <= in.remaining() / size;
}

// Reads an optional block: `count` (which must be 0 or n; other positive counts mean none follows).
bool read_optional_block(internal::BinaryInputFile &in, std::int32_t n, std::vector<Vec3f> &values) {
    std::int32_t count = 0;
    if (!in.read_int32(count) || count < 0)
        return false;
    // A count of 0 is success with `values` left empty, since load_bvg only passes n above 0. That
    // also guarantees that values[0] exists below.
    if (count != n)
        return true;
    if (static_cast<std::uint64_t>(count) > in.remaining() / 12)
        return false;
    values.resize(static_cast<std::size_t>(count));
    return in.read_floats(values[0].data(), values.size() * 3);
}

} // namespace

// Reads one record up to its point indices; the child count after a top-level group is left to the
// caller. On false the group may be partly filled, as type and parameters are stored before the
// label is read, so callers must drop it.
bool PointCloudIO_vg::read_binary_group(internal::BinaryInputFile &in, VertexGroup &group) {
    group.indices.clear();
    std::int32_t type = -1;
    std::int32_t parameter_count = 0;
    if (!in.read_int32(type) || !read_count(in, parameter_count, 4))
        return false;
    if (parameter_count != num_group_parameters(type))
        LOG(ERROR) << "sizes don't match";
    std::vector<float> parameters(static_cast<std::size_t>(parameter_count));
    if (!in.read_floats(parameters.data(), parameters.size()))
        return false;
    group.primitive_type = type;
    assign_group_parameters(group, parameters);

    std::int32_t label_length = 0;
    if (!read_count(in, label_length, 1))
        return false;
    std::string label(static_cast<std::size_t>(label_length), '\0');
    if (in.read_bytes(&label[0], label.size()) != label.size())
        return false;
    Vec3f color;
    std::int32_t point_count = 0;
    if (!in.read_floats(color.data(), 3) || !read_count(in, point_count, 4))
        return false;
    group.indices.resize(static_cast<std::size_t>(point_count));
    if (!in.read_ints(group.indices.data(), group.indices.size()))
        return false;
    group.label = label;
    group.color = color;
    return true;
}

// Each length goes out before its data, because read_binary_group sizes its buffers from it. Child
// groups are left to save_bvg.
void PointCloudIO_vg::write_binary_group(std::ostream &out, const VertexGroup &group) {
    const std::vector<float> parameters = get_group_parameters(group);
    internal::write_int32(out, group.primitive_type);
    internal::write_int32(out, static_cast<std::int32_t>(parameters.size()));
    internal::write_floats(out, parameters.data(), parameters.size());
    internal::write_int32(out, static_cast<std::int32_t>(group.label.size()));
    out.write(group.label.data(), static_cast<std::streamsize>(group.label.size()));
    internal::write_floats(out, group.color.data(), 3);
    internal::write_int32(out, static_cast<std::int32_t>(group.indices.size()));
    internal::write_ints(out, group.indices.data(), group.indices.size());
}

bool PointCloudIO_vg::load_bvg(const std::string &file_name, PointCloud *cloud) {
    internal::BinaryInputFile in(file_name);
    if (!in.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    std::int32_t n = 0;
    if (!in.read_int32(n) || n <= 0) {
        LOG(ERROR) << "No point exists in file'" << file_name << "'";
        return false;
    }
    // Checked before the resize below: each point takes 12 bytes, so 1000 points need 12000 bytes
    // after the count.
    if (static_cast<std::uint64_t>(n) > in.remaining() / 12) {
        LOG(ERROR) << "load_bvg: " << file_name << ": " << n << " points declared, the file holds " << in.size()
                   << " bytes";
        return false;
    }
    std::vector<Vec3f> points, colors, normals;
    GroupProperties groups;
    Vec3d reference;
    bool translated = false;
    try {
        points.resize(static_cast<std::size_t>(n));
        in.read_floats(points[0].data(), points.size() * 3);
        const internal::Reference taken = internal::translate_float_points(points, reference);
        if (taken == internal::Reference::unusable) {
            internal::log_unusable_reference("load_bvg", file_name, Vec3d(points[0]));
            return false;
        }
        translated = taken == internal::Reference::taken;
        // The short circuit keeps file order: the normal count is read only after the colour block
        // was consumed.
        if (!read_optional_block(in, n, colors) || !read_optional_block(in, n, normals)) {
            LOG(ERROR) << "load_bvg: " << file_name << ": bad or truncated colour or normal block";
            return false;
        }
        std::int32_t group_count = 0;
        // The smallest record is four int32 values and three colour floats, 16 + 12 = 28 bytes, so
        // 280 bytes left admit at most 10 groups. This is only an upper bound; the reads in the
        // loop still catch a short file.
        if (!read_count(in, group_count, min_group_bytes)) {
            LOG(ERROR) << "load_bvg: " << file_name << ": bad or missing vertex group count";
            return false;
        }
        for (std::int32_t i = 0; i < group_count; ++i) {
            VertexGroup group;
            std::int32_t child_count = 0;
            if (!read_binary_group(in, group) || !read_count(in, child_count, min_group_bytes)) {
                LOG(ERROR) << "load_bvg: " << file_name << ": vertex group " << i << " is truncated or malformed";
                return false;
            }
            // The record stores no index, so the position among the top-level groups supplies it.
            group.primitive_index = i;
            if (!apply_group(group, points.size(), groups, file_name))
                return false;
            // Child records have to be parsed in full to find where the next group starts, as
            // their length depends on their own counts. Their content does not go into `groups`.
            for (std::int32_t j = 0; j < child_count; ++j) {
                VertexGroup child;
                if (!read_binary_group(in, child)) {
                    LOG(ERROR) << "load_bvg: " << file_name << ": a child of vertex group " << i
                               << " is truncated or malformed";
                    return false;
                }
            }
        }
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "load_bvg: " << file_name << ": not enough memory for " << n << " points";
        return false;
    }
    return install(cloud, points, colors, normals, groups, translated, reference, "load_bvg", file_name);
}

bool PointCloudIO_vg::save_bvg(const std::string &file_name, const PointCloud *cloud) {
    // The format's count is a signed 32-bit integer, so 2147483647 points are the most it can
    // state.
    if (cloud->vertices_size() > static_cast<unsigned int>(std::numeric_limits<std::int32_t>::max())) {
        LOG(ERROR) << "save_bvg: " << file_name << ": " << cloud->vertices_size() << " points do not fit the format";
        return false;
    }
    ReplacingFile file(file_name, true);
    if (!file.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    std::ostream &out = file.stream();
    const auto n = static_cast<std::int32_t>(cloud->vertices_size());
    Vec3d translation;
    const bool translated = translation_of(*cloud, translation);
    internal::write_int32(out, n);
    internal::write_vec3_block(out, cloud->points(), nullptr, translated ? &translation : nullptr);
    // Colour then normals, the order load_bvg reads. A missing property still needs its count of
    // 0: a cloud of 5 points with normals only gives 0, then 5 and 60 bytes.
    for (const VertexKey<Vec3f> key : {prop::color, prop::normal}) {
        const auto property = get_property(*cloud, key);
        internal::write_int32(out, property ? n : 0);
        if (property)
            internal::write_vec3_block(out, property.vector(), nullptr, nullptr);
    }
    std::vector<VertexGroup> groups;
    collect_groups(cloud, groups);
    internal::write_int32(out, static_cast<std::int32_t>(groups.size()));
    for (const VertexGroup &group : groups) {
        write_binary_group(out, group);
        // Written even when 0, since load_bvg reads a child count after each top-level group;
        // child records carry none.
        internal::write_int32(out, static_cast<std::int32_t>(group.children.size()));
        for (const VertexGroup &child : group.children)
            write_binary_group(out, child);
    }
    // The writes above are not checked one by one; commit() gives the outcome for the whole file.
    if (!file.commit()) {
        LOG(ERROR) << "save_bvg: could not write file: " << file_name;
        return false;
    }
    return true;
}

} // namespace io
} // namespace tq
