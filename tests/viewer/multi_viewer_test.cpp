/*
 * Checks a viewer that divides its window into a grid of views sharing one camera. Models and
 * drawables are added to the viewer first and then assigned to cells, so the tests follow both the
 * assignments and what happens to them when the scene frees an object. The drawing tests fix the
 * camera with look_down, call init() and frame(), and then compare the bounding boxes of drawn
 * pixels between views. Mouse positions and snapshots are checked the same way, by relating one
 * view's coordinates to those of the whole window.
 */
#include "viewer_test_support.h" // GLEW before GLFW's GL header

#include <cmath>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/renderer.h>

namespace {

using tq::Vec3f;
using viewer_test::Frame;
using viewer_test::TestMultiViewer;

// Call this after the models are added, since the fit needs a scene to frame. The direction is set
// before the fit because the fitted position depends on where the camera looks.
void look_down(tq::Viewer &viewer) {
    viewer.camera()->setUpVector(Vec3f(0, 1, 0), true);
    viewer.camera()->setViewDirection(Vec3f(0, 0, -1));
    viewer.fit_screen(nullptr);
}

TEST(MultiViewer, TwoByThreeGridDividesTheWindow) {
    TestMultiViewer viewer(2, 3);
    viewer.init();
    ASSERT_EQ(viewer.width(), 800);
    ASSERT_EQ(viewer.height(), 600);
    ASSERT_EQ(viewer.dpi_scaling(), 1.0f);
    // 800 / 3 is cut to 266, so three columns cover 798 pixels and two are left over at the right
    // edge. 600 / 2 divides evenly.
    EXPECT_EQ(viewer.view_width(), 266);
    EXPECT_EQ(viewer.view_height(), 300);
    EXPECT_EQ(viewer.camera()->screenWidth(), 266);
    EXPECT_EQ(viewer.camera()->screenHeight(), 300);
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col) {
            const int *viewport = viewer.view(row, col).viewport;
            EXPECT_EQ(viewport[0], col * 266);
            // OpenGL counts viewport y from the bottom of the window, while row 0 is the top row.
            // Row 0 therefore starts at y = 300 and row 1 at y = 0.
            EXPECT_EQ(viewport[1], row == 0 ? 300 : 0);
            EXPECT_EQ(viewport[2], 266);
            EXPECT_EQ(viewport[3], 300);
        }
    }
    // Pixel columns turned into clip coordinates from -1 to 1: 266 becomes -0.335 and 532 becomes
    // 0.33. The vectors are compared exactly, so the rounding of the float arithmetic counts too.
    const float x1 = 266.0f * 2.0f / 800.0f - 1.0f;
    const float x2 = 532.0f * 2.0f / 800.0f - 1.0f;
    // Two x, y pairs for each line: the horizontal one at y = 0 first, then the two vertical ones
    // from bottom to top.
    const std::vector<float> lines = {-1, 0, 1, 0, x1, -1, x1, 1, x2, -1, x2, 1};
    EXPECT_EQ(viewer.division_vertices(), lines);
}

TEST(MultiViewer, DegenerateGridsAndRefusedAssignments) {
    {
        TestMultiViewer single(1, 1);
        single.init();
        EXPECT_TRUE(single.division_vertices().empty());
    }
    // With no rows there are no cells, and the column count drops to 0 as well although 3 was
    // asked for. Assigning, drawing and mouse input must all cope with such a grid.
    TestMultiViewer empty(0, 3);
    EXPECT_EQ(empty.rows(), 0);
    EXPECT_EQ(empty.cols(), 0);
    tq::Model *model = empty.add_model(viewer_test::make_square(0, 0, 1, Vec3f(1, 0, 0)));
    empty.assign(0, 0, model);
    empty.init();
    empty.frame();
    // Mouse input folds nothing into views of no size.
    EXPECT_FALSE(empty.mouse_drag_event(10, 10, 1, 1, GLFW_MOUSE_BUTTON_LEFT, 0));
    // Starts as true so that the check below proves the call wrote false.
    bool found = true;
    empty.point_under_pixel(10, 10, found);
    EXPECT_FALSE(found);

    TestMultiViewer grid(2, 3);
    tq::Model *square = grid.add_model(viewer_test::make_square(0, 0, 1, Vec3f(1, 0, 0)));
    // Row 2 is one past the last row and column -1 lies before the first. Both are ignored, as is
    // a null model, and the loop below confirms that no view gained an entry.
    grid.assign(2, 0, square);
    grid.assign(0, -1, square);
    grid.assign(0, 0, static_cast<const tq::Model *>(nullptr));
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_TRUE(grid.view(row, col).models.empty());
    grid.assign(1, 2, square);
    EXPECT_EQ(grid.view(1, 2).models.size(), 1u);

    // Hidden beforehand, so that finding it visible after it was added and assigned shows the
    // viewer turned it on.
    auto *lines = new tq::LinesDrawable("hidden");
    lines->set_visible(false);
    grid.add_drawable(lines);
    grid.assign(0, 1, lines);
    EXPECT_TRUE(lines->is_visible());
    EXPECT_EQ(grid.view(0, 1).drawables.size(), 1u);
}

TEST(MultiViewer, FreedModelsAndDrawablesLeaveTheViews) {
    TestMultiViewer grid(2, 2);
    tq::Model *a = grid.add_model(viewer_test::make_square(0, 0, 1, Vec3f(1, 0, 0)));
    tq::Model *b = grid.add_model(viewer_test::make_square(2, 0, 1, Vec3f(0, 1, 0)));
    grid.assign(0, 0, a);
    // View (1, 1) holds both models, so deleting one has to take out just that entry and keep the
    // other.
    grid.assign(1, 1, a);
    grid.assign(1, 1, b);
    // This drawable belongs to the renderer of model a and dies with it. The view refers to it
    // directly, so deleting the model must also clear views that hold only one of its drawables.
    grid.assign(0, 1, a->renderer()->triangles_drawables().front());
    auto *own = new tq::LinesDrawable("own");
    grid.add_drawable(own);
    grid.assign(1, 0, own);

    ASSERT_TRUE(grid.delete_model(a));
    EXPECT_TRUE(grid.view(0, 0).models.empty());
    EXPECT_TRUE(grid.view(0, 1).drawables.empty());
    ASSERT_EQ(grid.view(1, 1).models.size(), 1u);
    EXPECT_EQ(grid.view(1, 1).models[0], b);
    ASSERT_TRUE(grid.delete_drawable(own));
    EXPECT_TRUE(grid.view(1, 0).drawables.empty());

    // Model b now sits in two views, and clear_scene has to empty both.
    grid.assign(0, 0, b);
    grid.clear_scene();
    EXPECT_TRUE(grid.view(0, 0).models.empty());
    EXPECT_TRUE(grid.view(1, 1).models.empty());
    grid.init();
    grid.frame(); // nothing freed is drawn
}

TEST(MultiViewer, ModelsShowInTheirViewsAndDragsFoldIntoTheView) {
    TestMultiViewer grid(2, 3);
    tq::Model *square = grid.add_model(viewer_test::make_square(0, 0, 1, Vec3f(1, 0, 0)));
    grid.assign(0, 0, square);
    grid.assign(1, 2, square);
    look_down(grid);
    grid.init();
    const Frame frame = grid.frame();
    // The same picture in both views, none in the others.
    const std::vector<int> top_left = frame.drawn_box(1, 1, 264, 298);
    // In the picture y runs down, so view (1, 2) starts at x = 532, y = 300. The search boxes stay
    // inside the view borders to keep the division lines out of the result, and subtracting 532
    // and 300 gives positions comparable with the top-left view.
    const std::vector<int> bottom_right = frame.drawn_box(533, 301, 797, 598);
    ASSERT_NE(top_left[0], -1);
    EXPECT_EQ(bottom_right[0] - 532, top_left[0]);
    EXPECT_EQ(bottom_right[1] - 300, top_left[1]);
    EXPECT_EQ(bottom_right[2] - 532, top_left[2]);
    EXPECT_EQ(bottom_right[3] - 300, top_left[3]);
    EXPECT_EQ(frame.drawn_box(267, 1, 530, 298)[0], -1);
    // The square keeps its shape: the camera's screen is one view.
    EXPECT_NEAR(top_left[2] - top_left[0], top_left[3] - top_left[1], 2);

    // A drag in the bottom-right view turns the camera as the same drag in the top-left one.
    const tq::Quatf start = grid.camera()->orientation();
    // Dragging orbits the camera, which changes its position as well as its orientation. Both are
    // put back before the second drag so that the two start alike.
    const Vec3f start_position = grid.camera()->position();
    const int vw = grid.view_width();
    const int vh = grid.view_height();
    // (632, 420) in the window is (100, 120) within the bottom-right view: 632 - 2 * 266 and 420 -
    // 300. The drag below ends at (120, 130) in the view's own coordinates.
    grid.mouse_press_event(100 + 2 * vw, 120 + vh, GLFW_MOUSE_BUTTON_LEFT, 0);
    grid.mouse_drag_event(120 + 2 * vw, 130 + vh, 20, 10, GLFW_MOUSE_BUTTON_LEFT, 0);
    const tq::Quatf folded = grid.camera()->orientation();
    grid.camera()->setOrientation(start);
    grid.camera()->setPosition(start_position);
    grid.mouse_drag_event(120, 130, 20, 10, GLFW_MOUSE_BUTTON_LEFT, 0);
    const tq::Quatf direct = grid.camera()->orientation();
    // A quaternion and its negative describe the same rotation, hence the absolute value of the
    // dot product.
    EXPECT_NEAR(std::abs(tq::dot(folded, direct)), 1.0f, 1e-6f);
    // Without this check two drags that did nothing would pass the comparison above.
    EXPECT_LT(std::abs(tq::dot(folded, start)), 1.0f - 1e-6f);
}

TEST(MultiViewer, SnapshotsKeepEachViewsFrustumAndPlace) {
    viewer_test::TempDir dir;
    TestMultiViewer grid(2, 3);
    grid.assign(0, 0, grid.add_model(viewer_test::make_square(0, 0, 1, Vec3f(1, 0, 0))));
    grid.assign(1, 1, grid.add_model(viewer_test::make_square(0, 0, 1, Vec3f(0, 1, 0))));
    look_down(grid);
    // White keeps the black division lines apart from the background.
    grid.m_backgroundColor = tq::Vec4f(1, 1, 1, 1);
    grid.init();
    const Frame window = grid.frame();
    // A black division line between the first and second columns (on one side of the pixel edge at 266).
    const auto black = [](const Frame &f, int x, int y) { return f.at(x, y)[0] == 0 && f.at(x, y)[1] == 0; };
    // Row 450 lies in the lower left view, which has no model, so nothing but a division line can
    // be dark here. Red and green alone are enough to tell black from white and from either
    // square.
    EXPECT_TRUE(black(window, 265, 450) || black(window, 266, 450));

    // The window's multisampled lines may fall on the other side of their pixel edge: they are checked apart.
    ASSERT_TRUE(grid.snapshot(dir / "grid.png", 1.0f, 0, 0, true));
    const Frame one = viewer_test::load_image(dir / "grid.png");
    ASSERT_EQ(one.width, 800);
    EXPECT_TRUE(black(one, 265, 450) || black(one, 266, 450));
    EXPECT_TRUE(black(one, 100, 299) || black(one, 100, 300));
    // Leaves out a band three pixels wide around each division, for example x = 265 to 267.
    const auto near_line = [](int x, int y) {
        return std::abs(x - 266) <= 1 || std::abs(x - 532) <= 1 || std::abs(y - 300) <= 1;
    };
    // Counts colour channels, not pixels, that are off by more than one step.
    int differing = 0;
    for (int y = 0; y < one.height; ++y)
        for (int x = 0; x < one.width; ++x)
            for (int c = 0; c < 3 && !near_line(x, y); ++c)
                differing += std::abs(one.at(x, y)[c] - window.at(x, y)[c]) > 1 ? 1 : 0;
    if (differing > 0)
        ADD_FAILURE() << differing << " values differ; saved " << viewer_test::save_frame("grid_window", window)
                      << " and " << viewer_test::save_frame("grid_one", one);

    // Twice the size: each view's picture doubled at its own place, the division lines with it.
    ASSERT_TRUE(grid.snapshot(dir / "grid2.png", 2.0f, 0, 0, true));
    const Frame two = viewer_test::load_image(dir / "grid2.png");
    ASSERT_EQ(two.width, 1600);
    ASSERT_EQ(two.height, 1200);
    EXPECT_TRUE(black(two, 531, 900) || black(two, 532, 900));
    // The same two views in both pictures. At twice the size view (1, 1) starts at (532, 600)
    // instead of (266, 300), and the margins around the search boxes double too.
    const std::vector<int> small[2] = {window.drawn_box(1, 1, 264, 298), window.drawn_box(267, 301, 530, 598)};
    const std::vector<int> large[2] = {two.drawn_box(2, 2, 529, 597), two.drawn_box(534, 602, 1061, 1197)};
    bool doubled = true;
    for (int k = 0; k < 2; ++k) {
        doubled =
            doubled && std::abs(large[k][0] - 2 * small[k][0]) <= 2 && std::abs(large[k][1] - 2 * small[k][1]) <= 2;
        // The box holds the last drawn pixel, so its outer edge is one further. A last pixel of 99
        // becomes 199, because 2 * (99 + 1) = 199 + 1.
        doubled = doubled && std::abs(large[k][2] + 1 - 2 * (small[k][2] + 1)) <= 2;
        doubled = doubled && std::abs(large[k][3] + 1 - 2 * (small[k][3] + 1)) <= 2;
    }
    const unsigned char *green = two.at((large[1][0] + large[1][2]) / 2, (large[1][1] + large[1][3]) / 2);
    if (!doubled || green[1] < 100)
        ADD_FAILURE() << "views not doubled in place; saved " << viewer_test::save_frame("grid_window", window)
                      << " and " << viewer_test::save_frame("grid_two", two);
}

} // namespace
