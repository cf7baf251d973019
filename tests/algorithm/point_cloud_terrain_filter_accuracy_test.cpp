// How well each terrain filter separates ground from objects: on synthetic terrain with planted objects
// and noise (known truth), and on a real classified scan against the file's own ground class.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/algorithm/point_cloud_terrain_filter.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/point_cloud_io.h>
#include <tests/common/terrain_filter_cases.h>
#include <tests/common/test_data.h>

namespace {

using Point = tq::Vec<3, float>;

constexpr double pi = 3.14159265358979323846;

// A scene and which of its points are ground.
struct Scene {
    std::unique_ptr<tq::PointCloud> cloud;
    std::vector<bool> ground;
};

struct Box {
    double x0, y0, x1, y1, height;
    bool contains(double x, double y) const { return x0 <= x && x <= x1 && y0 <= y && y <= y1; }
};

// 120 x 120 m of terrain sampled at 2 points per m^2 with 5 cm noise, four buildings (roof and a few wall
// points; no ground under them) and 40 trees (conical crowns and upper trunks over sampled ground).
Scene make_scene(const std::function<double(double, double)> &terrain, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.05);
    const double size = 120.0;
    Scene scene;
    scene.cloud = std::make_unique<tq::PointCloud>();
    const auto add = [&scene](double x, double y, double z, bool ground) {
        scene.cloud->add_vertex(Point(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
        scene.ground.push_back(ground);
    };

    std::vector<Box> boxes;
    for (int b = 0; b < 4; ++b) {
        const double x0 = 10.0 + 55.0 * (b % 2) + 20.0 * unit(random);
        const double y0 = 10.0 + 55.0 * (b / 2) + 20.0 * unit(random);
        boxes.push_back(
            {x0, y0, x0 + 10.0 + 5.0 * unit(random), y0 + 10.0 + 5.0 * unit(random), 5.0 + 4.0 * unit(random)});
    }
    const auto in_box = [&boxes](double x, double y) {
        return std::any_of(boxes.begin(), boxes.end(), [x, y](const Box &b) { return b.contains(x, y); });
    };

    for (int i = 0; i < static_cast<int>(2.0 * size * size); ++i) {
        const double x = size * unit(random);
        const double y = size * unit(random);
        if (!in_box(x, y))
            add(x, y, terrain(x, y) + noise(random), true);
    }
    for (const Box &b : boxes) {
        // Roofs are flat at the height above the footprint's lowest corner.
        const double base =
            std::min({terrain(b.x0, b.y0), terrain(b.x1, b.y0), terrain(b.x0, b.y1), terrain(b.x1, b.y1)});
        const double area = (b.x1 - b.x0) * (b.y1 - b.y0);
        for (int i = 0; i < static_cast<int>(2.0 * area); ++i)
            add(b.x0 + (b.x1 - b.x0) * unit(random), b.y0 + (b.y1 - b.y0) * unit(random),
                base + b.height + noise(random), false);
        for (int i = 0; i < 40; ++i) {
            const double x = unit(random) < 0.5 ? b.x0 : b.x1;
            add(x, b.y0 + (b.y1 - b.y0) * unit(random), base + 1.0 + (b.height - 1.0) * unit(random), false);
        }
    }
    for (int t = 0; t < 40; ++t) {
        double x = 0.0, y = 0.0;
        do {
            x = 5.0 + (size - 10.0) * unit(random);
            y = 5.0 + (size - 10.0) * unit(random);
        } while (in_box(x, y));
        const double height = 12.0 + 10.0 * unit(random);
        const double crown_base = height * 0.4;
        const double radius = 2.0 + 2.0 * unit(random);
        const double base = terrain(x, y);
        for (int i = 0; i < 250; ++i) {
            const double s = 1.0 - std::sqrt(unit(random)); // 0 at the crown base, 1 at the top
            const double r = radius * (1.0 - s) * std::sqrt(unit(random));
            const double angle = 2.0 * pi * unit(random);
            add(x + r * std::cos(angle), y + r * std::sin(angle), base + crown_base + s * (height - crown_base), false);
        }
        for (int i = 0; i < 15; ++i) {
            const double angle = 2.0 * pi * unit(random);
            add(x + 0.2 * std::cos(angle), y + 0.2 * std::sin(angle), base + 2.0 + (crown_base - 2.0) * unit(random),
                false);
        }
    }
    return scene;
}

struct Score {
    double ground_kept = 0.0;    // fraction of ground points left at code 0
    double objects_marked = 0.0; // fraction of object points marked
    double accuracy = 0.0;       // fraction of points classified right
};

Score score(const tq::PointCloud &cloud, const std::vector<bool> &ground) {
    const auto codes = cloud.get_vertex_property<unsigned short>("v:terrain");
    double ground_total = 0.0, ground_kept = 0.0, objects_total = 0.0, objects_marked = 0.0;
    for (std::size_t i = 0; i < ground.size(); ++i) {
        const bool kept = !codes || codes[i] == 0;
        if (ground[i]) {
            ground_total += 1.0;
            ground_kept += kept ? 1.0 : 0.0;
        } else {
            objects_total += 1.0;
            objects_marked += kept ? 0.0 : 1.0;
        }
    }
    Score s;
    s.ground_kept = ground_kept / std::max(ground_total, 1.0);
    s.objects_marked = objects_marked / std::max(objects_total, 1.0);
    s.accuracy = (ground_kept + objects_marked) / std::max(ground_total + objects_total, 1.0);
    return s;
}

using FilterRun = tav_test::TerrainFilterRun;

std::vector<FilterRun> filter_runs() { return tav_test::terrain_filter_runs(tav_test::TerrainDensity::sparse); }

struct Expectation {
    std::string filter;
    double min_accuracy_plane;
    double min_accuracy_hill;
};

TEST(TerrainFilterAccuracy, SeparatesPlantedObjectsOnSyntheticTerrain) {
    const unsigned seed = 1217u;
    std::printf("terrain filter accuracy, synthetic scenes, seed %u\n", seed);
    struct Terrain {
        std::string name;
        std::function<double(double, double)> height;
    };
    const std::vector<Terrain> terrains = {
        {"tilted plane", [](double x, double y) { return 100.0 + 0.15 * x + 0.05 * y; }},
        {"hill",
         [](double x, double y) {
             return 100.0 + 15.0 * std::exp(-((x - 60.0) * (x - 60.0) + (y - 60.0) * (y - 60.0)) / (2.0 * 25.0 * 25.0));
         }},
    };
    // Stated accuracies (fraction of points classified right): about 0.02 below the lowest measured over
    // the seeds 7, 99 and 1217.
    const std::vector<Expectation> expected = {
        {"gradient k 12", 0.90, 0.89},   {"gradient radius 2.5", 0.92, 0.92}, {"grid insert k 40", 0.96, 0.95},
        {"grid insert 8 m", 0.96, 0.93}, {"grid insert 8..2 m", 0.97, 0.90},  {"morphology k 60", 0.96, 0.93},
        {"morphology 6 m", 0.97, 0.94},  {"morphology 12..2 m", 0.97, 0.96},  {"morphology gradient 10 m", 0.96, 0.95},
    };
    const std::vector<FilterRun> runs = filter_runs();
    ASSERT_EQ(runs.size(), expected.size());
    for (std::size_t r = 0; r < runs.size(); ++r)
        ASSERT_EQ(runs[r].name, expected[r].filter);
    std::printf("%-26s %-13s %12s %15s %9s\n", "filter", "terrain", "ground kept", "objects marked", "accuracy");
    for (const Terrain &terrain : terrains) {
        const Scene reference = make_scene(terrain.height, seed);
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const auto filter_cloud = std::make_unique<tq::PointCloud>(*reference.cloud);
            tq::Filter filter(filter_cloud.get());
            runs[r].run(filter);
            const Score s = score(*filter.pointCloud(), reference.ground);
            std::printf("%-26s %-13s %12.3f %15.3f %9.3f\n", runs[r].name.c_str(), terrain.name.c_str(), s.ground_kept,
                        s.objects_marked, s.accuracy);
            const double minimum =
                terrain.name == "hill" ? expected[r].min_accuracy_hill : expected[r].min_accuracy_plane;
            EXPECT_GE(s.accuracy, minimum) << runs[r].name << " on the " << terrain.name;
        }
    }
}

// Topography.las: hilly terrain with its own ground class 2; agreement = points where "kept" (code 0)
// and "class 2" coincide.
TEST(TerrainFilterAccuracy, AgreesWithGroundClassOfRealScan) {
    const std::string file = tav_test::data_file("Topography.las");
    std::unique_ptr<tq::PointCloud> reference(tq::PointCloudIO::load(file));
    ASSERT_NE(reference, nullptr) << file;
    const auto classification = reference->get_vertex_property<unsigned short>("v:classification");
    ASSERT_TRUE(classification);
    std::vector<bool> ground(reference->points().size());
    for (std::size_t i = 0; i < ground.size(); ++i)
        ground[i] = classification[i] == 2;

    std::printf("terrain filter agreement with the ground class of %s\n", file.c_str());
    std::printf("%-26s %12s %19s %10s\n", "filter", "ground kept", "non-ground marked", "agreement");
    for (const FilterRun &run : filter_runs()) {
        const auto filter_cloud = std::make_unique<tq::PointCloud>(*reference);
        tq::Filter filter(filter_cloud.get());
        run.run(filter);
        const Score s = score(*filter.pointCloud(), ground);
        std::printf("%-26s %12.3f %19.3f %10.3f\n", run.name.c_str(), s.ground_kept, s.objects_marked, s.accuracy);
        // Class 9 (water) and about a sixth of class 1 lie within 0.5 m of the class-2 surface, so agreement
        // stays well below 1; the file's ground must stay.
        EXPECT_GE(s.ground_kept, 0.9) << run.name;
    }
}

} // namespace
