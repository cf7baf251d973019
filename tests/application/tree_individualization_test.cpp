#include <application/tree_individualization.h>

#include <tavmar/core/point_cloud.h>

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace tq {

// Reaches the slicing routine, which no public operation uses yet.
class TreeIndividualizationTest {
public:
    static std::vector<std::vector<Vec<3, float>>> split(const std::vector<Vec<3, float>> &points, float thickness) {
        TreeIndividualization stub(nullptr);
        stub.points_ = points;
        stub.slice_thickness_ = thickness;
        return stub.vertical_split_points();
    }
};

namespace {

using Slices = std::vector<std::vector<Vec<3, float>>>;

class CountedCloud : public PointCloud {
public:
    explicit CountedCloud(int *destroyed) : destroyed_(destroyed) {}
    ~CountedCloud() override { ++*destroyed_; }

private:
    int *destroyed_;
};

Vec<3, float> at_z(float z) {
    return {1.0f, 2.0f, z};
}

TEST(TreeIndividualization, OwnsAndDeletesItsCloud) {
    int destroyed = 0;
    { TreeIndividualization stub(new CountedCloud(&destroyed)); }
    EXPECT_EQ(destroyed, 1);
    { TreeIndividualization stub(nullptr); }
    EXPECT_EQ(destroyed, 1);
}

TEST(TreeIndividualization, SlicesPointsByHeight) {
    const Slices slices = TreeIndividualizationTest::split({at_z(0.0f), at_z(1.5f), at_z(0.4f)}, 1.0f);
    ASSERT_EQ(slices.size(), 2u);
    ASSERT_EQ(slices[0].size(), 2u);
    EXPECT_EQ(slices[0][0].z, 0.0f); // point order kept within a slice
    EXPECT_EQ(slices[0][1].z, 0.4f);
    ASSERT_EQ(slices[1].size(), 1u);
    EXPECT_EQ(slices[1][0].z, 1.5f);
}

TEST(TreeIndividualization, PointsAtTheTopFallInTheLastSlice) {
    struct Case {
        const char *name;
        std::vector<float> z;
        float thickness;
        std::vector<std::size_t> sizes;
    };
    const Case cases[] = {
        {"top on a slice boundary", {0.0f, 1.0f, 2.0f}, 1.0f, {1, 2}},
        {"bottom and top only", {-3.0f, 3.0f}, 2.0f, {1, 0, 1}},
        {"all at one height", {5.0f, 5.0f}, 0.5f, {2}},
        {"single point", {7.0f}, 1.0f, {1}},
    };
    for (const Case &c : cases) {
        std::vector<Vec<3, float>> points;
        for (const float z : c.z)
            points.push_back(at_z(z));
        const Slices slices = TreeIndividualizationTest::split(points, c.thickness);
        ASSERT_EQ(slices.size(), c.sizes.size()) << c.name;
        for (std::size_t k = 0; k < slices.size(); ++k)
            EXPECT_EQ(slices[k].size(), c.sizes[k]) << c.name << ", slice " << k;
    }
}

TEST(TreeIndividualization, UnusableSlicingGivesNoSlices) {
    const std::vector<Vec<3, float>> points = {at_z(0.0f), at_z(2.0f)};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float thickness : {0.0f, -1.0f, nan, inf, 1e-30f})
        EXPECT_TRUE(TreeIndividualizationTest::split(points, thickness).empty()) << thickness;
    EXPECT_TRUE(TreeIndividualizationTest::split({}, 1.0f).empty());
    // A point without a finite height is left out; the others are still sliced.
    const Slices slices = TreeIndividualizationTest::split({at_z(0.0f), at_z(nan), at_z(2.0f)}, 1.0f);
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[0].size() + slices[1].size(), 2u);
}

} // namespace
} // namespace tq
