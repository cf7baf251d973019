/*
 * Checks a wind simulation in which each tree is a damped oscillator pushed towards a lean that
 * depends on wind speed, tree height and shelter. set_trees prepares frequencies, exposures and
 * the along-wind range; step then advances gust fronts and trees in sub-steps and refreshes the
 * leans. The tests read this state directly and compare it with closed-form results. They also pin
 * repeatable randomness, how gusts start and die out, and what a reset keeps.
 */
#include <pcd_algorithm/tree_wind.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace tq {
namespace {

using TreeInfo = PointCloudVoxelizer::TreeInfo;

const double kPi = 3.14159265358979323846;

// The default radius of 2 m matters for shelter: two such trees overlap across the wind up to 4 m
// apart.
TreeInfo tree_at(float x, float y, float height, float radius = 2.0f) {
    TreeInfo info;
    info.x = x;
    info.y = y;
    info.base = 0.0f;
    info.height = height;
    info.radius = radius;
    return info;
}

// The documented draw: u = (b * 2^21 + floor(a / 2^11)) * 2^-53 from two consecutive outputs a, b.
double reference_uniform(std::mt19937 &rng) {
    // Drawn in two statements because the order of two calls within one expression is not fixed,
    // and a must be the earlier output.
    const double a = rng();
    const double b = rng();
    // b supplies the upper 32 bits and a the lower 21, so the sum stays below 2^53, is exact in a
    // double and gives a result in [0, 1).
    return (b * 2097152.0 + std::floor(a / 2048.0)) / 9007199254740992.0;
}

// A calm wind: no steady wind, no gusts; only what the test sets in motion.
TreeWind calm_single_tree(float height) {
    TreeWind wind;
    wind.set_trees({tree_at(0.0f, 0.0f, height)});
    return wind;
}

TEST(TreeWind, FrequenciesFollowTheSeededStream) {
    const std::vector<TreeInfo> infos = {tree_at(0, 0, 4), tree_at(5, 0, 100), tree_at(0, 5, 10), tree_at(9, 9, 0.5f),
                                         tree_at(3, 7, 25)};
    // The stream is consumed in tree order, two outputs per tree, so an extra draw in set_trees
    // would shift each later frequency.
    std::mt19937 reference(7);
    TreeWind wind;
    wind.set_trees(infos);
    ASSERT_EQ(wind.trees.size(), infos.size());
    for (std::size_t i = 0; i < infos.size(); ++i) {
        // The heights reach both limits: 4 m gives 2 and is cut to 1, 100 m gives 0.08 and is
        // raised to 0.15, while 10 m gives 0.8. Heights below 1 m count as 1 m.
        const double base = std::clamp(8.0 / std::max(1.0, static_cast<double>(infos[i].height)), 0.15, 1.0);
        const double expected = base * (1.0 + 0.2 * reference_uniform(reference) - 0.1);
        EXPECT_DOUBLE_EQ(wind.trees[i].frequency, expected) << "tree " << i;
        EXPECT_GE(wind.trees[i].frequency, 0.9 * base);
        EXPECT_LT(wind.trees[i].frequency, 1.1 * base);
    }
    EXPECT_EQ(wind.leans.size(), infos.size());
    // x and y hold the lean and z the tree height, so a tree at rest is not a zero vector.
    EXPECT_EQ(wind.leans[1], (Vec<3, float>(0.0f, 0.0f, 100.0f)));
}

// Released from a 1 m lean in still air, a tree swings as x'' + 2 zeta omega x' + omega^2 x = 0 with
// zeta = 0.12 and omega = 2 pi f: half periods pi / omega_d, peak ratio exp(-zeta omega T_d).
TEST(TreeWind, SingleTreeSwingsAsADampedOscillator) {
    TreeWind wind = calm_single_tree(10.0f);
    // Set after set_trees and with the wind off, so the motion comes from this release alone.
    wind.trees[0].lean_x = 1.0;
    const double omega = 2.0 * kPi * wind.trees[0].frequency;
    const double zeta = 0.12;
    const double omega_d = omega * std::sqrt(1.0 - zeta * zeta);

    std::vector<double> x = {1.0};
    for (int i = 0; i < 120 * 15; ++i) {
        wind.step(1.0 / 120.0);
        x.push_back(wind.trees[0].lean_x);
        EXPECT_EQ(wind.trees[0].lean_y, 0.0);
    }
    std::vector<double> crossings, peaks;
    // A sign change is placed between samples by linear interpolation: from 0.02 to -0.01 the
    // crossing lies 0.02 / 0.03, or two thirds, of a sub-step after sample i.
    for (std::size_t i = 0; i + 1 < x.size(); ++i)
        if ((x[i] > 0.0) != (x[i + 1] > 0.0))
            crossings.push_back((i + x[i] / (x[i] - x[i + 1])) / 120.0);
    // Starting at 1 leaves out the release itself. The strict test on the left and the loose one
    // on the right count a peak of two equal samples once; the 0.01 limit drops the faded tail.
    for (std::size_t i = 1; i + 1 < x.size(); ++i)
        if (x[i] > x[i - 1] && x[i] >= x[i + 1] && x[i] > 0.01)
            peaks.push_back(x[i]);
    ASSERT_GE(crossings.size(), 6u);
    ASSERT_GE(peaks.size(), 3u);
    const double half_period = (crossings.back() - crossings.front()) / (crossings.size() - 1);
    EXPECT_NEAR(half_period, kPi / omega_d, 0.01 * kPi / omega_d);
    // omega cancels out, so the ratio is about 0.468 whatever frequency was drawn; the peaks run
    // near 0.468, 0.219, 0.102 and so on.
    const double ratio = std::exp(-zeta * omega * 2.0 * kPi / omega_d);
    for (std::size_t k = 0; k + 1 < peaks.size(); ++k)
        EXPECT_NEAR(peaks[k + 1] / peaks[k], ratio, 0.01 * ratio) << "peak " << k;
}

TEST(TreeWind, SteadyWindSettlesAtTheTargetLean) {
    struct Case {
        double speed;
        double direction;
        double expected_x, expected_y; // target lean of a fully exposed 10 m tree with lean 0.1
    };
    // The target is min(0.1 * (speed / 20)^2, 0.4) times the height. The direction is where the
    // wind comes from, clockwise from north, so the push goes along (-sin, -cos): 270 degrees
    // gives (1, 0).
    const Case cases[] = {
        {20.0, 270.0, 1.0, 0.0},  // from the west, towards +x
        {20.0, 0.0, 0.0, -1.0},   // from the north, towards -y
        {80.0, 90.0, -4.0, 0.0},  // factor 1.6 capped at 0.4
        {10.0, 180.0, 0.0, 0.25}, // (10 / 20)^2 * 0.1 * 10
    };
    for (const Case &c : cases) {
        TreeWind wind = calm_single_tree(10.0f);
        TreeWind::Options options;
        options.speed = c.speed;
        options.direction = c.direction;
        options.gust_speed = 0.0; // gust fronts still start, but add nothing
        wind.set_options(options);
        wind.set_continuous(true);
        // 60 s is ample: at 0.72 Hz or more the swing decays by at least exp(-0.54) each second.
        for (int i = 0; i < 600; ++i)
            wind.step(0.1);
        EXPECT_NEAR(wind.trees[0].lean_x, c.expected_x, 1e-3) << c.speed << " m/s from " << c.direction;
        EXPECT_NEAR(wind.trees[0].lean_y, c.expected_y, 1e-3) << c.speed << " m/s from " << c.direction;
        EXPECT_NEAR(wind.max_lean(), std::hypot(c.expected_x, c.expected_y), 1e-3);
        // Continuous wind keeps the simulation active even when the tree has settled.
        EXPECT_TRUE(wind.is_active());
    }
}

// A small stand in a steady wind with random gusts, recorded tick by tick.
std::vector<float> windy_run() {
    std::vector<TreeInfo> infos;
    std::mt19937 layout(1234);
    std::uniform_real_distribution<float> coordinate(0.0f, 60.0f), height(5.0f, 35.0f);
    // The order in which the arguments draw from layout is up to the compiler, but it is the same
    // for both runs of one build, which is all the comparison needs.
    for (int i = 0; i < 40; ++i)
        infos.push_back(tree_at(coordinate(layout), coordinate(layout), height(layout)));
    TreeWind wind;
    wind.set_trees(infos);
    wind.set_continuous(true);
    std::vector<float> record;
    // 1500 ticks of 0.016 s cover 24 s. With gusts 4 to 10 s apart, several random draws enter the
    // record.
    for (int tick = 0; tick < 1500; ++tick) {
        wind.step(0.016);
        for (const Vec<3, float> &lean : wind.leans) {
            record.push_back(lean.x);
            record.push_back(lean.y);
        }
        record.push_back(static_cast<float>(wind.fronts.size()));
        // Recording the timer exposes a differing random draw at once, before its gust has moved a
        // tree.
        record.push_back(static_cast<float>(wind.next_gust));
    }
    return record;
}

TEST(TreeWind, RunsRepeatExactly) {
    const std::vector<float> first = windy_run();
    const std::vector<float> second = windy_run();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second);
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](float v) { return v != 0.0f; }));
}

TEST(TreeWind, GustsStartUpwindAndLeaveDownwind) {
    TreeWind wind;
    wind.set_trees({tree_at(0, 0, 20), tree_at(30, 5, 15)});
    ASSERT_DOUBLE_EQ(wind.along_min, 0.0); // wind from 270: along-wind = x
    ASSERT_NEAR(wind.along_max, 30.0, 1e-9);

    wind.set_continuous(true);
    // Exactly one sub-step: long enough to start a front, too short to move it from its start 3
    // gust widths of 20 m upwind of along_min.
    wind.step(1.0 / 120.0);
    ASSERT_EQ(wind.fronts.size(), 1u);
    EXPECT_NEAR(wind.fronts[0], -60.0, 1e-9); // started at the end of the first sub-step
    EXPECT_GE(wind.next_gust, 4.0);
    EXPECT_LT(wind.next_gust, 10.0);

    // Wind off: the front runs out past along_max + 3 gust widths, then the trees settle.
    wind.set_continuous(false);
    // 20 m/s, so each tick of 0.05 s carries the front 1 m and the way from -60 to 90 takes about
    // 150 ticks.
    const double speed = 0.5 * 20.0 + 10.0;
    double front = wind.fronts[0];
    double last_seen = front;
    int ticks = 0;
    // The tick limit ends the loop if the trees never come to rest; the check after it then fails.
    while (wind.is_active() && ticks < 10000) {
        wind.step(0.05);
        front += speed * 0.05;
        if (!wind.fronts.empty()) {
            EXPECT_NEAR(wind.fronts[0], front, 1e-6);
            last_seen = wind.fronts[0];
            EXPECT_LE(last_seen, 30.0 + 60.0);
        }
        ++ticks;
    }
    EXPECT_FALSE(wind.is_active());
    EXPECT_TRUE(wind.fronts.empty());
    // The last position seen lies within one tick's travel of 90, so the front was not dropped
    // early.
    EXPECT_GT(last_seen + speed * 0.05, 30.0 + 60.0);
    for (const TreeWind::Tree &tree : wind.trees) {
        EXPECT_LE(std::abs(tree.lean_x), 0.002);
        EXPECT_LE(std::abs(tree.velocity_x), 0.002);
    }
}

TEST(TreeWind, NoTreesNoGusts) {
    TreeWind wind;
    wind.start_gust();
    EXPECT_TRUE(wind.fronts.empty());
    wind.set_continuous(true);
    wind.step(0.1);
    EXPECT_TRUE(wind.fronts.empty());
    EXPECT_GE(wind.next_gust, 4.0); // the gust timer still runs
    EXPECT_EQ(wind.max_lean(), 0.0);
}

TEST(TreeWind, TreesInTheLeeAreSheltered) {
    struct Case {
        const char *name;
        TreeInfo upwind, downwind;
        bool shelter;
        double expected_downwind;
    };
    // One tree 10 m upwind: exp(-0.1) is 0.905, times 0.12 is 0.109, and exp(-0.109) is 0.897,
    // well above the floor of 0.5.
    const double lee = std::max(0.5, std::exp(-0.12 * std::exp(-10.0 / 100.0)));
    const Case cases[] = {
        {"in line, 10 m apart", tree_at(0, 0, 20), tree_at(10, 0, 10), true, lee},
        {"shelter off", tree_at(0, 0, 20), tree_at(10, 0, 10), false, 1.0},
        {"side by side beyond both radii", tree_at(0, 0, 20), tree_at(10, 4.5f, 10), true, 1.0},
        {"just within both radii", tree_at(0, 0, 20), tree_at(10, 3.9f, 10), true, lee},
    };
    EXPECT_NEAR(lee, 0.897, 5e-4);
    for (const Case &c : cases) {
        TreeWind wind;
        TreeWind::Options options;
        options.shelter = c.shelter;
        // Set before set_trees, because the exposures are read straight after it without a step.
        wind.set_options(options);
        wind.set_trees({c.upwind, c.downwind});
        EXPECT_DOUBLE_EQ(wind.trees[0].exposure, 1.0) << c.name;
        EXPECT_NEAR(wind.trees[1].exposure, c.expected_downwind, 1e-12) << c.name;
    }
    // Many trees upwind: the exposure does not fall below 0.5.
    std::vector<TreeInfo> row;
    // The last tree has 39 others upwind, all as tall as itself, so equal height does not prevent
    // shelter.
    for (int i = 0; i < 40; ++i)
        row.push_back(tree_at(static_cast<float>(i), 0, 30));
    TreeWind wind;
    wind.set_trees(row);
    EXPECT_DOUBLE_EQ(wind.trees.back().exposure, 0.5);
}

TEST(TreeWind, FlowPerTreeOverridesTheUniformWind) {
    TreeWind wind;
    wind.set_trees({tree_at(0, 0, 20), tree_at(10, 0, 10)}); // the second is sheltered
    ASSERT_LT(wind.trees[1].exposure, 1.0);
    // The second vector has a vertical part of 5 that must not count: with it the speed would be
    // 20.6 and the lean 1.06 instead of 1.
    wind.flow = {Vec<3, float>(0.0f, 20.0f, 0.0f), Vec<3, float>(0.0f, -20.0f, 5.0f)};
    wind.set_continuous(true);
    for (int i = 0; i < 600; ++i)
        wind.step(0.1);
    EXPECT_NEAR(wind.trees[0].lean_x, 0.0, 1e-3);
    EXPECT_NEAR(wind.trees[0].lean_y, 2.0, 1e-3);  // 0.1 * 20 m along +y
    EXPECT_NEAR(wind.trees[1].lean_y, -1.0, 1e-3); // exposure not applied

    wind.flow.resize(1); // any other size: back to the uniform wind from the west
    for (int i = 0; i < 600; ++i)
        wind.step(0.1);
    // Gusts now act along x as well, so only the direction of the lean is certain, not its size.
    EXPECT_GT(wind.trees[0].lean_x, 0.0);
    EXPECT_NEAR(wind.trees[0].lean_y, 0.0, 0.05);
}

TEST(TreeWind, StepSplitsIntoSubStepsOf1Over120Second) {
    TreeWind whole = calm_single_tree(12.0f);
    TreeWind parts = calm_single_tree(12.0f);
    whole.trees[0].lean_x = parts.trees[0].lean_x = 0.5;
    whole.step(0.1);
    for (int i = 0; i < 12; ++i)
        parts.step(1.0 / 120.0);
    // A tolerance is needed because 0.1 / 12 and 1.0 / 120.0 may differ in the last bit.
    EXPECT_NEAR(whole.trees[0].lean_x, parts.trees[0].lean_x, 1e-12);
    EXPECT_NEAR(whole.trees[0].velocity_x, parts.trees[0].velocity_x, 1e-12);
    EXPECT_EQ(whole.leans[0].x, static_cast<float>(whole.trees[0].lean_x));

    // A step of 0 is one sub-step of 0: nothing moves.
    TreeWind still = calm_single_tree(12.0f);
    still.trees[0].lean_x = 0.5;
    still.step(0.0);
    EXPECT_EQ(still.trees[0].lean_x, 0.5);
    EXPECT_EQ(still.trees[0].velocity_x, 0.0);
}

TEST(TreeWind, OddStepTimesStayBounded) {
    // A huge or infinite time would mean endless sub-steps if step did not limit it, so returning
    // at all is part of the test.
    for (const double seconds :
         {std::numeric_limits<double>::quiet_NaN(), -1.0, 1e300, std::numeric_limits<double>::infinity()}) {
        TreeWind wind = calm_single_tree(15.0f);
        wind.set_continuous(true);
        wind.step(seconds);
        EXPECT_TRUE(std::isfinite(wind.trees[0].lean_x)) << seconds;
        EXPECT_TRUE(std::isfinite(wind.trees[0].velocity_x)) << seconds;
    }
}

TEST(TreeWind, ResetStopsEverythingButKeepsTheTrees) {
    TreeWind wind;
    wind.set_trees({tree_at(0, 0, 20), tree_at(10, 0, 10)});
    const double frequency = wind.trees[1].frequency, exposure = wind.trees[1].exposure;
    wind.set_continuous(true);
    for (int i = 0; i < 30; ++i)
        wind.step(0.1);
    // Makes sure there is motion to clear; otherwise the checks after reset would prove nothing.
    ASSERT_GT(wind.max_lean(), 0.01);
    const double next_gust = wind.next_gust;
    wind.reset();
    EXPECT_FALSE(wind.is_active());
    EXPECT_EQ(wind.max_lean(), 0.0);
    EXPECT_EQ(wind.leans[1], (Vec<3, float>(0.0f, 0.0f, 10.0f)));
    EXPECT_EQ(wind.trees[1].frequency, frequency);
    EXPECT_EQ(wind.trees[1].exposure, exposure);
    // The gust timer is left where it was, so a reset does not draw a new interval.
    EXPECT_EQ(wind.next_gust, next_gust);
}

} // namespace
} // namespace tq
