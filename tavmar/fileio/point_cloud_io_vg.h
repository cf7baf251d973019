#ifndef TAVMAR_FILEIO_POINT_CLOUD_IO_VG_H
#define TAVMAR_FILEIO_POINT_CLOUD_IO_VG_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <tavmar/basic/vec.h>
#include <tavmar/fileio/export.h>

namespace tq {

class PointCloud;

namespace io {

namespace internal {
class BinaryInputFile;
class WordReader;
} // namespace internal

// Point clouds with vertex groups (segments fitted to primitives) in the text format "vg" and the
// binary format "bvg". In memory the groups are the int vertex properties "v:primitive_type" and
// "v:primitive_index" (-1 for a point in no group); labels, colours, parameters and child groups of a
// file are not kept. Readers take a new, empty cloud and leave it untouched on failure; points whose
// position is not finite or beyond float range (as read or less the translation) are left out with one
// warning. Writers replace the target only when the file is complete. A cloud without the two
// properties is written with no groups.
class TAV_FILEIO_EXPORT PointCloudIO_vg {
public:
    static bool load_vg(const std::string &file_name, PointCloud *cloud);
    static bool save_vg(const std::string &file_name, const PointCloud *cloud);
    static bool load_bvg(const std::string &file_name, PointCloud *cloud);
    static bool save_bvg(const std::string &file_name, const PointCloud *cloud);

    class VertexGroup {
    public:
        std::size_t size() const { return indices.size(); }

        std::vector<int> indices; // into the cloud's points
        int primitive_type = -1;  // 0 plane, 1 sphere, 2 cylinder, 3 cone, 4 torus, 5 general
        int primitive_index = -1; // position among the file's top-level groups
        std::string label = "unknown";
        Vec3f color = Vec3f(0.3f, 0.6f, 1.0f);
        std::vector<VertexGroup> children;
    };

    PointCloudIO_vg() = delete;

private:
    // The per-point group properties a reader builds before handing them to the cloud.
    struct GroupProperties {
        std::vector<int> types;
        std::vector<int> indices;
    };

    // False when the record is truncated or malformed; the bytes left in the file bound the counts it
    // declares.
    static bool read_ascii_group(internal::WordReader &in, VertexGroup &group);
    static void write_ascii_group(std::ostream &out, const VertexGroup &group);
    static bool read_binary_group(internal::BinaryInputFile &in, VertexGroup &group);
    static void write_binary_group(std::ostream &out, const VertexGroup &group);

    // Group k of `groups` holds the live points whose "v:primitive_index" is >= 0, keyed by
    // (type, index); larger groups first, equal sizes by key. Labels "group_" + k, random colours.
    static void collect_groups(const PointCloud *cloud, std::vector<VertexGroup> &groups);

    static int num_group_parameters(int type);
    static std::vector<float> get_group_parameters(const VertexGroup &group);
    static void assign_group_parameters(VertexGroup &group, std::vector<float> &parameters);

    // Marks the group's points with its type and number; false when an index is not a point.
    static bool apply_group(const VertexGroup &group, std::size_t point_count, GroupProperties &properties,
                            const std::string &file_name);
    // Hands points, colours, normals, group properties and the translation to the cloud, leaving out
    // (with one warning under `reader`) the points whose stored position is not finite. False when no
    // point is left.
    static bool install(PointCloud *cloud, std::vector<Vec3f> &points, std::vector<Vec3f> &colors,
                        std::vector<Vec3f> &normals, GroupProperties &groups, bool translated, const Vec3d &reference,
                        const char *reader, const std::string &file_name);
};

} // namespace io
} // namespace tq

#endif
