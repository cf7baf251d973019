/*
 * Checks the kd-tree engines when they are built from a tq::PointCloud instead of a plain vector
 * of points. Each test prepares one cloud, builds four engines on its address and puts the same
 * queries to them, so a difference between engines shows up as a different expected number. The
 * cloud is declared before the engines and therefore outlives them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <tavmar/core/point_cloud.h>
#include <tavmar/tools/kdtree/kdtree_search_ann.h>
#include <tavmar/tools/kdtree/kdtree_search_brok.h>
#include <tavmar/tools/kdtree/kdtree_search_flann.h>
#include <tavmar/tools/kdtree/kdtree_search_nanoflann.h>

#include "kdtree_test_support.h"

using tq_test::Point;

// NanoFLANN indexes every stored position of a cloud; the other engines only the first n_vertices().
TEST(KdTreeSearchCloud, DeletedButUncollectedPoints) {
    tq::PointCloud cloud;
    for (int i = 0; i < 10; ++i)
        cloud.add_vertex(Point(static_cast<float>(i), 0, 0));
    cloud.delete_vertex(tq::PointCloud::Vertex(2));
    cloud.delete_vertex(tq::PointCloud::Vertex(5));
    ASSERT_EQ(cloud.n_vertices(), 8u);

    // Eight indexed positions hold x = 0 to 7, the deleted 2 and 5 among them, so the nearest to x
    // = 9 is then index 7 instead of 9.
    const Point at_last(9, 0, 0);
    std::vector<int> indices;
    const tq::KdTreeSearch_NanoFLANN nanoflann(&cloud);
    EXPECT_EQ(nanoflann.find_closest_point(at_last), 9);
    // The farthest points are 4.5 away, 20.25 squared and well under 100, so the result size
    // equals the number of indexed positions.
    nanoflann.find_points_in_range(Point(4.5f, 0, 0), 100.0f, indices);
    EXPECT_EQ(indices.size(), 10u);

    const std::unique_ptr<tq::KdTreeSearch> leading[] = {std::make_unique<tq::KdTreeSearch_Brok>(&cloud),
                                                         std::make_unique<tq::KdTreeSearch_ANN>(&cloud),
                                                         std::make_unique<tq::KdTreeSearch_FLANN>(&cloud)};
    for (const auto &search : leading) {
        EXPECT_EQ(search->find_closest_point(at_last), 7);
        search->find_points_in_range(Point(4.5f, 0, 0), 100.0f, indices);
        EXPECT_EQ(indices.size(), 8u);
    }
}

TEST(KdTreeSearchCloud, EmptyCloud) {
    const tq::PointCloud cloud;
    const std::unique_ptr<tq::KdTreeSearch> engines[] = {
        std::make_unique<tq::KdTreeSearch_NanoFLANN>(&cloud), std::make_unique<tq::KdTreeSearch_Brok>(&cloud),
        std::make_unique<tq::KdTreeSearch_ANN>(&cloud), std::make_unique<tq::KdTreeSearch_FLANN>(&cloud)};
    // Starts non-empty so that the first check proves the query clears old content.
    std::vector<int> indices{3};
    for (const auto &search : engines) {
        EXPECT_EQ(search->find_closest_point(Point(0, 0, 0)), -1);
        search->find_closest_k_points(Point(0, 0, 0), 4, indices);
        EXPECT_TRUE(indices.empty());
    }
}
