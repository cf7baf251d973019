// The arrays the points and lines uploads assemble, without OpenGL: layouts, colourings, fallbacks.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_test_support.h"

#include <tavmar/core/standard_properties.h>
#include <tavmar/renderer/buffer_assembly.h>
#include <tests/util/util_test_support.h>

namespace {

using buffer_test::Vec2f;
using buffer_test::Vec3f;
using tq::State;
using tq::buffer::Arrays;
using namespace tq::buffer::internal;

// The actions are named through the array template, so a check names the element type of the array
// it looks at: Vec3f for positions, normals and colours, Vec2f for texture coordinates, unsigned
// int for indices.
template <class T> using A = tq::buffer::Array<T>;

// Builds the expected positions of a segment list by looking points up in the given order; an
// index may repeat, so {0, 1, 1, 2} yields four positions with point 1 twice. Indices are not
// range-checked, so they must lie within the points.
std::vector<Vec3f> positions_of(const std::vector<Vec3f> &points, const std::vector<int> &order) {
    std::vector<Vec3f> out;
    for (const int i : order)
        out.push_back(points[static_cast<std::size_t>(i)]);
    return out;
}

// Strips texture coordinates down to their first component, which is where a scalar value ends up.
// On the way it checks that the second is exactly 0.5, so a test that reads its values through
// here also covers the fixed row of the colour map. The check does not stop the test, and the list
// keeps its full length.
std::vector<float> us(const std::vector<Vec2f> &texcoords) {
    std::vector<float> out;
    for (const Vec2f &t : texcoords) {
        EXPECT_EQ(t[1], 0.5f);
        out.push_back(t[0]);
    }
    return out;
}

// One Arrays object goes through three calls, so what a call leaves in it has to be replaced by
// the next one.
TEST(BufferPoints, WholeArraysWithNormalsWhenPresent) {
    auto cloud = buffer_test::line_cloud(5);
    State state;
    Arrays a;
    ASSERT_TRUE(points_arrays(*cloud, state, a));
    EXPECT_TRUE(a.positions.is_borrowed());
    // Addresses are compared, not contents: an equal copy would fail here. Borrowed positions
    // refer to the cloud's own vector, so the cloud has to outlive the use of the arrays.
    EXPECT_EQ(&a.positions.values(), &cloud->points());
    // Attributes the cloud lacks are marked for release, so buffers from an earlier colouring go
    // away, while the indices are merely left alone by a points upload.
    EXPECT_EQ(a.normals.action(), A<Vec3f>::RELEASE);
    EXPECT_EQ(a.colors.action(), A<Vec3f>::RELEASE);
    EXPECT_EQ(a.texcoords.action(), A<Vec2f>::RELEASE);
    EXPECT_EQ(a.indices.action(), A<unsigned int>::KEEP);

    auto normals = tq::add_property(*cloud, tq::prop::normal, Vec3f(0, 0, 1));
    auto colors = tq::add_property(*cloud, tq::prop::color, Vec3f(1, 0, 0));
    state.set_property_coloring(State::EDGE, "v:color"); // points colour by vertices whatever the location
    ASSERT_TRUE(points_arrays(*cloud, state, a));
    // Normals and colours are borrowed like the positions; a copy with the same contents would
    // have another address.
    EXPECT_EQ(&a.normals.values(), &normals.vector());
    EXPECT_EQ(&a.colors.values(), &colors.vector());

    // Deleted points stay in every array until collected.
    cloud->delete_vertex(tq::PointCloud::Vertex(1));
    // With one of five points deleted, positions and colours must keep the same length, or the
    // attributes would shift against the points.
    ASSERT_TRUE(points_arrays(*cloud, state, a));
    EXPECT_EQ(a.positions.values().size(), 5u);
    EXPECT_EQ(a.colors.values().size(), 5u);
}

TEST(BufferPoints, ScalarFieldsByValueType) {
    // A hundred values make the 5 % cut at both ends fall on whole elements.
    auto cloud = buffer_test::line_cloud(100);
    auto heights = cloud->add_vertex_property<float>("v:height");
    // 37 has no common factor with 100, so i * 37 % 100 hits each of 0..99 once. The range
    // therefore has to be found by order of value, not by position in the array.
    for (int i = 0; i < 100; ++i)
        heights[static_cast<std::size_t>(i)] = static_cast<float>((i * 37) % 100); // 0..99 shuffled
    State state;
    state.set_scalar_coloring(State::VERTEX, "v:height", nullptr, 0.05f, 0.05f);
    Arrays a;
    ASSERT_TRUE(points_arrays(*cloud, state, a));
    const std::vector<float> u = us(a.texcoords.values());
    ASSERT_EQ(u.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        const float value = heights[static_cast<std::size_t>(i)];
        // The cut leaves the range 4..94, 90 wide. Value 4 maps to 0, 49 to 0.5 and 94 to 1.
        // Values outside the range are not clipped here: 0 gives about -0.044 and 99 about 1.056.
        EXPECT_EQ(u[static_cast<std::size_t>(i)], (value - 4.0f) / 90.0f) << value;
    }

    // Classification as unsigned short (the sixth type tried), intensity as double (the second).
    auto classes = cloud->add_vertex_property<unsigned short>("v:classification", 2);
    classes[7] = 5;
    // Without a cut the range is 2..5, so the lone 5 maps to 1 and the default 2 to 0.
    state.set_scalar_coloring(State::VERTEX, "v:classification", nullptr, 0.0f, 0.0f);
    ASSERT_TRUE(points_arrays(*cloud, state, a));
    EXPECT_EQ(us(a.texcoords.values())[7], 1.0f);
    EXPECT_EQ(us(a.texcoords.values())[0], 0.0f);

    auto intensity = cloud->add_vertex_property<double>("v:intensity", 0.0);
    intensity[3] = 10.0;
    state.set_scalar_coloring(State::VERTEX, "v:intensity", nullptr, 0.0f, 0.0f);
    // With the clamp range off, the full 0..10 is used: 10 maps to 1 and 0 to 0. The setting stays
    // in the state, which later calls share, so it is switched on again below.
    state.set_clamp_range(false);
    ASSERT_TRUE(points_arrays(*cloud, state, a));
    EXPECT_EQ(us(a.texcoords.values())[3], 1.0f);
    EXPECT_EQ(us(a.texcoords.values())[4], 0.0f);

    // One class everywhere, and intensity all zero: the middle of the map, never NaN.
    cloud->add_vertex_property<unsigned char>("v:single", 2);
    state.set_scalar_coloring(State::VERTEX, "v:single", nullptr, 0.05f, 0.05f);
    state.set_clamp_range(true);
    // Minimum and maximum are both 2 here, so dividing by the width of the range would be 0 / 0;
    // the expected coordinate for such a field is 0.5.
    ASSERT_TRUE(points_arrays(*cloud, state, a));
    for (const float v : us(a.texcoords.values()))
        EXPECT_EQ(v, 0.5f);
}

// A property of the right name but the wrong type is missing: one warning, uniform colouring from then on.
TEST(BufferPoints, MissingPropertyFallsBackToUniform) {
    struct Case {
        State::Method method;
        std::string warning;
    };
    // The three methods look for the same name, so the wording of the warning tells which lookup
    // failed.
    const std::vector<Case> cases = {
        {State::COLOR_PROPERTY, "Color property 'v:color' not found on vertices (use uniform coloring)"},
        {State::SCALAR_FIELD, "Scalar field 'v:color' not found from vertex properties (use uniform coloring)"},
        {State::TEXTURE, "Texcoord property 'v:color' not found on vertices (use uniform coloring)"},
    };
    for (const Case &c : cases) {
        auto cloud = buffer_test::line_cloud(3);
        cloud->add_vertex_property<tq::Vec4f>("v:color"); // four floats: not a colour here
        State state;
        // The method is set directly so that one loop serves the three colourings, with no colour
        // map or clamp values involved.
        state.set_coloring(c.method, State::VERTEX, "v:color");
        tq_test::CapturingLogger log;
        Arrays a;
        ASSERT_TRUE(points_arrays(*cloud, state, a));
        // The whole list is compared, so a second message would fail as well as a wrong one.
        EXPECT_EQ(log.messages(), std::vector<std::string>{c.warning});
        // The fallback is written back into the caller's state, which is why points_arrays needs
        // it modifiable. The property name stays, so it still tells what had been asked for.
        EXPECT_EQ(state.coloring_method(), State::UNIFORM_COLOR);
        EXPECT_EQ(state.property_name(), "v:color");
        EXPECT_EQ(a.colors.action(), A<Vec3f>::RELEASE);
        EXPECT_EQ(a.texcoords.action(), A<Vec2f>::RELEASE);
        EXPECT_EQ(&a.positions.values(), &cloud->points());
        log.clear();
        // The state now asks for a uniform colour, so no property is looked up and nothing is
        // logged, although the cloud still has the unsuitable one.
        ASSERT_TRUE(points_arrays(*cloud, state, a));
        EXPECT_TRUE(log.messages().empty());
    }
}

TEST(BufferPoints, ModelWithoutPoints) {
    tq::PointCloud cloud;
    State state;
    tq_test::CapturingLogger log;
    Arrays a;
    // An empty model is reported by the return value and by one log message; callers have to check
    // the result before they use the arrays.
    EXPECT_FALSE(points_arrays(cloud, state, a));
    EXPECT_EQ(log.count("Model has no valid geometry"), 1);
}

TEST(BufferLines, UniformAndScalarOnVerticesAreIndexed) {
    auto graph = buffer_test::path_graph(4);
    State state;
    Arrays a;
    ASSERT_TRUE(lines_arrays(*graph, state, a));
    EXPECT_EQ(&a.positions.values(), &graph->points());
    // Four vertices in a path make three edges, two indices per edge. Inner vertices 1 and 2 occur
    // twice in the indices but once in the borrowed positions.
    EXPECT_EQ(a.indices.values(), (std::vector<unsigned int>{0, 1, 1, 2, 2, 3}));
    EXPECT_EQ(a.colors.action(), A<Vec3f>::RELEASE);
    EXPECT_EQ(a.normals.action(), A<Vec3f>::RELEASE);

    auto weights = graph->add_vertex_property<int>("v:weight");
    for (int i = 0; i < 4; ++i)
        weights[static_cast<std::size_t>(i)] = 10 * i;
    state.set_scalar_coloring(State::VERTEX, "v:weight", nullptr, 0.0f, 0.0f);
    ASSERT_TRUE(lines_arrays(*graph, state, a));
    // A scalar on vertices has one value per vertex whichever edge uses it, so the positions need
    // not be repeated and the index list stays.
    EXPECT_EQ(a.indices.values(), (std::vector<unsigned int>{0, 1, 1, 2, 2, 3}));
    // The weights are 0, 10, 20 and 30, so each is divided by 30: 10 gives 1/3 and 20 gives 2/3.
    EXPECT_EQ(us(a.texcoords.values()), (std::vector<float>{0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f}));

    // Vertices without edges: positions and coordinates, an empty index list.
    auto lonely = buffer_test::path_graph(1);
    lonely->add_vertex(Vec3f(5, 5, 5));
    lonely->add_vertex_property<float>("v:weight", 1.0f);
    state.set_scalar_coloring(State::VERTEX, "v:weight", nullptr, 0.0f, 0.0f);
    ASSERT_TRUE(lines_arrays(*lonely, state, a));
    EXPECT_EQ(a.texcoords.values().size(), 2u);
    // An empty list that is sent differs from KEEP: the arrays still held the six indices of the
    // previous graph, and these must not survive to address vertices the new one lacks.
    EXPECT_TRUE(a.indices.sent());
    EXPECT_TRUE(a.indices.values().empty());
}

// Colours and texture coordinates go out as segment lists: two vertices per edge, no indices.
TEST(BufferLines, SegmentListsOnVerticesAndEdges) {
    auto graph = buffer_test::path_graph(3);
    const std::vector<Vec3f> &p = graph->points();
    auto vertex_colors = graph->add_vertex_property<Vec3f>("v:color");
    auto edge_colors = graph->add_edge_property<Vec3f>("e:color");
    auto vertex_uv = graph->add_vertex_property<Vec2f>("v:texcoord");
    auto edge_uv = graph->add_edge_property<Vec2f>("e:texcoord");
    // Different values per vertex and per edge make a swapped or shifted lookup visible in the
    // expected lists.
    for (int i = 0; i < 3; ++i) {
        vertex_colors[static_cast<std::size_t>(i)] = Vec3f(static_cast<float>(i), 0, 0);
        vertex_uv[static_cast<std::size_t>(i)] = Vec2f(static_cast<float>(i), 1);
    }
    edge_colors[0] = Vec3f(0, 1, 0);
    edge_colors[1] = Vec3f(0, 0, 1);
    edge_uv[0] = Vec2f(7, 7);
    edge_uv[1] = Vec2f(8, 8);

    State state;
    Arrays a;
    state.set_property_coloring(State::VERTEX, "v:color");
    ASSERT_TRUE(lines_arrays(*graph, state, a));
    // The two edges 0-1 and 1-2 are written out in full, so the shared vertex 1 appears twice.
    EXPECT_EQ(a.positions.values(), positions_of(p, {0, 1, 1, 2}));
    EXPECT_EQ(a.colors.values(), (std::vector<Vec3f>{Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(1, 0, 0), Vec3f(2, 0, 0)}));
    // The positions are already in drawing order, so indices left from an indexed upload have to
    // go; KEEP would leave them in place.
    EXPECT_EQ(a.indices.action(), A<unsigned int>::RELEASE);

    state.set_property_coloring(State::EDGE, "e:color");
    ASSERT_TRUE(lines_arrays(*graph, state, a));
    // Both ends of an edge get the same colour, so nothing blends along a segment. Vertex 1 is
    // red-free here: it is green as the end of the first edge and blue as the start of the second.
    EXPECT_EQ(a.colors.values(), (std::vector<Vec3f>{Vec3f(0, 1, 0), Vec3f(0, 1, 0), Vec3f(0, 0, 1), Vec3f(0, 0, 1)}));

    state.set_texture_coloring(State::VERTEX, "v:texcoord", nullptr, 1.0f, 0.0f);
    // A null texture is enough, since assembly needs just the coordinates. They pass through
    // unscaled: the 2 of the last vertex stays 2, outside 0..1.
    ASSERT_TRUE(lines_arrays(*graph, state, a));
    EXPECT_EQ(a.texcoords.values(), (std::vector<Vec2f>{Vec2f(0, 1), Vec2f(1, 1), Vec2f(1, 1), Vec2f(2, 1)}));
    // The colours of the previous colouring are released even though the same Arrays object still
    // held them.
    EXPECT_EQ(a.colors.action(), A<Vec3f>::RELEASE);

    state.set_texture_coloring(State::EDGE, "e:texcoord", nullptr, 1.0f, 0.0f);
    ASSERT_TRUE(lines_arrays(*graph, state, a));
    EXPECT_EQ(a.texcoords.values(), (std::vector<Vec2f>{Vec2f(7, 7), Vec2f(7, 7), Vec2f(8, 8), Vec2f(8, 8)}));
    EXPECT_EQ(a.indices.action(), A<unsigned int>::RELEASE);
}

TEST(BufferLines, ScalarFieldsOnEdges) {
    // The expected coordinates are listed once per edge; the check doubles them for the two ends.
    struct Case {
        std::string name;
        bool clamp;
        std::vector<float> u;
    };
    // The edges hold 1, 2 and 3. With clamping off the range is 1..3 and 2 maps to 0.5. With it
    // on, the upper end falls on 2 for so few values, so the range is 1..2 and 3 maps to 2, beyond
    // the end of the map.
    const std::vector<Case> cases = {
        {"float, clamping off", false, {0.0f, 0.5f, 1.0f}},
        {"float, default clamping", true, {0.0f, 1.0f, 2.0f}},
        {"double, default clamping", true, {0.0f, 1.0f, 2.0f}},
    };
    for (const Case &c : cases) {
        auto graph = buffer_test::path_graph(4);
        // The start of the case name picks the value type: names that begin with "double" get a
        // double property, others a float one.
        if (c.name.rfind("double", 0) == 0) {
            auto values = graph->add_edge_property<double>("e:value");
            values[0] = 1.0, values[1] = 2.0, values[2] = 3.0;
        } else {
            auto values = graph->add_edge_property<float>("e:value");
            values[0] = 1.0f, values[1] = 2.0f, values[2] = 3.0f;
        }
        State state;
        // The same cut of 0.05 is set in each case, so the flag alone accounts for the different
        // results.
        state.set_scalar_coloring(State::EDGE, "e:value", nullptr, 0.05f, 0.05f);
        state.set_clamp_range(c.clamp);
        Arrays a;
        ASSERT_TRUE(lines_arrays(*graph, state, a)) << c.name;
        EXPECT_EQ(a.positions.values(), positions_of(graph->points(), {0, 1, 1, 2, 2, 3})) << c.name;
        EXPECT_EQ(us(a.texcoords.values()), (std::vector<float>{c.u[0], c.u[0], c.u[1], c.u[1], c.u[2], c.u[2]}))
            << c.name;
        // Scalars on edges need a segment list, unlike scalars on vertices: one vertex can belong
        // to edges of different value.
        EXPECT_EQ(a.indices.action(), A<unsigned int>::RELEASE) << c.name;
    }

    // bool edges: 0 and 1 whatever the values; unsigned short edges do not count as a scalar field.
    auto graph = buffer_test::path_graph(3);
    graph->add_edge_property<bool>("e:flag", true);
    State state;
    state.set_scalar_coloring(State::EDGE, "e:flag", nullptr, 0.05f, 0.05f);
    Arrays a;
    ASSERT_TRUE(lines_arrays(*graph, state, a));
    // Two edges give four coordinates. A numeric field with one value throughout would map to 0.5,
    // but a true flag stays at 1.
    EXPECT_EQ(us(a.texcoords.values()), (std::vector<float>{1, 1, 1, 1}));

    // The same value type does count on vertices, as the classification and level fields in these
    // tests show, so the accepted types depend on the location.
    graph->add_edge_property<unsigned short>("e:count", 3);
    state.set_scalar_coloring(State::EDGE, "e:count", nullptr, 0.05f, 0.05f);
    tq_test::CapturingLogger log;
    ASSERT_TRUE(lines_arrays(*graph, state, a));
    EXPECT_EQ(log.count("Scalar field 'e:count' not found from edge properties (use uniform coloring)"), 1);
    EXPECT_EQ(state.coloring_method(), State::UNIFORM_COLOR);
    // The refused field does not fail the call: it goes on as uniform, and the index list takes
    // the place of the segment list.
    EXPECT_EQ(a.indices.values(), (std::vector<unsigned int>{0, 1, 1, 2}));
}

TEST(BufferLines, FaceLocationIsRefused) {
    auto graph = buffer_test::path_graph(3);
    State state;
    // A graph has no faces to colour by.
    state.set_scalar_coloring(State::FACE, "f:chart", nullptr, 0.0f, 0.0f);
    tq_test::CapturingLogger log;
    Arrays a;
    EXPECT_FALSE(lines_arrays(*graph, state, a));
    // The text is compared as a whole, with the property name directly after the words.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Should not happenf:chart"});
    // This is a refusal, not a fallback: the call fails and the state keeps its scalar colouring,
    // whereas a missing property turns it to uniform.
    EXPECT_EQ(state.coloring_method(), State::SCALAR_FIELD);
}

// Surface-mesh edge e runs from the target of halfedge 2e to that of 2e+1; deleted edges are left out.
TEST(BufferLines, SurfaceMeshEdges) {
    auto mesh = buffer_test::two_triangles();
    State state;
    Arrays a;
    ASSERT_TRUE(lines_arrays(*mesh, state, a));
    std::vector<unsigned int> expected;
    // The expected list is read from the mesh's own halfedges, so the test does not depend on the
    // order in which the faces created the edges.
    for (unsigned int e = 0; e < mesh->edges_size(); ++e) {
        expected.push_back(static_cast<unsigned int>(mesh->target(tq::SurfaceMesh::Halfedge(2 * e)).idx()));
        expected.push_back(static_cast<unsigned int>(mesh->target(tq::SurfaceMesh::Halfedge(2 * e + 1)).idx()));
    }
    EXPECT_EQ(a.indices.values(), expected);
    EXPECT_EQ(expected.size(), 10u);

    mesh->delete_face(tq::SurfaceMesh::Face(1));
    // Deletion just marks the elements until garbage collection, so dead edges still occupy slots
    // and the upload has to skip them. The next checks mean nothing without that state.
    ASSERT_TRUE(mesh->has_garbage());
    ASSERT_TRUE(lines_arrays(*mesh, state, a));
    // n_edges counts the live edges, while the loop above ran over the slots.
    EXPECT_EQ(a.indices.values().size(), 2u * mesh->n_edges());
    EXPECT_LT(a.indices.values().size(), expected.size());
    EXPECT_EQ(a.positions.values().size(), 4u); // deleted vertex slots stay
}

TEST(BufferLines, PolyMeshEdgesAndScalarVertices) {
    auto mesh = buffer_test::two_cells();
    auto heights = mesh->add_vertex_property<unsigned short>("v:level");
    for (unsigned int i = 0; i < mesh->n_vertices(); ++i)
        heights[i] = static_cast<unsigned short>(i);
    State state;
    state.set_scalar_coloring(State::VERTEX, "v:level", nullptr, 0.0f, 0.0f);
    Arrays a;
    ASSERT_TRUE(lines_arrays(*mesh, state, a));
    EXPECT_EQ(a.indices.values().size(), 2u * mesh->n_edges());
    // Levels 0 to 4 on five vertices are divided by 4.
    EXPECT_EQ(us(a.texcoords.values()), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
    // The same state works for the points of the mesh, as the field sits on vertices.
    ASSERT_TRUE(points_arrays(*mesh, state, a));
    EXPECT_EQ(a.texcoords.values().size(), 5u);
}

TEST(BufferBorders, BorderEdgesOnly) {
    auto triangle = std::make_unique<tq::SurfaceMesh>();
    triangle->add_triangle(triangle->add_vertex(Vec3f(0, 0, 0)), triangle->add_vertex(Vec3f(1, 0, 0)),
                           triangle->add_vertex(Vec3f(0, 1, 0)));
    Arrays a;
    // A lone triangle has three border edges, hence six positions.
    ASSERT_TRUE(border_arrays(*triangle, a));
    EXPECT_EQ(a.positions.values().size(), 6u);
    EXPECT_EQ(a.indices.action(), A<unsigned int>::RELEASE);

    // A closed surface is a valid model with nothing to draw: the call succeeds with no positions.
    // The mesh is a temporary that is gone before the next line, so the positions must not be
    // borrowed from it.
    ASSERT_TRUE(border_arrays(*buffer_test::tetrahedron(), a));
    EXPECT_TRUE(a.positions.values().empty());

    auto square = buffer_test::two_triangles();
    ASSERT_TRUE(border_arrays(*square, a));
    EXPECT_EQ(a.positions.values().size(), 8u);
    square->delete_face(tq::SurfaceMesh::Face(1)); // its two outer edges go with it
    // The diagonal was an inner edge and becomes a border: four edges less two plus one leave
    // three, hence six positions.
    ASSERT_TRUE(border_arrays(*square, a));
    EXPECT_EQ(a.positions.values().size(), 6u);
}

TEST(BufferBorders, LockedVertices) {
    auto mesh = buffer_test::quad_row(2, false); // six vertices
    Arrays a;
    // No lock property at all gives false; a property with nothing locked is the separate case at
    // the end.
    EXPECT_FALSE(locked_vertex_arrays(*mesh, a));

    auto locked = tq::add_property(*mesh, tq::prop::locked, false);
    locked[2] = true;
    locked[5] = true;
    ASSERT_TRUE(locked_vertex_arrays(*mesh, a));
    EXPECT_EQ(a.positions.values(), positions_of(mesh->points(), {2, 5}));
    EXPECT_EQ(a.normals.action(), A<Vec3f>::RELEASE);

    mesh->update_vertex_normals();
    ASSERT_TRUE(locked_vertex_arrays(*mesh, a));
    // Normals are gathered for the locked vertices alone: two, not six, to match the positions.
    EXPECT_EQ(a.normals.values(), (std::vector<Vec3f>{Vec3f(0, 0, 1), Vec3f(0, 0, 1)}));

    locked[2] = false;
    locked[5] = false;
    // Success with empty arrays lets markers drawn earlier disappear once nothing is locked. The
    // normals are sent empty rather than released, since the mesh still has them.
    ASSERT_TRUE(locked_vertex_arrays(*mesh, a));
    EXPECT_TRUE(a.positions.values().empty());
    EXPECT_TRUE(a.normals.sent());
}

TEST(BufferVectorField, PointCloudSegments) {
    auto cloud = std::make_unique<tq::PointCloud>();
    cloud->add_vertex(Vec3f(0, 0, 0));
    cloud->add_vertex(Vec3f(200, 0, 0)); // diagonal 200: unit vectors give segments of length 1
    auto field = cloud->add_vertex_property<Vec3f>("v:flow", Vec3f(1, 0, 0));
    Arrays a;
    ASSERT_TRUE(vector_field_arrays(*cloud, "v:flow", 1.0f, a));
    // Each point gives two positions, its own and its tip. The tip of the second is 200 + 1 = 201.
    EXPECT_EQ(a.positions.values(),
              (std::vector<Vec3f>{Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(200, 0, 0), Vec3f(201, 0, 0)}));
    // A vector field leaves colours and indices as they are instead of releasing them.
    EXPECT_EQ(a.colors.action(), A<Vec3f>::KEEP);
    EXPECT_EQ(a.indices.action(), A<unsigned int>::KEEP);
    ASSERT_TRUE(vector_field_arrays(*cloud, "v:flow", 2.0f, a));
    // The scale multiplies the length, so the first tip moves from x = 1 to x = 2.
    EXPECT_EQ(a.positions.values()[1], Vec3f(2, 0, 0));

    tq_test::CapturingLogger log;
    EXPECT_FALSE(vector_field_arrays(*cloud, "v:wind", 1.0f, a));
    EXPECT_EQ(log.count("Vector filed 'v:wind ' not found on the point cloud (wrong name?)"), 1);
    (void)field;
}

TEST(BufferVectorField, MeshSegments) {
    auto mesh = buffer_test::two_triangles(); // five edges: four of length 1, one of sqrt(2)
    mesh->add_face_property<Vec3f>("f:up", Vec3f(0, 0, 1));
    mesh->add_vertex_property<Vec3f>("v:up", Vec3f(0, 0, 1));
    // On a mesh the length follows the mean edge length, here about 1.083, so the unit vectors up
    // end at that height.
    const float mean = (4.0f + std::sqrt(2.0f)) / 5.0f;
    Arrays a;
    ASSERT_TRUE(vector_field_arrays(*mesh, "f:up", State::FACE, 1.0f, a));
    ASSERT_EQ(a.positions.values().size(), 4u);
    // The first segment starts at the centroid of the face (0,0), (1,0), (1,1).
    const Vec3f centre(2.0f / 3.0f, 1.0f / 3.0f, 0.0f);
    EXPECT_LT(tq::distance(a.positions.values()[0], centre), 1e-6f);
    EXPECT_NEAR(a.positions.values()[1].z, mean, 1e-6f);

    tq_test::CapturingLogger log;
    // The property exists on vertices, but the location decides where it is looked up. Halfedges
    // get the general message, edges one that names them.
    EXPECT_FALSE(vector_field_arrays(*mesh, "v:up", State::HALFEDGE, 1.0f, a));
    EXPECT_EQ(log.count("Vector field 'v:up' not found (wrong name?)"), 1);
    EXPECT_FALSE(vector_field_arrays(*mesh, "v:up", State::EDGE, 1.0f, a));
    EXPECT_EQ(log.count("Vector field 'v:up' not found on the mesh edges (wrong name?)"), 1);

    // Only the faces on the border of a polyhedral mesh carry segments.
    auto cells = buffer_test::two_cells();
    cells->add_face_property<Vec3f>("f:up", Vec3f(0, 0, 1));
    ASSERT_TRUE(vector_field_arrays(*cells, "f:up", State::FACE, 1.0f, a));
    // Twelve positions are six segments, one per border face.
    EXPECT_EQ(a.positions.values().size(), 12u);

    // A mesh without edges gives segments of no length, not NaN.
    tq::SurfaceMesh points_only;
    points_only.add_vertex(Vec3f(1, 2, 3));
    points_only.add_vertex_property<Vec3f>("v:up", Vec3f(0, 0, 1));
    ASSERT_TRUE(vector_field_arrays(points_only, "v:up", State::VERTEX, 1.0f, a));
    // With no edges the mean length is 0, so base and tip coincide.
    EXPECT_EQ(a.positions.values(), (std::vector<Vec3f>{Vec3f(1, 2, 3), Vec3f(1, 2, 3)}));
}

} // namespace
