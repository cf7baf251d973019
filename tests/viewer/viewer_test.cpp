/*
 * Drives a viewer through its keys, mouse, clipboard and event loop and checks the camera, the
 * drawn pixels or the returned values. Tests that depend on the view call look_down after adding
 * their models, and those that read pixels or depth also need init() and a frame() first. Input
 * goes in either through the callback_event functions, which take raw window events, or directly
 * through the handlers they lead to. Camera paths are played on a hand-driven clock, while the
 * loop tests use real timers that end the loop.
 */
#include <cmath>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include "viewer_test_support.h" // GLEW before GLFW's GL header

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/key_frame_interpolator.h>
#include <tavmar/renderer/manipulated_camera_frame.h>
#include <tavmar/renderer/renderer.h>
#include <tavmar/renderer/scheduler.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/text_renderer.h>
#include <tavmar/renderer/timer.h>
#include <tavmar/util/resource.h>
#include <tests/common/key_frame_curve.h>
#include <tests/common/scoped_resource_dir.h>

namespace {

using tq::Vec3f;
using viewer_test::Frame;
using viewer_test::TestViewer;

// Looks down -z at the models, y up.
void look_down(TestViewer &viewer) {
    viewer.camera()->setUpVector(Vec3f(0, 1, 0), true);
    viewer.camera()->setViewDirection(Vec3f(0, 0, -1));
    // Fitting comes last because it places the camera for the direction just set. Calling the
    // function again returns the camera to the same view, which the arrow key test relies on.
    viewer.fit_screen(nullptr);
}

TEST(Viewer, UsageTextHasTheKeyTableLayout) {
    TestViewer viewer;
    const std::string &text = viewer.usage();
    // The exact size catches a change in any line, including those not compared below.
    EXPECT_EQ(text.size(), 3122u);
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 47u);
    EXPECT_EQ(lines[0], " " + std::string(66, '-'));
    EXPECT_EQ(lines[1], " Viewer usage:" + std::string(46, ' '));
    EXPECT_EQ(lines.back(), lines[0]);
    // The descriptions start in the same column whatever the key's length: 5 + 18 characters here
    // and 6 + 17 for 'a' both make 23. The padding after the text is part of the layout too.
    EXPECT_EQ(lines[3], "  F1:" + std::string(18, ' ') + "Help" + std::string(40, ' '));
    EXPECT_EQ(lines[11], "  'a':" + std::string(17, ' ') + "Toggle axes" + std::string(9, '\t'));
}

TEST(Viewer, DrawsItsModelWhereTheCameraProjectsIt) {
    TestViewer viewer;
    tq::Model *square = viewer.add_model(viewer_test::make_square(0, 0, 1, Vec3f(1, 0, 0)));
    ASSERT_NE(square, nullptr);
    look_down(viewer);
    viewer.init();
    const Frame frame = viewer.frame();

    // The square's projected corners bound the drawn pixels (one pixel of tolerance).
    const Vec3f lo = viewer.camera()->projectedCoordinatesOf(Vec3f(-0.5f, 0.5f, 0));
    // Screen y runs down while the world's y runs up, so the corner (-0.5, 0.5) gives the smallest
    // pixel coordinates and (0.5, -0.5) the largest.
    const Vec3f hi = viewer.camera()->projectedCoordinatesOf(Vec3f(0.5f, -0.5f, 0));
    const std::vector<int> box = frame.drawn_box();
    if (std::abs(box[0] - lo.x) > 1.5f || std::abs(box[2] + 1 - hi.x) > 1.5f)
        ADD_FAILURE() << "frame saved as " << viewer_test::save_frame("viewer_draws_model", frame);
    EXPECT_NEAR(box[0], lo.x, 1.5f);
    EXPECT_NEAR(box[1], lo.y, 1.5f);
    // The box holds the last drawn pixel; adding one gives its outer edge, which is what the
    // projected corner corresponds to.
    EXPECT_NEAR(box[2] + 1, hi.x, 1.5f);
    EXPECT_NEAR(box[3] + 1, hi.y, 1.5f);
    const unsigned char *centre = frame.at(frame.width / 2, frame.height / 2);
    // A margin instead of an exact colour, because lighting changes the brightness of the red.
    EXPECT_GT(centre[0], centre[1] + 100); // lit red
    EXPECT_EQ(centre[1], centre[2]);

    // Hidden renderer: nothing.
    square->renderer()->set_visible(false);
    EXPECT_EQ(viewer.frame().drawn_box()[0], -1);
}

// A client's resource folder (here one that links the built shaders and fonts) is where the viewer reads its
// shaders and fonts; constructing the viewer leaves it set.
TEST(Viewer, DrawsWithTheClientsResourceFolderAndKeepsIt) {
    const std::string built = tq::file_system::parent_directory(tq::file_system::executable_directory()) + "/resources";
    viewer_test::TempDir dir;
    // Only these two folders are linked, so the viewer has to manage with shaders and fonts alone.
    for (const char *folder : {"shaders", "fonts"})
        ASSERT_EQ(::symlink((built + "/" + folder).c_str(), (dir / folder).c_str()), 0) << folder;
    // Has to be set before the viewer is constructed, since the check that follows is that
    // construction leaves the folder alone.
    const tav_test::ScopedResourceDir resources(dir.path());
    TestViewer viewer;
    EXPECT_EQ(tq::resource::directory(), dir.path());
    viewer.add_model(viewer_test::make_square(0, 0, 1, Vec3f(1, 0, 0)));
    look_down(viewer);
    viewer.init();
    const Frame frame = viewer.frame();
    const unsigned char *centre = frame.at(frame.width / 2, frame.height / 2);
    if (centre[0] <= centre[1] + 100)
        ADD_FAILURE() << "frame saved as " << viewer_test::save_frame("viewer_client_resources", frame);
    EXPECT_GT(centre[0], centre[1] + 100); // lit red
    ASSERT_NE(viewer.m_textRenderer, nullptr);
    EXPECT_EQ(viewer.m_textRenderer->num_fonts(), 2);
    viewer.post_draw();
}

// A resource folder without shaders and fonts: the background only, no text, and no crash.
TEST(Viewer, ResourceFolderWithoutShadersDrawsOnlyTheBackground) {
    viewer_test::TempDir dir;
    const tav_test::ScopedResourceDir resources(dir.path());
    TestViewer viewer;
    viewer.add_model(viewer_test::make_square(0, 0, 1, Vec3f(1, 0, 0)));
    look_down(viewer);
    viewer.init();
    EXPECT_EQ(viewer.frame().drawn_box()[0], -1);
    // Called directly to show that drawing the overlay copes with a text renderer that has no
    // fonts.
    viewer.post_draw();
    ASSERT_NE(viewer.m_textRenderer, nullptr);
    EXPECT_EQ(viewer.m_textRenderer->num_fonts(), 0);
    // The list is kept for the whole program, so this also requires that programs of viewers from
    // earlier tests are gone.
    EXPECT_TRUE(tq::ShaderManager::all_programs().empty());
}

TEST(Viewer, ArrowKeysMoveTheCameraAsTheTableSays) {
    // The change of the camera's position in its own axes (x right, y up, z backward), in 0.05 scene radius.
    struct Case {
        const char *name;
        int key;
        int modifiers;
        Vec3f step;
    };
    // Plain Left and Right turn the camera on the spot, so their step is zero. Up moves against
    // the backward axis, which makes its z step -1.
    const Case cases[] = {{"Up", GLFW_KEY_UP, 0, Vec3f(0, 0, -1)},
                          {"Down", GLFW_KEY_DOWN, 0, Vec3f(0, 0, 1)},
                          {"Ctrl+Up", GLFW_KEY_UP, GLFW_MOD_CONTROL, Vec3f(0, 1, 0)},
                          {"Ctrl+Down", GLFW_KEY_DOWN, GLFW_MOD_CONTROL, Vec3f(0, -1, 0)},
                          {"Ctrl+Left", GLFW_KEY_LEFT, GLFW_MOD_CONTROL, Vec3f(-1, 0, 0)},
                          {"Ctrl+Right", GLFW_KEY_RIGHT, GLFW_MOD_CONTROL, Vec3f(1, 0, 0)},
                          {"Left", GLFW_KEY_LEFT, 0, Vec3f(0, 0, 0)},
                          {"Right", GLFW_KEY_RIGHT, 0, Vec3f(0, 0, 0)}};
    TestViewer viewer;
    viewer.add_model(viewer_test::make_square(0, 0, 1, Vec3f(1, 0, 0)));
    tq::Camera *camera = viewer.camera();
    for (const Case &c : cases) {
        // Each case starts from the same view; otherwise the moves and turns of earlier keys would
        // add up.
        look_down(viewer);
        const Vec3f before = camera->position();
        // The axes are read before the key press, so the movement is measured in the frame the
        // camera had when the key came in.
        const Vec3f right = camera->rightVector();
        const Vec3f up = camera->upVector();
        const Vec3f back = -camera->viewDirection();
        const float unit = 0.05f * camera->sceneRadius();

        // False means that no binding took the key. The viewer's own key table still acts on it,
        // as the movement shows.
        EXPECT_FALSE(viewer.callback_event_keyboard(c.key, GLFW_PRESS, c.modifiers)) << c.name;
        const Vec3f moved = camera->position() - before;
        EXPECT_NEAR(dot(moved, right), c.step.x * unit, 1e-4f) << c.name;
        EXPECT_NEAR(dot(moved, up), c.step.y * unit, 1e-4f) << c.name;
        EXPECT_NEAR(dot(moved, back), c.step.z * unit, 1e-4f) << c.name;
        // A key that the table handles is not kept as held, so it cannot alter a later mouse drag.
        EXPECT_EQ(viewer.m_pressedKey, -1) << c.name;
    }
}

TEST(Viewer, TurnZoomProjectionAndUnhandledKeys) {
    TestViewer viewer;
    viewer.add_model(viewer_test::make_square(0, 0, 1, Vec3f(1, 0, 0)));
    look_down(viewer);
    tq::Camera *camera = viewer.camera();
    const float degree = 3.14159265f / 180.0f;

    // Left turns one degree to the left about the camera's own y axis.
    const Vec3f view = camera->viewDirection();
    viewer.key_press_event(GLFW_KEY_LEFT, 0);
    // Rounding can push the dot product of two unit vectors slightly above 1, where acos would
    // return NaN.
    EXPECT_NEAR(std::acos(std::min(1.0f, dot(view, camera->viewDirection()))), degree, 1e-3f);
    EXPECT_LT(dot(camera->viewDirection(), camera->rightVector() * -1.0f), 0.1f);
    viewer.key_press_event(GLFW_KEY_RIGHT, 0);
    EXPECT_NEAR(dot(view, camera->viewDirection()), 1.0f, 1e-5f);

    // Ctrl+'=' zooms toward the pivot, Ctrl+'-' away.
    const float distance = tq::distance(camera->position(), camera->pivotPoint());
    viewer.key_press_event(GLFW_KEY_EQUAL, GLFW_MOD_CONTROL);
    EXPECT_LT(tq::distance(camera->position(), camera->pivotPoint()), distance);
    viewer.key_press_event(GLFW_KEY_MINUS, GLFW_MOD_CONTROL);
    // The first step back undoes the zoom in, and the second takes the camera beyond its starting
    // distance.
    viewer.key_press_event(GLFW_KEY_MINUS, GLFW_MOD_CONTROL);
    EXPECT_GT(tq::distance(camera->position(), camera->pivotPoint()), distance);

    viewer.key_press_event(GLFW_KEY_P, 0);
    EXPECT_EQ(camera->type(), tq::Camera::ORTHOGRAPHIC);
    viewer.key_press_event(GLFW_KEY_P, 0);
    EXPECT_EQ(camera->type(), tq::Camera::PERSPECTIVE);

    // Shift+'=' is not a key of the table: it is kept for the mouse, until any release.
    const Vec3f position = camera->position();
    viewer.key_press_event(GLFW_KEY_EQUAL, GLFW_MOD_SHIFT);
    EXPECT_EQ(viewer.m_pressedKey, GLFW_KEY_EQUAL);
    EXPECT_EQ(camera->position(), position);
    // Releases a different key on purpose: the held key is forgotten whichever key comes up.
    viewer.key_release_event(GLFW_KEY_A, 0);
    EXPECT_EQ(viewer.m_pressedKey, -1);
}

// In orthographic, zooms where the camera no longer moves (at the scene's clipping sphere) scale the view: the key
// frame after such a zoom alone is accepted, and the path plays back to the recorded zoom.
TEST(Viewer, OrthographicCameraPathKeepsItsZooms) {
    TestViewer viewer;
    viewer.add_model(viewer_test::make_square(0, 0, 1, Vec3f(1, 0, 0)));
    look_down(viewer);
    tq::Camera *camera = viewer.camera();
    viewer.key_press_event(GLFW_KEY_P, 0);
    ASSERT_EQ(camera->type(), tq::Camera::ORTHOGRAPHIC);
    // Alt+K records the current view as a key frame. This is the first of three.
    viewer.key_press_event(GLFW_KEY_K, GLFW_MOD_ALT);
    int steps = 0;
    // Zooms in until a step no longer moves the camera. The limit of 50 keeps the loop from
    // running on if the position never settles, and the assertion after it reports that case.
    for (Vec3f before; before != camera->position() && steps < 50; ++steps) {
        before = camera->position();
        viewer.key_press_event(GLFW_KEY_EQUAL, GLFW_MOD_CONTROL);
    }
    ASSERT_LT(steps, 50);
    viewer.key_press_event(GLFW_KEY_K, GLFW_MOD_ALT);
    const Vec3f position = camera->position();
    for (int i = 0; i < 3; ++i)
        viewer.key_press_event(GLFW_KEY_EQUAL, GLFW_MOD_CONTROL);
    // Exact equality is intended: the three extra zooms may change the scale of the view but not
    // the position. The next key frame therefore differs from the previous one in zoom only.
    ASSERT_EQ(camera->position(), position);
    viewer.key_press_event(GLFW_KEY_K, GLFW_MOD_ALT);
    EXPECT_EQ(viewer.m_kfi->number_of_keyframes(), 3u);
    const tq::Mat4f recorded = camera->projectionMatrix();

    // Moves the zoom away from the recorded one, so that playback has something to restore.
    for (int i = 0; i < 5; ++i)
        viewer.key_press_event(GLFW_KEY_MINUS, GLFW_MOD_CONTROL);
    tq::ManualScheduler clock;
    // Playback takes its timers from this clock, so no real time passes. The previous scheduler is
    // kept because the clock is a local object and must not stay installed.
    tq::Scheduler *const previous = tq::set_scheduler(&clock);
    viewer.key_press_event(GLFW_KEY_K, GLFW_MOD_CONTROL);
    // Far more than the path lasts, so playback runs to its end within this call.
    clock.advance(100000);
    tq::set_scheduler(previous);
    EXPECT_FALSE(viewer.m_kfi->is_interpolation_started());
    const tq::Mat4f played = camera->projectionMatrix();
    // Tolerance relative to each entry, with a small constant so that entries of zero can match.
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(played[i], recorded[i], 1e-4f * std::abs(recorded[i]) + 1e-6f) << "entry " << i;
}

// The viewer's own perspective camera: key frames taken between moves forward and sideways (which change the
// pivot's depth) play the curve through their positions alone.
TEST(Viewer, PerspectiveCameraPathPlaysTheCurveOfItsPositions) {
    TestViewer viewer;
    viewer.add_model(viewer_test::make_square(0, 0, 1, Vec3f(1, 0, 0)));
    look_down(viewer);
    tq::Camera *camera = viewer.camera();
    ASSERT_EQ(camera->type(), tq::Camera::PERSPECTIVE);
    viewer.key_press_event(GLFW_KEY_K, GLFW_MOD_ALT);
    // The moves come in pairs, forward or back and then sideways. A key frame is taken after the
    // second move of each pair, at m = 1, 3 and 5, which with the starting one makes four.
    const struct {
        int key, modifiers, times;
    } moves[] = {{GLFW_KEY_UP, 0, 10},  {GLFW_KEY_RIGHT, GLFW_MOD_CONTROL, 12},
                 {GLFW_KEY_DOWN, 0, 4}, {GLFW_KEY_RIGHT, GLFW_MOD_CONTROL, 6},
                 {GLFW_KEY_UP, 0, 8},   {GLFW_KEY_LEFT, GLFW_MOD_CONTROL, 10}};
    for (std::size_t m = 0; m < std::size(moves); ++m) {
        for (int i = 0; i < moves[m].times; ++i)
            viewer.key_press_event(moves[m].key, moves[m].modifiers);
        if (m % 2 == 1)
            viewer.key_press_event(GLFW_KEY_K, GLFW_MOD_ALT);
    }
    ASSERT_EQ(viewer.m_kfi->number_of_keyframes(), 4u);
    std::vector<Vec3f> keys;
    for (std::size_t i = 0; i < viewer.m_kfi->number_of_keyframes(); ++i)
        keys.push_back(viewer.m_kfi->keyframe_position(i));
    // The reference curve gets the key positions and the duration only, so any influence of the
    // pivot's depth on the played path shows up as a difference.
    const std::vector<Vec3f> expected = tav_test::positions_curve(keys, viewer.m_kfi->duration(), false);

    std::vector<Vec3f> played;
    // Connected after the key frames are recorded, so only playback is captured. It is
    // disconnected again below because the slot refers to the local list.
    const int id = camera->changed.connect([&]() { played.push_back(camera->position()); });
    tq::ManualScheduler clock;
    tq::Scheduler *const previous = tq::set_scheduler(&clock);
    viewer.key_press_event(GLFW_KEY_K, GLFW_MOD_CONTROL);
    clock.advance(100000);
    tq::set_scheduler(previous);
    camera->changed.disconnect(id);
    // Each step of the curve must raise the signal exactly once: a doubled or dropped frame
    // changes the count.
    ASSERT_EQ(played.size(), expected.size());
    for (std::size_t i = 0; i < played.size(); ++i)
        EXPECT_LE((played[i] - expected[i]).length(), 1e-5f) << "frame " << i;
}

TEST(Viewer, BindingsComeFirstAndMatchExactModifiers) {
    TestViewer viewer;
    tq::Model *model = viewer.add_model(viewer_test::make_square(0, 0, 1, Vec3f(1, 0, 0)));
    look_down(viewer);
    tq::Model *seen = nullptr;
    // The binding is tied to a model, which is passed to the function when the key is pressed.
    // Returning true marks the key as handled.
    viewer.bind(
        tq::Viewer::KEY_UP, tq::Viewer::MODIF_NONE,
        [&seen](tq::Viewer *, tq::Model *m) {
            seen = m;
            return true;
        },
        model);
    const Vec3f position = viewer.camera()->position();
    EXPECT_TRUE(viewer.key_press_event(GLFW_KEY_UP, 0));
    EXPECT_EQ(seen, model);
    EXPECT_EQ(viewer.camera()->position(), position);                    // the table's Up did not run
    EXPECT_FALSE(viewer.key_press_event(GLFW_KEY_UP, GLFW_MOD_CONTROL)); // no binding: the table's Ctrl+Up
    EXPECT_NE(viewer.camera()->position(), position);
}

TEST(Viewer, CommaAndPeriodSwitchModels) {
    TestViewer viewer;
    for (int i = 0; i < 3; ++i)
        viewer.add_model(viewer_test::make_square(static_cast<float>(i), 0, 1, Vec3f(1, 0, 0)));
    // With no current model and three in the list, stepping back gives 1, as (-1 - 1 + 3) % 3
    // does, and stepping forward gives 0.
    viewer.m_modelIdx = -1;
    viewer.key_press_event(GLFW_KEY_COMMA, 0);
    EXPECT_EQ(viewer.m_modelIdx, 1);
    viewer.m_modelIdx = -1;
    viewer.key_press_event(GLFW_KEY_PERIOD, 0);
    EXPECT_EQ(viewer.m_modelIdx, 0);
    // With Shift the comma is not a switching key: the index stays, and the key is remembered as
    // held.
    viewer.key_press_event(GLFW_KEY_COMMA, GLFW_MOD_SHIFT);
    EXPECT_EQ(viewer.m_modelIdx, 0);
    EXPECT_EQ(viewer.m_pressedKey, GLFW_KEY_COMMA);
}

TEST(Viewer, DragRotatesAboutTheHeldScreenAxis) {
    TestViewer viewer;
    viewer.add_model(viewer_test::make_square(0, 0, 1, Vec3f(1, 0, 0)));
    look_down(viewer);
    tq::Camera *camera = viewer.camera();
    const Vec3f right = camera->rightVector();
    // 'x' held: a diagonal drag turns about the screen's horizontal axis only.
    viewer.key_press_event(GLFW_KEY_X, 0);
    // Gives the viewer a starting position before the button goes down, so the drag measures 30
    // pixels across and 40 down.
    viewer.callback_event_cursor_pos(400, 300);
    viewer.callback_event_mouse_button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    viewer.callback_event_cursor_pos(430, 340);
    viewer.callback_event_mouse_button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    // A turn about the horizontal axis leaves the right vector unchanged, so the 30 pixels across
    // had no effect. The next check shows that the vertical part did turn the view.
    EXPECT_NEAR(dot(camera->rightVector(), right), 1.0f, 1e-4f);
    EXPECT_LT(dot(camera->viewDirection(), Vec3f(0, 0, -1)), 0.9999f);
}

TEST(Viewer, HandlerExceptionsAreLoggedAndTheLoopGoesOn) {
    TestViewer viewer;
    viewer.bind(tq::Viewer::KEY_Q, tq::Viewer::MODIF_NONE,
                [](tq::Viewer *, tq::Model *) -> bool { throw std::runtime_error("broken binding"); });
    // A handler that throws counts as not having handled the key, and the exception does not reach
    // the caller.
    EXPECT_FALSE(viewer.callback_event_keyboard(GLFW_KEY_Q, GLFW_PRESS, 0));
    // The GLFW key callback itself: an exception of the standard library stays inside it, the loop goes on.
    GLFWkeyfun callback = glfwSetKeyCallback(viewer.window(), nullptr);
    glfwSetKeyCallback(viewer.window(), callback);
    ASSERT_NE(callback, nullptr);
    EXPECT_NO_THROW(callback(viewer.window(), GLFW_KEY_Q, 0, GLFW_PRESS, 0));
    // Ends the loop from inside. A normal exit makes run() return 0, which shows that the logged
    // exception left no error behind.
    tq::Timer<>::single_shot(50, [&viewer]() { viewer.exit(); });
    EXPECT_EQ(viewer.run(false), 0);
}

TEST(Viewer, ForeignExceptionInACallbackEndsTheLoopAfterTheEventCall) {
    TestViewer viewer;
    // An int is not derived from std::exception, so a handler for the standard library's
    // exceptions does not catch it.
    viewer.bind(tq::Viewer::KEY_Q, tq::Viewer::MODIF_NONE, [](tq::Viewer *, tq::Model *) -> bool { throw 42; });
    viewer.add_model(viewer_test::make_square(0, 0, 1, Vec3f(1, 0, 0)));
    GLFWkeyfun callback = glfwSetKeyCallback(viewer.window(), nullptr);
    glfwSetKeyCallback(viewer.window(), callback);
    // Runs from a timer, so the loop is active when the callback is called. The exception must not
    // pass through the callback, as GLFW's C code would lie in between; it ends the loop
    // afterwards instead.
    tq::Timer<>::single_shot(
        20, [&viewer, callback]() { EXPECT_NO_THROW(callback(viewer.window(), GLFW_KEY_Q, 0, GLFW_PRESS, 0)); });
    // Keeps the test from hanging if the loop goes on. In that case run() would return 0 and the
    // check below would fail.
    tq::Timer<>::single_shot(2000, [&viewer]() { viewer.exit(); }); // not reached
    EXPECT_EQ(viewer.run(false), 1);
    EXPECT_EQ(viewer.window(), nullptr); // everything freed
    EXPECT_TRUE(viewer.models().empty());
}

TEST(Viewer, ClipboardViewRoundTripAndRefusals) {
    TestViewer viewer;
    viewer.add_model(viewer_test::make_square(0, 0, 1, Vec3f(1, 0, 0)));
    look_down(viewer);
    tq::Camera *camera = viewer.camera();

    // The text is seven numbers: the position x, y, z and then the orientation x, y, z, w.
    viewer.copy_view();
    std::istringstream in(glfwGetClipboardString(viewer.window()));
    float values[7];
    for (float &v : values)
        in >> v;
    // Reading fewer than seven numbers sets the fail state, and the values could not be relied on.
    ASSERT_FALSE(in.fail());
    EXPECT_NEAR(values[0], camera->position().x, 1e-4f);
    EXPECT_NEAR(values[2], camera->position().z, 1e-4f * std::abs(camera->position().z) + 1e-4f);
    EXPECT_NEAR(values[6], camera->orientation().w, 1e-5f);

    // Wrong count, infinities, NaN, a zero rotation: the camera stays.
    const Vec3f position = camera->position();
    // A quaternion of four zeros has no length to divide by, so it does not describe a rotation.
    for (const char *text : {"1 2 3 0 0 0", "1 2 inf 0 0 0 1", "nan 2 3 0 0 0 1", "1 2 3 0 0 0 0"}) {
        glfwSetClipboardString(viewer.window(), text);
        viewer.paste_view();
        EXPECT_EQ(camera->position(), position) << text;
    }

    // Seven numbers with extra spaces: the camera travels there in 0.5 s on the loop's timers.
    glfwSetClipboardString(viewer.window(), "1  2 3 0 0 0   1");
    viewer.paste_view();
    // The paste only starts the movement, so the loop has to run until the camera is there. The
    // last argument limits the wait.
    const auto arrived = [camera]() { return tq::distance(camera->position(), Vec3f(1, 2, 3)) < 1e-3f; };
    EXPECT_EQ(viewer_test::run_until(viewer, arrived, 5000), 0);
    EXPECT_NEAR(camera->position().x, 1.0f, 1e-3f);
    EXPECT_NEAR(camera->position().y, 2.0f, 1e-3f);
    EXPECT_NEAR(camera->position().z, 3.0f, 1e-3f);
    EXPECT_NEAR(std::abs(camera->orientation().w), 1.0f, 1e-4f);
}

TEST(Viewer, PointUnderPixelReadsTheDepthBuffer) {
    TestViewer viewer;
    viewer.add_model(viewer_test::make_square(0, 0, 1, Vec3f(1, 0, 0)));
    look_down(viewer);
    viewer.init();
    // The depth is read back from what was drawn, so a frame has to come first.
    viewer.frame();
    bool found = false;
    const Vec3f p = viewer.point_under_pixel(420, 280, found);
    ASSERT_TRUE(found);
    // The camera looks along -z, so each point of the plane z = 0 has the depth of the origin.
    // Unprojecting the pixel with that depth gives the point the depth buffer should yield.
    const Vec3f expected = viewer.camera()->unprojectedCoordinatesOf(
        Vec3f(420, 280, viewer.camera()->projectedCoordinatesOf(Vec3f(0, 0, 0)).z));
    EXPECT_NEAR(p.x, expected.x, 1e-3f);
    EXPECT_NEAR(p.y, expected.y, 1e-3f);
    EXPECT_NEAR(p.z, 0.0f, 1e-3f);
    // A pixel near the corner shows only background, so there is no surface to report.
    viewer.point_under_pixel(5, 5, found);
    EXPECT_FALSE(found);
}

} // namespace
