// Scalar fields whose values lie close together far from zero (GPS times, counters): every scalar upload
// spreads them over the whole colour map, as it does fields near zero.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_test_support.h"

#include <tavmar/renderer/buffer_assembly.h>
#include <tavmar/renderer/buffer_clamp.h>

namespace {

using tq::Drawable;
using tq::State;
using tq::buffer::Arrays;
using tq::buffer::internal::drawable_arrays;

// Two triangles per column of a strip `columns` unit squares long, all triangles: the indexed mesh path.
std::unique_ptr<tq::SurfaceMesh> triangle_strip(int columns) {
    // Columns lie along x, and both triangles of a square run counterclockwise seen from +z. With
    // 20 columns this gives 42 vertices, 40 faces and 81 edges (21 upright, 40 along x, 20
    // diagonals).
    auto m = std::make_unique<tq::SurfaceMesh>();
    std::vector<tq::SurfaceMesh::Vertex> bottom, top;
    for (int i = 0; i <= columns; ++i) {
        bottom.push_back(m->add_vertex(tq::Vec3f(static_cast<float>(i), 0, 0)));
        top.push_back(m->add_vertex(tq::Vec3f(static_cast<float>(i), 1, 0)));
    }
    for (int i = 0; i < columns; ++i) {
        m->add_triangle(bottom[i], bottom[i + 1], top[i + 1]);
        m->add_triangle(bottom[i], top[i + 1], top[i]);
    }
    return m;
}

// values[i] = base + i x step, and the values as double.
template <class T> std::vector<double> spread(std::vector<T> &values, T base, T step) {
    std::vector<double> out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The index is converted first, so the sum is formed in T. The integer cases must fit:
        // 2000000000 + 41 x 3 stays below the int limit, and 4000000000 + 41 x 7 below the
        // unsigned one.
        values[i] = static_cast<T>(base + static_cast<T>(i) * step);
        // Read back from the stored element, so any rounding in T is part of the expectation too.
        out.push_back(static_cast<double>(values[i]));
    }
    return out;
}

// Takes a copy, so the caller's order survives. The sort has to come first because std::unique
// only drops neighbouring duplicates.
std::vector<float> distinct(std::vector<float> u) {
    std::sort(u.begin(), u.end());
    u.erase(std::unique(u.begin(), u.end()), u.end());
    return u;
}

// One upload to check. The model is borrowed, so the smart pointers in the test must outlive the
// list of cases.
struct Case {
    std::string name;
    tq::Model *model;
    Drawable::Type type;
    std::string drawable;
    State::Location location;
    std::string property;
    std::vector<double> values;
    // Share of the values cut off at each end; the test passes the same number for the lower and
    // the upper cut.
    float clamp = 0.0f;
    // Indices into the sorted values of the ends of the map; -1: the smallest and the largest.
    int lower_rank = -1;
    int upper_rank = -1;
};

TEST(BufferScalarOffset, EveryUploadSpreadsFieldsFarFromZeroOverTheMap) {
    // Floats of this size are 16 apart, so the 42 times of a case (4.1 s) would collapse to at
    // most two floats if they were converted before the minimum is subtracted.
    const double gps_base = 220367380.8; // GPS times of Topography.las, 4.1 s in all
    auto cloud = buffer_test::line_cloud(42);
    auto clamped_cloud = buffer_test::line_cloud(100);
    auto graph = buffer_test::path_graph(42);
    auto strip = triangle_strip(20);
    auto quads = buffer_test::quad_row(20, false);
    auto cells = buffer_test::two_cells();

    std::vector<Case> cases;
    const auto add = [&cases](Case c) { cases.push_back(std::move(c)); };
    // In these calls spread() fills the property inside the model and returns the same numbers as
    // double, so the field and the expectation cannot drift apart.
    add({"cloud points, double", cloud.get(), Drawable::DT_POINTS, "vertices", State::VERTEX, "v:gpstime",
         spread(cloud->add_vertex_property<double>("v:gpstime").vector(), gps_base, 0.1)});
    // With 100 values the last rank is 99, and 5% of it is 4.95. The ends are therefore the sorted
    // values at trunc(4.95) = 4 and trunc(99 - 4.95) = 94.
    add({"cloud points, double, 5% cut", clamped_cloud.get(), Drawable::DT_POINTS, "vertices", State::VERTEX,
         "v:gpstime", spread(clamped_cloud->add_vertex_property<double>("v:gpstime").vector(), gps_base, 0.1), 0.05f, 4,
         94});
    // Floats near 2000000000 are 128 apart, more than the whole field spans (41 x 3 = 123).
    add({"cloud points, int", cloud.get(), Drawable::DT_POINTS, "vertices", State::VERTEX, "v:count",
         spread(cloud->add_vertex_property<int>("v:count").vector(), 2000000000, 3)});
    // The base is above the largest int, so a detour through a signed 32-bit value would break
    // this case.
    add({"cloud points, unsigned int", cloud.get(), Drawable::DT_POINTS, "vertices", State::VERTEX, "v:id",
         spread(cloud->add_vertex_property<unsigned int>("v:id").vector(), 4000000000u, 7u)});
    add({"cloud points, float", cloud.get(), Drawable::DT_POINTS, "vertices", State::VERTEX, "v:far",
         spread(cloud->add_vertex_property<float>("v:far").vector(), 1.0e7f, 1.0f)});
    const std::vector<double> graph_times =
        spread(graph->add_vertex_property<double>("v:time").vector(), gps_base, 0.1);
    add({"graph points", graph.get(), Drawable::DT_POINTS, "vertices", State::VERTEX, "v:time", graph_times});
    add({"graph lines on vertices", graph.get(), Drawable::DT_LINES, "edges", State::VERTEX, "v:time", graph_times});
    // A path of 42 vertices has 41 edges, so this field ends at base + 4.0, not 4.1.
    add({"graph lines on edges", graph.get(), Drawable::DT_LINES, "edges", State::EDGE, "e:time",
         spread(graph->add_edge_property<double>("e:time").vector(), gps_base, 0.1)});
    const std::vector<double> strip_times =
        spread(strip->add_vertex_property<double>("v:time").vector(), gps_base, 0.1);
    add({"mesh triangles on vertices", strip.get(), Drawable::DT_TRIANGLES, "faces", State::VERTEX, "v:time",
         strip_times});
    add({"mesh triangles on faces", strip.get(), Drawable::DT_TRIANGLES, "faces", State::FACE, "f:time",
         spread(strip->add_face_property<double>("f:time").vector(), gps_base, 0.1)});
    add({"mesh polygons on vertices", quads.get(), Drawable::DT_TRIANGLES, "faces", State::VERTEX, "v:time",
         spread(quads->add_vertex_property<double>("v:time").vector(), gps_base, 0.1)});
    add({"mesh points", strip.get(), Drawable::DT_POINTS, "vertices", State::VERTEX, "v:time", strip_times});
    add({"mesh lines on vertices", strip.get(), Drawable::DT_LINES, "edges", State::VERTEX, "v:time", strip_times});
    add({"mesh lines on edges", strip.get(), Drawable::DT_LINES, "edges", State::EDGE, "e:time",
         spread(strip->add_edge_property<double>("e:time").vector(), gps_base, 0.1)});
    // All five vertices lie on border faces, so the border upload must show the same five colours
    // as the points.
    const std::vector<double> cell_times = spread(cells->add_vertex_property<double>("v:time").vector(), gps_base, 0.1);
    add({"polyhedral border faces", cells.get(), Drawable::DT_TRIANGLES, "faces:border", State::VERTEX, "v:time",
         cell_times});
    add({"polyhedral points", cells.get(), Drawable::DT_POINTS, "vertices", State::VERTEX, "v:time", cell_times});

    for (const Case &c : cases) {
        std::vector<double> sorted = c.values;
        std::sort(sorted.begin(), sorted.end());
        const double min = c.lower_rank < 0 ? sorted.front() : sorted[static_cast<std::size_t>(c.lower_rank)];
        const double max = c.upper_rank < 0 ? sorted.back() : sorted[static_cast<std::size_t>(c.upper_rank)];
        std::vector<float> expected;
        // Subtract and divide in double, and narrow only the result. Nothing is clamped to [0, 1]:
        // in the 5% case the smallest value lands at (0 - 4) / 90 = -0.044 and the largest at (99
        // - 4) / 90 = 1.056.
        for (const double v : c.values)
            expected.push_back(static_cast<float>((v - min) / (max - min)));
        // An edge or face value is repeated at its corners, and a shared vertex may be sent more
        // than once. Comparing sorted distinct values ignores both the repeats and the upload
        // order.
        expected = distinct(expected);

        State state;
        state.set_scalar_coloring(c.location, c.property, nullptr, c.clamp, c.clamp);
        Arrays a;
        ASSERT_TRUE(drawable_arrays(c.model, state, c.type, c.drawable, a)) << c.name;
        // A field that is not found can switch the state to uniform colouring while the upload
        // still succeeds, so the return value alone would not show it.
        ASSERT_EQ(state.coloring_method(), State::SCALAR_FIELD) << c.name;
        std::vector<float> u;
        for (const tq::Vec2f &t : a.texcoords.values())
            u.push_back(t[0]);
        u = distinct(u);
        // One colour per value, each at its place on the map: the smallest at 0, the largest at 1.
        bool placed = u.size() == expected.size();
        // The loop runs only when the sizes agree, which keeps expected[i] in range. The tolerance
        // is far below the smallest gap between neighbours, 1/80 for the 81 mesh edges.
        for (std::size_t i = 0; placed && i < u.size(); ++i)
            placed = std::abs(u[i] - expected[i]) <= 1e-6f;
        EXPECT_TRUE(placed) << c.name << ": " << u.size() << " colours from " << u.front() << " to " << u.back()
                            << ", expected " << expected.size() << " from " << expected.front() << " to "
                            << expected.back();
    }
}

// The range itself, in double: its ends are values the field holds, not their nearest floats.
TEST(BufferScalarOffset, DoubleRangeHoldsTheFieldsEnds) {
    std::vector<double> times(42);
    spread(times, 220367380.8, 0.1);
    double min = 0.0;
    double max = 0.0;
    tq::buffer::internal::clamp_scalar_field(times, min, max, 0.0f, 0.0f);
    // Exact equality is intended: the float nearest to 220367380.8 is 220367376, 4.8 away.
    EXPECT_EQ(min, times.front());
    EXPECT_EQ(max, times.back());
    tq::buffer::internal::clamp_scalar_field(times, min, max, 0.05f, 0.05f);
    EXPECT_EQ(min, times[2]); // N = 41: ranks trunc(2.05) and trunc(41 - 2.05)
    EXPECT_EQ(max, times[38]);

    std::vector<int> counts(10);
    // All ten counts round to the float 2000000000, which would leave a range of zero width;
    // double holds each of them exactly.
    spread(counts, 2000000001, 1);
    tq::buffer::internal::clamp_scalar_field(counts, min, max, 0.0f, 0.0f);
    EXPECT_EQ(min, 2000000001.0);
    EXPECT_EQ(max, 2000000010.0);
}

} // namespace
