#include <pcd_algorithm/route_planner.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace tq {
namespace {

using Voxel = PointCloudVoxelizer::Voxel;
using Route = std::vector<Vec<3, float>>;

float flat(float, float) {
    return 0.0f;
}

float sloped(float x, float y) {
    return 0.1f * x - 0.05f * y + 3.0f;
}

Voxel voxel_at(float x, float y, float z) {
    Voxel voxel;
    voxel.center = Vec<3, float>(x, y, z);
    return voxel;
}

// A tree trunk: a column of voxels of voxel_size from the ground up to height.
void add_column(std::vector<Voxel> &voxels, float x, float y, float voxel_size, float height, float ground = 0.0f) {
    for (float z = ground + voxel_size / 2; z < ground + height; z += voxel_size)
        voxels.push_back(voxel_at(x, y, z));
}

RoutePlanner::Options walker(double clearance = 0.5) {
    RoutePlanner::Options options;
    options.eye_height = 1.7;
    options.clearance = clearance;
    return options;
}

double route_length(const Route &route) {
    double length = 0.0;
    for (std::size_t i = 1; i < route.size(); ++i)
        length += std::hypot(route[i].x - route[i - 1].x, route[i].y - route[i - 1].y);
    return length;
}

// Whether the segment p -> q comes within the open square |x - cx| < half, |y - cy| < half.
bool enters_square(const Vec<3, float> &p, const Vec<3, float> &q, float cx, float cy, float half) {
    for (int j = 0; j <= 1000; ++j) {
        const float t = j / 1000.0f;
        const float x = p.x + t * (q.x - p.x), y = p.y + t * (q.y - p.y);
        if (std::abs(x - cx) < half && std::abs(y - cy) < half)
            return true;
    }
    return false;
}

TEST(RoutePlanner, FewerThanTwoWaypointsComeBackUnchanged) {
    RoutePlanner::Report report;
    report.detours = 5;
    const std::vector<Voxel> voxels = {voxel_at(0, 0, 1)};
    for (const Route &waypoints : {Route{}, Route{Vec<3, float>(0.0f, 0.0f, 7.0f)}}) {
        EXPECT_EQ(RoutePlanner::plan(waypoints, voxels, 1.0f, sloped, walker(), report), waypoints);
        EXPECT_EQ(report.detours + report.blocked_segments + report.moved_points, 0);
    }
    const Route odd = {Vec<3, float>(0.0f, 0.0f, 1.0f), Vec<3, float>(std::nanf(""), 2.0f, 1.0f)};
    EXPECT_EQ(RoutePlanner::plan(odd, voxels, 1.0f, sloped, walker(), report).size(), 2u);
}

TEST(RoutePlanner, OpenGroundGivesTheWaypointsOnTheGround) {
    RoutePlanner::Report report;
    const Route waypoints = {Vec<3, float>(0.0f, 0.0f, 50.0f), Vec<3, float>(10.0f, 0.0f, 50.0f),
                             Vec<3, float>(10.0f, 7.0f, -3.0f)};
    const Route route = RoutePlanner::plan(waypoints, {}, 1.0f, sloped, walker(), report);
    ASSERT_EQ(route.size(), waypoints.size());
    for (std::size_t i = 0; i < route.size(); ++i) {
        EXPECT_EQ(route[i].x, waypoints[i].x);
        EXPECT_EQ(route[i].y, waypoints[i].y);
        EXPECT_EQ(route[i].z, sloped(waypoints[i].x, waypoints[i].y));
    }
    EXPECT_EQ(report.detours + report.blocked_segments + report.moved_points, 0);
}

TEST(RoutePlanner, OnlyVoxelsInTheWalkingBandBlock) {
    // One voxel of 1 m on the line between the waypoints; the band reaches 1.7 + 0.5 m above the ground.
    struct Case {
        const char *name;
        float z_above_ground; // voxel centre
        int detours;
    };
    const Case cases[] = {
        {"standing on the ground", 0.5f, 1},      {"bottom just inside the band", 2.69f, 1},
        {"hanging above the band", 2.71f, 0},     {"top just above the ground", -0.49f, 1},
        {"entirely below the ground", -0.51f, 0},
    };
    for (const Case &c : cases) {
        const std::vector<Voxel> voxels = {voxel_at(5.0f, 0.0f, sloped(5.0f, 0.0f) + c.z_above_ground)};
        RoutePlanner::Report report;
        const Route route = RoutePlanner::plan({Vec<3, float>(0, 0, 0), Vec<3, float>(10, 0, 0)}, voxels, 1.0f, sloped,
                                               walker(), report);
        EXPECT_EQ(report.detours, c.detours) << c.name;
        EXPECT_EQ(route.size() > 2, c.detours > 0) << c.name;
    }
}

TEST(RoutePlanner, DetourKeepsOutOfTheWidenedFootprint) {
    std::vector<Voxel> voxels;
    add_column(voxels, 20.0f, 0.3f, 1.0f, 12.0f);
    const double clearance = 0.8;
    RoutePlanner::Report report;
    const Route route = RoutePlanner::plan({Vec<3, float>(0, 0, 0), Vec<3, float>(40, 0, 0)}, voxels, 1.0f, flat,
                                           walker(clearance), report);
    EXPECT_EQ(report.detours, 1);
    EXPECT_EQ(report.blocked_segments, 0);
    EXPECT_EQ(report.moved_points, 0);
    ASSERT_GE(route.size(), 3u);
    EXPECT_EQ(route.front(), (Vec<3, float>(0, 0, 0)));
    EXPECT_EQ(route.back(), (Vec<3, float>(40, 0, 0)));
    // Blocked cells cover the footprint (half side clearance + 0.5 m); samples half a cell apart may clip a
    // blocked corner, so the segments are held off the footprint shrunk by half a cell.
    const float half = static_cast<float>(clearance + 0.5);
    for (const Vec<3, float> &p : route)
        EXPECT_FALSE(std::abs(p.x - 20.0f) < half && std::abs(p.y - 0.3f) < half) << p;
    for (std::size_t i = 1; i < route.size(); ++i)
        EXPECT_FALSE(enters_square(route[i - 1], route[i], 20.0f, 0.3f, half - 0.125f)) << "segment " << i;
    // Around one corner of the footprint: hardly longer than the taut string.
    const double corner_y = 0.3 - half;
    const double taut = 2.0 * std::hypot(20.0 - half, corner_y) + 2.0 * half;
    EXPECT_GE(route_length(route), taut - 0.5);
    EXPECT_LE(route_length(route), taut + 1.0);
}

TEST(RoutePlanner, RouteThroughTheGapOfAWallIsNearTheShortest) {
    // A wall of trunks along x = 10 from y = -20 to 20 with a 4 m gap centred at y = 8.
    std::vector<Voxel> voxels;
    for (float y = -20.0f; y <= 20.0f; y += 1.0f)
        if (std::abs(y - 8.0f) > 2.0f + 1.0f)
            add_column(voxels, 10.0f, y, 1.0f, 3.0f);
    RoutePlanner::Report report;
    const double clearance = 0.25;
    const Route route = RoutePlanner::plan({Vec<3, float>(0, 0, 0), Vec<3, float>(20, 0, 0)}, voxels, 1.0f, flat,
                                           walker(clearance), report);
    EXPECT_EQ(report.detours, 1);
    // The trunks next to the gap stand at y = 4 and 12, so the gap between footprints runs from y = 4.75 to
    // 11.25; the taut string bends at its lower edge, at both faces of the wall (x = 10 -+ 0.75).
    const double edge = 4.0 + 0.5 + clearance, face = 0.5 + clearance;
    const double taut = 2.0 * std::hypot(10.0 - face, edge) + 2.0 * face;
    EXPECT_GE(route_length(route), taut - 0.1);
    EXPECT_LE(route_length(route), taut + 1.0);
    bool through_gap = false;
    for (std::size_t i = 1; i < route.size(); ++i)
        if ((route[i - 1].x - 10.0f) * (route[i].x - 10.0f) <= 0.0f) {
            const float t = (10.0f - route[i - 1].x) / (route[i].x - route[i - 1].x);
            const float y = route[i - 1].y + t * (route[i].y - route[i - 1].y);
            through_gap = through_gap || (y > edge - 0.3 && y < 12.0 - face + 0.3);
        }
    EXPECT_TRUE(through_gap);
}

TEST(RoutePlanner, WaypointInATreeMovesToTheNearestFreeCell) {
    std::vector<Voxel> voxels;
    add_column(voxels, 5.0f, 0.0f, 1.0f, 10.0f);
    RoutePlanner::Report report;
    const Route route = RoutePlanner::plan({Vec<3, float>(5.1f, 0.1f, 0), Vec<3, float>(5, 15, 0)}, voxels, 1.0f,
                                           sloped, walker(0.5), report);
    EXPECT_EQ(report.moved_points, 1);
    ASSERT_GE(route.size(), 2u);
    EXPECT_EQ(route.back(), (Vec<3, float>(5, 15, sloped(5, 15))));
    // Out of the footprint (half side 1 m), at most one cell beyond it, and on the ground there.
    const float from_trunk = std::max(std::abs(route[0].x - 5.0f), std::abs(route[0].y));
    EXPECT_GE(from_trunk, 1.0f);
    EXPECT_LE(from_trunk, 1.0f + 0.25f + 0.125f);
    EXPECT_EQ(route[0].z, sloped(route[0].x, route[0].y));
}

TEST(RoutePlanner, EnclosedWaypointKeepsItsSegmentStraight) {
    // A closed ring of trunks around (0, 0); the next waypoint lies outside.
    std::vector<Voxel> voxels;
    for (int i = -4; i <= 4; ++i) {
        const float v = static_cast<float>(i);
        add_column(voxels, v, -4.0f, 1.0f, 2.0f);
        add_column(voxels, v, 4.0f, 1.0f, 2.0f);
        add_column(voxels, -4.0f, v, 1.0f, 2.0f);
        add_column(voxels, 4.0f, v, 1.0f, 2.0f);
    }
    RoutePlanner::Report report;
    const Route waypoints = {Vec<3, float>(0, 0, 0), Vec<3, float>(12, 0, 0), Vec<3, float>(12, 9, 0)};
    const Route route = RoutePlanner::plan(waypoints, voxels, 1.0f, flat, walker(0.2), report);
    EXPECT_EQ(report.blocked_segments, 1);
    EXPECT_EQ(report.detours, 0);
    EXPECT_EQ(report.moved_points, 0);
    ASSERT_EQ(route.size(), 3u);
    for (std::size_t i = 0; i < route.size(); ++i)
        EXPECT_EQ(route[i], waypoints[i]);
}

TEST(RoutePlanner, NoFreeCellAnywhereKeepsTheWaypoints) {
    // A clearance that covers the whole grid from every voxel.
    std::vector<Voxel> voxels;
    for (int i = 0; i < 2000; ++i)
        voxels.push_back(voxel_at(static_cast<float>(i % 50), static_cast<float>(i / 50), 0.5f));
    RoutePlanner::Report report;
    const Route waypoints = {Vec<3, float>(0, 0, 0), Vec<3, float>(30, 20, 0)};
    const Route route = RoutePlanner::plan(waypoints, voxels, 1.0f, flat, walker(1e6), report);
    EXPECT_EQ(report.moved_points, 2);
    EXPECT_EQ(report.blocked_segments, 1);
    ASSERT_EQ(route.size(), 2u);
    EXPECT_EQ(route[1], waypoints[1]);
}

} // namespace
} // namespace tq
