/*
 * Checks that a snapshot shows what the window shows, at the same size and enlarged from several
 * tiles, and that a refused one writes no file. Each pixel comparison draws the scene with
 * show_square, takes the window's frame as the reference, and then loads the written image back
 * from a temporary folder. The remaining tests cover the camera's state after snapshots and the
 * path through the file dialog.
 */
#include "viewer_test_support.h" // GLEW before GLFW's GL header

#include <climits>
#include <cmath>

#include <gtest/gtest.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/renderer/camera.h>

#include <tests/common/test_data.h>

namespace {

using tq::Vec3f;
using viewer_test::Frame;
using viewer_test::TestViewer;

// A square filling the middle of the view, seen from above.
void show_square(TestViewer &viewer) {
    // The model comes first because the fit frames what is in the scene.
    viewer.add_model(viewer_test::make_square(0, 0, 1, Vec3f(1, 0, 0)));
    viewer.camera()->setUpVector(Vec3f(0, 1, 0), true);
    viewer.camera()->setViewDirection(Vec3f(0, 0, -1));
    viewer.fit_screen(nullptr);
    viewer.init();
}

TEST(Snapshot, AtScaleOneEqualsTheWindow) {
    viewer_test::TempDir dir;
    TestViewer viewer;
    show_square(viewer);
    const Frame window = viewer.frame();
    ASSERT_TRUE(viewer.snapshot(dir / "one.png", 1.0f, 0, 0, true));
    const Frame image = viewer_test::load_image(dir / "one.png");
    ASSERT_EQ(image.width, window.width);
    ASSERT_EQ(image.height, window.height);
    // Within one colour step: the tile's projection is rebuilt from the frustum, not copied.
    int differing = 0;
    // Alpha is not compared, only the three colour channels.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c)
                differing += std::abs(image.at(x, y)[c] - window.at(x, y)[c]) > 1 ? 1 : 0;
    if (differing > 0)
        ADD_FAILURE() << differing << " values differ; saved " << viewer_test::save_frame("snapshot_window", window)
                      << " and " << viewer_test::save_frame("snapshot_one", image);
    // Two empty pictures would agree as well, so the window must show something.
    EXPECT_NE(window.drawn_box()[0], -1);
}

TEST(Snapshot, TilesAssembleAScaledImageWithoutSeams) {
    viewer_test::TempDir dir;
    TestViewer viewer;
    show_square(viewer);
    // Bounds of the drawn pixels as left, top, right and bottom, with the last two inclusive.
    const std::vector<int> window_box = viewer.frame().drawn_box();
    // 2.5 times 800 x 600 is 2000 x 1500 from 3 x 3 tiles; white with alpha 0 behind the square.
    ASSERT_TRUE(viewer.snapshot(dir / "big.png", 2.5f, 0, 2, true));
    const Frame image = viewer_test::load_image(dir / "big.png");
    ASSERT_EQ(image.width, 2000);
    ASSERT_EQ(image.height, 1500);

    std::vector<int> box = {-1, -1, -1, -1};
    int holes = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const unsigned char *p = image.at(x, y);
            // All four channels have to match. A white pixel with any opacity counts as part of
            // the square.
            const bool background = p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 0;
            if (background)
                continue;
            if (box[0] < 0)
                box = {x, y, x, y};
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
        }
    }
    // Two pixels are left off on each side, so partly covered edge pixels are not taken for holes.
    // If nothing was drawn the box stays at -1 and the loops do not run, since they would go from
    // 1 to -3.
    for (int y = box[1] + 2; y <= box[3] - 2; ++y)
        for (int x = box[0] + 2; x <= box[2] - 2; ++x)
            holes += image.at(x, y)[3] == 255 ? 0 : 1;
    // Right and bottom are inclusive, so the pixel's outer edge is scaled instead: a last window
    // pixel of 599 ends at 600, which becomes 1500, and the last image pixel is then 1499.
    const bool framed = std::abs(box[0] - 2.5 * window_box[0]) <= 3 && std::abs(box[1] - 2.5 * window_box[1]) <= 3 &&
                        std::abs(box[2] + 1 - 2.5 * (window_box[2] + 1)) <= 3 &&
                        std::abs(box[3] + 1 - 2.5 * (window_box[3] + 1)) <= 3;
    if (!framed || holes > 0)
        ADD_FAILURE() << "square at " << box[0] << ", " << box[1] << " - " << box[2] << ", " << box[3] << " with "
                      << holes << " holes; window square at " << window_box[0] << ", " << window_box[1] << " - "
                      << window_box[2] << ", " << window_box[3] << "; saved "
                      << viewer_test::save_frame("snapshot_big", image);
    // The square crosses tile edges (x = 800, y = 600, ...): a seam would be a hole.
    EXPECT_LT(box[0], 800);
    // Together with the line above this proves that the square spans the first vertical tile edge.
    // Otherwise finding no holes would say nothing about seams.
    EXPECT_GT(box[2], 800);
}

TEST(Snapshot, RefusesWhatItCannotWriteAndLeavesTheCameraAsItWas) {
    viewer_test::TempDir dir;
    TestViewer viewer;
    show_square(viewer);
    tq::Camera *camera = viewer.camera();
    int changes = 0;
    // A client's own slot on the camera. It must survive the snapshots, which the end of the test
    // checks.
    camera->changed.connect([&changes]() { ++changes; });
    const tq::Mat4f projection = camera->projectionMatrix();
    int max_samples = 0;
    // Needs the viewer's OpenGL context, so it can only be asked once the viewer exists. One
    // sample more than this limit is the first refused case.
    glGetIntegerv(GL_MAX_SAMPLES, &max_samples);

    struct Case {
        const char *name;
        float scaling;
        int samples;
    };
    // Scaling 1e5 asks for 8e7 x 6e7 pixels, past what an int counts.
    for (const Case &c : {Case{"samples", 1.0f, max_samples + 1}, Case{"zero", 0.0f, 0}, Case{"nan", NAN, 0},
                          Case{"pixels", 1e5f, 0}}) {
        // NaN is a case of its own because each ordered comparison with it is false, so a plain
        // test for scaling <= 0 would let it through.
        EXPECT_FALSE(viewer.snapshot(dir / (std::string(c.name) + ".png"), c.scaling, c.samples, 1, true)) << c.name;
        EXPECT_FALSE(tq::file_system::is_file(dir / (std::string(c.name) + ".png"))) << c.name;
    }
    // A format the image writer does not know.
    EXPECT_FALSE(viewer.snapshot(dir / "picture.gif", 1.0f, 0, 1, true));

    // A minimised window has no pixels to tile with.
    viewer.callback_event_resize(0, 0);
    EXPECT_FALSE(viewer.snapshot(dir / "minimised.png", 1.0f, 0, 1, true));
    // The projection depends on the window's aspect ratio, so the size has to be back before the
    // matrices are compared.
    viewer.callback_event_resize(800, 600);
    // Shows that the refusals above left the viewer able to write. At 1.5 times the size it also
    // needs several tiles, so the projection really is changed and restored.
    ASSERT_TRUE(viewer.snapshot(dir / "good.png", 1.5f, 0, 1, true));

    // The projection is back and the camera's other slots are still connected.
    EXPECT_EQ(camera->projectionMatrix(), projection);
    // Earlier calls may have raised the signal, so counting starts again here. One move must then
    // give exactly one call.
    changes = 0;
    camera->setPosition(camera->position() + Vec3f(0.1f, 0, 0));
    EXPECT_EQ(changes, 1);
}

TEST(Snapshot, DialogOffersTheModelNameAndChecksTheFormat) {
    viewer_test::TempDir dir;
    TestViewer viewer;
    {
        // Answers the file dialog with this path and records the name the viewer proposed. The
        // block limits it to a single snapshot.
        viewer_test::ScriptedDialog dialog(dir / "shot.JPG");
        EXPECT_TRUE(viewer.snapshot());
        EXPECT_EQ(dialog.offered, "untitled.png");
        // The upper-case extension is accepted and the file keeps the name exactly as given.
        EXPECT_TRUE(tq::file_system::is_file(dir / "shot.JPG"));
    }
    tq::Model *cloud = viewer.add_model(tav_test::data_file("simple.las"));
    ASSERT_NE(cloud, nullptr);
    {
        viewer_test::ScriptedDialog dialog(dir / "shot.gif");
        EXPECT_FALSE(viewer.snapshot());
        // With a model loaded from a file, the proposal is that file's folder and base name with
        // the extension png.
        EXPECT_EQ(dialog.offered, std::string(TAV_TEST_DATA_DIR) + "/simple.png");
        EXPECT_FALSE(tq::file_system::is_file(dir / "shot.gif"));
    }
}

} // namespace
