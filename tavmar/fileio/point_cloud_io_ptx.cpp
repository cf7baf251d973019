/*
 * Turns a PTX text file holding several scans into a series of clouds, one per successful
 * load_next call. The stream is opened on the first call and kept between calls, so each read_scan
 * goes on at the line after the previous scan. read_scan takes the lines in file order
 * (dimensions, scanner pose, matrix, points) and transforms each point before storing it. A scan
 * that ends up too small is reported through `skipped`, which sends load_next on to the next one,
 * while a null cloud without that flag ends the call.
 */
#include <tavmar/fileio/point_cloud_io_ptx.h>

#include <climits>
#include <cmath>
#include <cstdint>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/fileio/line_input_stream.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/progress.h>

namespace tq {
namespace io {

namespace {

constexpr std::size_t progress_step = 1 << 12;

// m[r][c]: row r, column c.
struct Transform {
    float m[4][4];

    // M (x, y, z, 1) divided by its fourth component; false when that is 0 or the result not finite.
    bool apply(float x, float y, float z, Vec3f &out) const {
        // With an identity matrix except for m[0][3] = 5, the point (1, 2, 3) gives row = 6, 2, 3,
        // 1 and comes out as (6, 2, 3).
        float row[4];
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            sum += m[r][0] * x;
            sum += m[r][1] * y;
            sum += m[r][2] * z;
            sum += m[r][3];
            row[r] = sum;
        }
        if (row[3] == 0)
            return false;
        out = Vec3f(row[0] / row[3], row[1] / row[3], row[2] / row[3]);
        return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
    }
};

} // namespace

PointCloudIO_ptx::PointCloudIO_ptx(const std::string &file_name) : file_name_(file_name) {}

// Defined here, where LineInputStream is a complete type, as the unique_ptr to it in the header
// needs.
PointCloudIO_ptx::~PointCloudIO_ptx() = default;

PointCloud *PointCloudIO_ptx::load_next() {
    if (!in_) {
        input_ = std::make_unique<std::ifstream>(file_name_);
        if (!input_->is_open()) {
            LOG(ERROR) << "Could not open file: " << file_name_;
            input_.reset();
            return nullptr;
        }
        in_ = std::make_unique<LineInputStream>(*input_);
    }
    // A single-point scan is skipped, so later scans are still read.
    bool skipped = true;
    while (skipped) {
        PointCloud *cloud = read_scan(skipped);
        if (cloud)
            return cloud;
    }
    return nullptr;
}

PointCloud *PointCloudIO_ptx::read_scan(bool &skipped) {
    skipped = false;
    LineInputStream &in = *in_;
    in.get_line();
    if (in.eof())
        return nullptr;
    unsigned int height = 0;
    if (!(in >> height)) {
        LOG_FIRST_N(3, ERROR, "Failed reading 'height' from file header. ");
        // Zero makes the dimension test below refuse the scan, so an unreadable height does not
        // have to return here.
        height = 0;
    }
    in.get_line();
    if (input_->fail() || input_->eof()) {
        LOG_FIRST_N(3, ERROR, "Failed reading file header. Probably wrong file format. ");
        return nullptr;
    }
    unsigned int width = 0;
    if (!(in >> width)) {
        LOG_FIRST_N(3, ERROR, "Failed reading 'width' from file header. ");
        return nullptr;
    }
    if (height == 0 || width == 0) {
        LOG_FIRST_N(3, ERROR, "Unrecognized file format: height == 0 || width == 0. ");
        return nullptr;
    }
    // Widened before multiplying: 100000 x 100000 is 10000000000, which would wrap in 32 bits and
    // slip past the limit.
    const std::uint64_t n = static_cast<std::uint64_t>(height) * width;
    const std::string scan_name = file_system::simple_name(file_name_) + "-#" + std::to_string(cloud_index_);
    if (n > UINT_MAX) {
        LOG_FIRST_N(3, ERROR, "Scan " << scan_name << " declares " << n << " points, more than a cloud holds. ");
        return nullptr;
    }
    LOG(INFO) << "Loading sub scan " << scan_name << " with " << n << " points...";

    for (int i = 0; i < 4; ++i) {
        float value[3];
        in.get_line();
        in >> value[0] >> value[1] >> value[2];
        if (in.fail()) {
            LOG_FIRST_N(3, ERROR, "Failed reading sensor transformation matrix. ");
            return nullptr;
        }
    }
    Transform transform;
    for (int c = 0; c < 4; ++c) {
        // Line c fills column c, so the fourth line supplies the terms m[r][3] that `apply` adds
        // unscaled.
        in.get_line();
        in >> transform.m[0][c] >> transform.m[1][c] >> transform.m[2][c] >> transform.m[3][c];
        if (in.fail()) {
            LOG_FIRST_N(3, ERROR, "Failed reading point cloud transformation matrix. ");
            return nullptr;
        }
    }

    auto cloud = std::make_unique<PointCloud>();
    cloud->set_name(file_system::name_less_extension(file_name_) + "-#" + std::to_string(cloud_index_));
    PointCloud::VertexProperty<Vec3f> colors;
    std::uint64_t dropped = 0;

    float x = 0, y = 0, z = 0, intensity = 0;
    // The first point is read apart from the loop because its line decides whether the scan has
    // colours.
    in.get_line();
    in >> x >> y >> z >> intensity;
    if (in.fail()) {
        LOG_FIRST_N(3, ERROR, "Failed reading the first point. ");
        return nullptr;
    }
    Vec3f p;
    const bool first_kept = transform.apply(x, y, z, p);
    if (first_kept)
        cloud->add_vertex(p);
    else
        ++dropped;
    float r = 0, g = 0, b = 0;
    if (in >> r >> g >> b) {
        colors = add_property(*cloud, prop::color, Vec3f(0, 0, 0));
        // If the first point was dropped there is no vertex 0 to colour yet.
        if (first_kept)
            colors[0] = Vec3f(r / 255.0f, g / 255.0f, b / 255.0f);
    }

    ProgressLogger progress(static_cast<std::size_t>(n), true, false);
    for (std::uint64_t i = 1; i < n; ++i) {
        if (progress.is_canceled()) {
            LOG(WARNING) << "Loading point cloud file cancelled";
            return nullptr;
        }
        if (i % progress_step == 0)
            progress.notify(static_cast<std::size_t>(i));
        in.get_line();
        in >> x >> y >> z >> intensity;
        if (in.fail()) {
            LOG_FIRST_N(3, ERROR, "Failed reading the " << i << "_th point. ");
            return nullptr;
        }
        // Once the first line had colours, a later line without them fails the whole scan.
        if (colors && !(in >> r >> g >> b)) {
            LOG_FIRST_N(3, ERROR, "Failed reading color of the " << i << "_th point. ");
            return nullptr;
        }
        if (!transform.apply(x, y, z, p)) {
            ++dropped;
            continue;
        }
        // The vertex index falls behind `i` after a dropped point: with point 1 dropped, point 2
        // becomes vertex 1. Colours therefore go by `v`.
        const PointCloud::Vertex v = cloud->add_vertex(p);
        if (colors)
            colors[v] = Vec3f(r / 255.0f, g / 255.0f, b / 255.0f);
    }
    if (dropped > 0)
        LOG(WARNING) << "Scan " << scan_name << ": " << dropped
                     << " points skipped, their transformed homogeneous coordinate is 0";
    // Counts stored points, so a larger scan that lost all but one to the transformation is
    // skipped as well, and its number goes to the next scan.
    if (cloud->n_vertices() < 2) {
        skipped = true;
        return nullptr;
    }
    ++cloud_index_;
    return cloud.release();
}

} // namespace io
} // namespace tq
