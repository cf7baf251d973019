/*
 * Converts between a cloud's per-point group properties and the list of vertex groups that a file
 * stores. For saving, collect_groups gathers the points that share a type and an index into one
 * group. For loading, apply_group marks the points of one group per call in a GroupProperties, and
 * install then moves those marks, with positions, colours and normals, into the cloud. The arrays
 * given to install are parallel: entry i of each non-empty one belongs to point i.
 */
#include <tavmar/fileio/point_cloud_io_vg.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <new>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/fileio/translation.h>
#include <tavmar/util/logging.h>

namespace tq {
namespace io {

namespace {

// Null stands for both a plane (0) and an unknown type, so num_group_parameters tests for 0 before
// it takes null to mean unknown.
const char *primitive_name(int type) {
    switch (type) {
    case 1:
        return "SPHERE";
    case 2:
        return "CYLINDER";
    case 3:
        return "CONE";
    case 4:
        return "TORUS";
    case 5:
        return "GENERAL";
    default:
        return nullptr;
    }
}

// A draw of rand() mapped into [0.3, 1].
float random_channel() {
    return static_cast<float>(std::rand() / static_cast<double>(RAND_MAX) * (1.0 - 0.3) + 0.3);
}

} // namespace

int PointCloudIO_vg::num_group_parameters(int type) {
    if (type == 0)
        return 4;
    if (const char *name = primitive_name(type))
        LOG(WARNING) << "Not implemented for " << name;
    else
        LOG(ERROR) << "Should not reach hear: unknown primitive type";
    return 0;
}

std::vector<float> PointCloudIO_vg::get_group_parameters(const VertexGroup &group) {
    const std::vector<float> parameters(static_cast<std::size_t>(num_group_parameters(group.primitive_type)), 0.0f);
    if (const char *name = primitive_name(group.primitive_type))
        LOG(WARNING) << "Not implemented for " << name;
    return parameters;
}

void PointCloudIO_vg::assign_group_parameters(VertexGroup &group, std::vector<float> & /*parameters*/) {
    num_group_parameters(group.primitive_type);
    if (const char *name = primitive_name(group.primitive_type))
        LOG(WARNING) << "Not implemented for " << name;
}

void PointCloudIO_vg::collect_groups(const PointCloud *cloud, std::vector<VertexGroup> &groups) {
    groups.clear();
    const auto types = get_property(*cloud, prop::primitive_type);
    const auto indices = get_property(*cloud, prop::primitive_index);
    // Groups are keyed by both values, so a cloud with just one of the properties yields no
    // groups.
    if (!types || !indices)
        return;
    // Ordered by key, so the output does not depend on hashing.
    std::map<std::pair<int, int>, VertexGroup> keyed;
    for (const PointCloud::Vertex v : cloud->vertices()) {
        if (cloud->is_deleted(v) || indices[v] < 0)
            continue;
        // The first point of a key creates its group. The map orders by type and then index, so
        // key (0, 2) comes before (1, 0).
        VertexGroup &group = keyed[{types[v], indices[v]}];
        group.primitive_type = types[v];
        group.indices.push_back(v.idx());
    }
    for (auto &entry : keyed) {
        VertexGroup &group = entry.second;
        group.label = "group_" + std::to_string(groups.size());
        // Separate statements fix which draw goes to which channel; as constructor arguments, the
        // order of the three calls would be unspecified.
        const float blue = random_channel();
        const float green = random_channel();
        const float red = random_channel();
        group.color = Vec3f(red, green, blue);
        groups.push_back(std::move(group));
    }
    // The sort must be stable to keep key order among equal sizes: sizes 5, 9, 5 for keys (0, 0),
    // (0, 1), (1, 0) come out as (0, 1), (0, 0), (1, 0).
    std::stable_sort(groups.begin(), groups.end(),
                     [](const VertexGroup &a, const VertexGroup &b) { return a.size() > b.size(); });
}

bool PointCloudIO_vg::apply_group(const VertexGroup &group, std::size_t point_count, GroupProperties &properties,
                                  const std::string &file_name) {
    if (group.indices.empty())
        return true;
    for (const int index : group.indices) {
        // All indices are checked before one is marked, so a refused group leaves `properties` as
        // it was. With 10 points, 9 passes and 10 is refused.
        if (index < 0 || static_cast<std::size_t>(index) >= point_count) {
            LOG(ERROR) << file_name << ": vertex group " << group.primitive_index << " lists point " << index
                       << ", the file has " << point_count << " points";
            return false;
        }
    }
    // The arrays are sized at the first non-empty group. If there is none they stay empty, and
    // install then adds no group properties.
    if (properties.types.empty()) {
        properties.types.assign(point_count, -1);
        properties.indices.assign(point_count, -1);
    }
    // A point listed by several groups keeps the marks of the group applied last.
    for (const int index : group.indices) {
        properties.types[static_cast<std::size_t>(index)] = group.primitive_type;
        properties.indices[static_cast<std::size_t>(index)] = group.primitive_index;
    }
    return true;
}

bool PointCloudIO_vg::install(PointCloud *cloud, std::vector<Vec3f> &points, std::vector<Vec3f> &colors,
                              std::vector<Vec3f> &normals, GroupProperties &groups, bool translated,
                              const Vec3d &reference, const char *reader, const std::string &file_name) {
    // All arrays go through one call so that they stay parallel; it has to come before the resize,
    // which takes its count from `points`.
    const std::size_t left_out = internal::leave_out_non_finite(points, colors, normals, groups.types, groups.indices);
    if (left_out > 0)
        internal::log_points_left_out(reader, file_name, left_out);
    if (points.empty())
        return false;
    try {
        cloud->resize(static_cast<unsigned int>(points.size()));
        const std::pair<VertexKey<Vec3f>, std::vector<Vec3f> *> vectors[] = {{prop::color, &colors},
                                                                              {prop::normal, &normals}};
        for (const auto &entry : vectors) {
            if (entry.second->empty())
                continue;
            // The qualifier is needed: the variable being declared already hides the function of
            // the same name in its own initialiser.
            auto property = tq::property(*cloud, entry.first, Vec3f(0, 0, 0));
            if (property)
                property.vector().swap(*entry.second);
        }
        if (!groups.types.empty()) {
            auto types = property(*cloud, prop::primitive_type, -1);
            auto indices = property(*cloud, prop::primitive_index, -1);
            if (types && indices) {
                types.vector().swap(groups.types);
                indices.vector().swap(groups.indices);
            }
        }
    } catch (const std::bad_alloc &) {
        // Undoes whatever was added before memory ran out, so the caller gets its cloud back
        // empty. `points` has not been swapped yet, so its size is still right for the message.
        remove_property(*cloud, prop::color);
        remove_property(*cloud, prop::normal);
        remove_property(*cloud, prop::primitive_type);
        remove_property(*cloud, prop::primitive_index);
        cloud->resize(0);
        LOG(ERROR) << file_name << ": not enough memory for " << points.size() << " points";
        return false;
    }
    // Positions go in last, after the steps that are guarded against running out of memory; the
    // swap itself allocates nothing.
    cloud->points().swap(points);
    if (translated)
        internal::record_translation(cloud, reference);
    return true;
}

} // namespace io
} // namespace tq
