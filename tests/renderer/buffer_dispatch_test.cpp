// The dispatcher without OpenGL: which upload each drawable gets by model class, type and name.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_test_support.h"

#include <tavmar/core/standard_properties.h>
#include <tavmar/renderer/buffer_assembly.h>
#include <tests/util/util_test_support.h>

namespace {

using buffer_test::Vec3f;
using tq::Drawable;
using tq::State;
using tq::buffer::Arrays;
using tq::buffer::internal::drawable_arrays;

// Names match whole and case-sensitive. The state asks for a colour property nobody has: the border and
// locked-vertex uploads do not read it, the others fall back to uniform colour with a warning.
TEST(BufferDispatch, NamesChooseTheUpload) {
    auto mesh = buffer_test::quad_row(1, false);
    auto locked = tq::add_property(*mesh, tq::prop::locked, false);
    locked[1] = true;
    auto cells = buffer_test::two_cells();
    struct Case {
        std::string name;
        tq::Model *model;
        Drawable::Type type;
        std::size_t positions;
        bool indexed;
        bool warns;
    };
    const std::vector<Case> cases = {
        {"borders", mesh.get(), Drawable::DT_LINES, 8, false, false}, // the four border edges as segments
        {"Borders", mesh.get(), Drawable::DT_LINES, 4, true, true},   // any other name: all edges
        {"border", mesh.get(), Drawable::DT_LINES, 4, true, true},
        {"locks", mesh.get(), Drawable::DT_POINTS, 1, false, false}, // the locked vertex only
        {"Locks", mesh.get(), Drawable::DT_POINTS, 4, false, true},  // all vertices
        {"faces", mesh.get(), Drawable::DT_TRIANGLES, 4, true, true},
        {"faces:border", cells.get(), Drawable::DT_TRIANGLES, 5, true, true},   // six outer triangles
        {"faces:interior", cells.get(), Drawable::DT_TRIANGLES, 3, true, true}, // the shared face
        {"faces:Border", cells.get(), Drawable::DT_TRIANGLES, 3, true, true},
    };
    for (const Case &c : cases) {
        State state;
        state.set_property_coloring(State::VERTEX, "v:paint");
        tq_test::CapturingLogger log;
        Arrays a;
        ASSERT_TRUE(drawable_arrays(c.model, state, c.type, c.name, a)) << c.name;
        EXPECT_EQ(a.positions.values().size(), c.positions) << c.name;
        EXPECT_EQ(a.indices.sent(), c.indexed) << c.name;
        EXPECT_EQ(log.count("not found"), c.warns ? 1 : 0) << c.name;
    }
}

// Drawables no upload serves warn once per kind for the whole process and get nothing. All three kinds
// are tried only here, so that the first time is this test's.
TEST(BufferDispatch, NonStandardDrawablesWarnOncePerKind) {
    auto cloud = buffer_test::line_cloud(3);
    auto graph = buffer_test::path_graph(3);
    tq_test::CapturingLogger log;
    State state;
    Arrays a;
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(drawable_arrays(cloud.get(), state, Drawable::DT_LINES, "normals", a));
        EXPECT_FALSE(drawable_arrays(cloud.get(), state, Drawable::DT_TRIANGLES, "hull", a));
        EXPECT_FALSE(drawable_arrays(graph.get(), state, Drawable::DT_TRIANGLES, "cover", a));
    }
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "Lines drawable 'normals' is not a standard drawable for point clouds. To update its rendering "
                  "buffer, you must call its 'set_update_func()' to provide an update function",
                  "Triangles drawable 'hull' is not a standard drawable for point clouds. To update its rendering "
                  "buffer, you must call its 'set_update_func()' to provide an update function",
                  "Triangles drawable 'cover' is not a standard drawable for graphs. To update its rendering buffer, "
                  "you must call its 'set_update_func()' to provide an update function"}));
}

// A model of a class the dispatcher does not know.
class Sketch : public tq::Model {
public:
    const std::vector<Vec3f> &points() const override { return points_; }
    std::vector<Vec3f> &points() override { return points_; }
    std::vector<Vec3f> points_{Vec3f(0, 0, 0)};
};

TEST(BufferDispatch, EmptyAndUnknownModels) {
    tq_test::CapturingLogger log;
    State state;
    Arrays a;
    tq::Graph empty;
    EXPECT_FALSE(drawable_arrays(&empty, state, Drawable::DT_POINTS, "vertices", a));
    EXPECT_FALSE(drawable_arrays(&empty, state, Drawable::DT_LINES, "edges", a));
    EXPECT_EQ(log.count("Model has no valid geometry"), 2);

    log.clear();
    Sketch sketch;
    EXPECT_FALSE(drawable_arrays(&sketch, state, Drawable::DT_POINTS, "vertices", a));
    EXPECT_TRUE(log.messages().empty());
}

} // namespace
