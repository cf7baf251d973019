/*
 * Builds small inputs for the canopy tests: classified, coloured point clouds and terrain grids
 * filled from a function. The cloud builder's calls chain and end with build, which gives the
 * cloud away. Points are local floats, while grid origins are absolute and lie apart from them by
 * the translation.
 */
#ifndef TESTS_PCD_ALGORITHM_CANOPY_TEST_SUPPORT_H
#define TESTS_PCD_ALGORITHM_CANOPY_TEST_SUPPORT_H

#include <pcd_algorithm/dtm_grid.h>
#include <tavmar/core/point_cloud.h>

#include <functional>
#include <memory>
#include <vector>

namespace tq {
namespace canopy_test {

// A cloud with "v:classification" and "v:color" built point by point.
class CloudBuilder {
public:
    CloudBuilder() : cloud_(std::make_unique<PointCloud>()) {
        classes_ = cloud_->add_vertex_property<unsigned short>("v:classification");
        colors_ = cloud_->add_vertex_property<Vec<3, float>>("v:color");
    }

    CloudBuilder &add(const Vec<3, float> &p, unsigned short classification, const Vec<3, float> &color) {
        // The new vertex indexes both property arrays, so they must have been added to the cloud
        // beforehand, as the constructor does.
        const PointCloud::Vertex v = cloud_->add_vertex(p);
        classes_[v] = classification;
        colors_[v] = color;
        return *this;
    }
    CloudBuilder &tree(const Vec<3, float> &p, const Vec<3, float> &color) { return add(p, 3, color); }
    CloudBuilder &translation(const Vec<3, double> &t) {
        cloud_->add_model_property<Vec<3, double>>("translation", t);
        return *this;
    }

    // Leaves cloud_ null, so this has to be the last call on a builder.
    std::unique_ptr<PointCloud> build() { return std::move(cloud_); }

private:
    std::unique_ptr<PointCloud> cloud_;
    PointCloud::VertexProperty<unsigned short> classes_;
    PointCloud::VertexProperty<Vec<3, float>> colors_;
};

// cols x rows cells of cell_size from the absolute origin; cell (c, r) holds height(local centre x, y).
inline DtmGrid make_dtm(int cols, int rows, double cell_size, double origin_x, double origin_y,
                        const Vec<3, double> &translation, const std::function<float(float, float)> &height) {
    DtmGrid grid;
    grid.cols = cols;
    grid.rows = rows;
    grid.cell_size = cell_size;
    grid.origin_x = origin_x;
    grid.origin_y = origin_y;
    grid.translation = translation;
    grid.heights.resize(static_cast<std::size_t>(cols) * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Subtracting the translation makes the centre local: origin 1000, translation 1000
            // and 1 m cells put column 3 at 3.5.
            const double x = origin_x - translation.x + (c + 0.5) * cell_size;
            const double y = origin_y - translation.y + (r + 0.5) * cell_size;
            grid.heights[c + static_cast<std::size_t>(r) * cols] = height(static_cast<float>(x), static_cast<float>(y));
        }
    return grid;
}

} // namespace canopy_test
} // namespace tq

#endif
