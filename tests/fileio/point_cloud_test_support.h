/*
 * Supplies point cloud tests with a scoped switch for the shared translator, a fixed sample cloud
 * and helpers to compare positions. Clouds hold float points relative to a double "translation"
 * property, so absolute_points adds the two before expect_near_points compares them.
 */
#ifndef TESTS_FILEIO_POINT_CLOUD_TEST_SUPPORT_H
#define TESTS_FILEIO_POINT_CLOUD_TEST_SUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/fileio/translator.h>

#include "fileio_test_support.h"

namespace tq {
namespace test {

// Sets the translator's mode (and reference point) for one test and restores them afterwards.
class TranslatorMode {
public:
    // The initialisers copy the current settings before the body overwrites them. Nested guards
    // therefore unwind correctly, the inner one restoring what the outer one had set.
    explicit TranslatorMode(Translator::Mode mode, const Vec3d &reference = Vec3d(0, 0, 0))
        : mode_(Translator::instance()->mode), reference_(Translator::instance()->reference_point) {
        Translator::instance()->mode = mode;
        Translator::instance()->reference_point = reference;
    }
    // Also runs when a failed ASSERT leaves the test early, so its mode can't leak into the next
    // test.
    ~TranslatorMode() {
        Translator::instance()->mode = mode_;
        Translator::instance()->reference_point = reference_;
    }

private:
    Translator::Mode mode_;
    Vec3d reference_;
};

// Five points with colours, normals, an int and a float property, groups and a translation.
inline std::unique_ptr<PointCloud> make_cloud(bool with_translation = true) {
    auto owned = std::make_unique<PointCloud>();
    PointCloud &cloud = *owned;
    // Mixes values a float holds exactly, such as 8.125, with 0.1, 0.2 and 0.3, which it can only
    // approximate.
    const float coords[5][3] = {{0, 0, 0}, {1.5f, -2.25f, 3}, {0.1f, 0.2f, 0.3f}, {-7, 8.125f, 9}, {4, 4, 4}};
    for (const auto &c : coords)
        cloud.add_vertex(Vec3f(c[0], c[1], c[2]));
    auto color = cloud.add_vertex_property<Vec3f>("v:color");
    auto normal = cloud.add_vertex_property<Vec3f>("v:normal");
    auto label = cloud.add_vertex_property<int>("v:label");
    auto height = cloud.add_vertex_property<float>("v:height");
    auto type = cloud.add_vertex_property<int>("v:primitive_type", -1);
    auto index = cloud.add_vertex_property<int>("v:primitive_index", -1);
    for (int i = 0; i < 5; ++i) {
        // Red rises from 0 to 1 while green falls from 1 to 0, in exact steps of 0.25.
        color[static_cast<std::size_t>(i)] = Vec3f(i / 4.0f, 1 - i / 4.0f, 0.5f);
        normal[static_cast<std::size_t>(i)] = Vec3f(0, 0, 1);
        label[static_cast<std::size_t>(i)] = i * 10 - 20;
        height[static_cast<std::size_t>(i)] = 0.125f * static_cast<float>(i);
        type[static_cast<std::size_t>(i)] = i < 3 ? 0 : 2;
        // Points 0 to 2 get index 4 and point 3 gets 7. Point 4 keeps -1 although its type is 2.
        index[static_cast<std::size_t>(i)] = i < 3 ? 4 : (i == 3 ? 7 : -1);
    }
    // With the offset, point 1 lies at (1002, -2002.5, 33).
    if (with_translation)
        cloud.add_model_property<Vec3d>("translation", Vec3d(0, 0, 0))[0] = Vec3d(1000.5, -2000.25, 30);
    return owned;
}

inline Vec3d translation_of(const PointCloud &cloud) {
    Vec3d offset;
    tq::translation_of(cloud, offset);
    return offset;
}

// Absolute positions of the live points.
inline std::vector<Vec3d> absolute_points(const PointCloud &cloud) {
    std::vector<Vec3d> out;
    // Points are widened to double before this is added, so the sum isn't rounded to float.
    const Vec3d t = translation_of(cloud);
    // Skipping deleted vertices closes the gaps, so positions in the result can differ from vertex
    // indices.
    for (const PointCloud::Vertex v : cloud.vertices())
        if (!cloud.is_deleted(v))
            out.push_back(Vec3d(cloud.points()[static_cast<std::size_t>(v.idx())]) + t);
    return out;
}

inline void expect_near_points(const std::vector<Vec3d> &expected, const std::vector<Vec3d> &actual, double tolerance) {
    // Returns from this helper alone on a mismatch, which keeps the loop within both vectors while
    // the calling test continues.
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(expected[i][k], actual[i][k], tolerance) << "point " << i << " axis " << k;
}

} // namespace test
} // namespace tq

#endif
