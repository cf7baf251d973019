#ifndef TESTS_TARNWICK_WIND_TEST_SUPPORT_H
#define TESTS_TARNWICK_WIND_TEST_SUPPORT_H

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <memory>

#include <pcd_algorithm/point_cloud_voxelizer.h>
#include <tavmar/renderer/opengl.h>

#include "wind_gl_context.h"
#include <tests/common/scoped_resource_dir.h>

namespace tav_test {

// Voxels and their trees, made of blocks of cubes.
struct VoxelScene {
    std::vector<tq::PointCloudVoxelizer::Voxel> voxels;
    std::vector<tq::PointCloudVoxelizer::TreeInfo> trees;
    float voxelSize = 1.0f;

    // A tree of count_x x count_y x count_z cubes whose first centre is (x, y, z).
    void addBlockTree(float x, float y, float z, int count_x, int count_y, int count_z) {
        const int tree = static_cast<int>(trees.size());
        for (int k = 0; k < count_z; ++k)
            for (int j = 0; j < count_y; ++j)
                for (int i = 0; i < count_x; ++i) {
                    tq::PointCloudVoxelizer::Voxel voxel;
                    voxel.center = tq::Vec<3, float>(x + i * voxelSize, y + j * voxelSize, z + k * voxelSize);
                    voxel.color = tq::Vec<3, float>(0.2f, 0.6f, 0.2f);
                    voxel.points = 1;
                    voxel.tree = tree;
                    voxels.push_back(voxel);
                }
        const float half = voxelSize * 0.5f;
        tq::PointCloudVoxelizer::TreeInfo info;
        info.x = x + (count_x - 1) * voxelSize * 0.5f;
        info.y = y + (count_y - 1) * voxelSize * 0.5f;
        info.base = z - half;
        info.height = count_z * voxelSize;
        info.radius = std::max(count_x, count_y) * voxelSize * 0.5f;
        trees.push_back(info);
    }
};

// The texels of a 3D float texture, `channels` floats each, x fastest.
inline std::vector<float> readTexture3D(unsigned int texture, int channels, int nx, int ny, int nz) {
    std::vector<float> texels(static_cast<std::size_t>(nx) * ny * nz * channels, 0.0f);
    glBindTexture(GL_TEXTURE_3D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, channels == 4 ? GL_RGBA : GL_RED, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    return texels;
}

// Angle between two horizontal vectors in degrees.
inline double angleBetween(double ax, double ay, double bx, double by) {
    const double dot = ax * bx + ay * by;
    const double norms = std::hypot(ax, ay) * std::hypot(bx, by);
    return norms > 0.0 ? std::acos(std::clamp(dot / norms, -1.0, 1.0)) * 180.0 / 3.141592653589793 : 180.0;
}

} // namespace tav_test

#endif
