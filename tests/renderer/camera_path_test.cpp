// The camera's own path: key frames taken in perspective give the curve of their positions alone, those taken in
// orthographic keep the zoom, and no zoom of a recorded or read path makes the projection non-finite.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/key_frame_interpolator.h>
#include <tavmar/renderer/manipulated_camera_frame.h>

#include <tests/common/key_frame_curve.h>
#include <tests/common/log_records.h>
#include <tests/common/temp_dir.h>
#include <tests/renderer/camera_test_support.h>

namespace {

using tq::Camera;
using tq::KeyFrameInterpolator;
using tq::Vec3f;

// A plot of 72 m radius, far from the origin as a cloud translated by its first point is.
constexpr float kRadius = 72.0f;
const Vec3f kCentre(480.0f, -215.0f, 12.0f);

// The application's viewer camera on the plot, looking along -x with z up.
void make_camera(Camera &camera, Camera::Type type) {
    camera.setScreenWidthAndHeight(800, 600);
    camera.setType(type);
    camera.setUpVector(Vec3f(0, 0, 1), true);
    camera.setViewDirection(Vec3f(-1, 0, 0));
    camera.setSceneCenter(kCentre);
    camera.setSceneRadius(kRadius);
    camera.showEntireScene();
}

// The viewer's arrow keys, steps of 0.05 r: Up (forward) and Ctrl + Right (to the right); negative steps go back.
void move(Camera &camera, const Vec3f &local) {
    camera.frame()->translate(camera.frame()->inverseTransformOf(local * (0.05f * kRadius)));
}
void dolly(Camera &camera, float steps) {
    move(camera, Vec3f(0, 0, -steps));
}
void strafe(Camera &camera, float steps) {
    move(camera, Vec3f(steps, 0, 0));
}

// Alt + K: the camera's frame joins its path, and the scene radius grows to reach the camera.
bool add_keyframe(Camera &camera) {
    const bool added = camera.keyframe_interpolator->add_keyframe(*camera.frame());
    camera.setSceneRadius(std::max(camera.sceneRadius(), (camera.position() - camera.sceneCenter()).length()));
    return added;
}

std::vector<Vec3f> keyframe_positions(const KeyFrameInterpolator &path) {
    std::vector<Vec3f> positions;
    for (std::size_t i = 0; i < path.number_of_keyframes(); ++i)
        positions.push_back(path.keyframe_position(i));
    return positions;
}

// The same positions frame for frame, within tolerance (metres).
::testing::AssertionResult same_positions(const std::vector<Vec3f> &got, const std::vector<Vec3f> &expected,
                                          float tolerance) {
    if (got.size() != expected.size())
        return ::testing::AssertionFailure() << got.size() << " frames, expected " << expected.size();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!((got[i] - expected[i]).length() <= tolerance))
            return ::testing::AssertionFailure()
                   << "frame " << i << " of " << got.size() << ": (" << got[i] << ") is "
                   << (got[i] - expected[i]).length() << " m from (" << expected[i] << ")";
    return ::testing::AssertionSuccess();
}

bool finite_matrix(const tq::Mat4f &m) {
    for (std::size_t i = 0; i < 16; ++i)
        if (!std::isfinite(m[i]))
            return false;
    return true;
}

class RecordedCameraPath : public cam_test::ManualClockTest {
protected:
    // Plays the camera's path to its end; the camera's position at each change, with check run there too.
    std::vector<Vec3f> play(Camera &camera, const std::function<void()> &check = nullptr) {
        std::vector<Vec3f> shown;
        const int id = camera.changed.connect([&]() {
            shown.push_back(camera.position());
            if (check)
                check();
        });
        camera.keyframe_interpolator->start_interpolation();
        clock_.advance(1000000);
        camera.changed.disconnect(id);
        EXPECT_FALSE(camera.keyframe_interpolator->is_interpolation_started());
        return shown;
    }
};

// Five key frames taken in perspective while moving forward and sideways (which changes the pivot's depth): the
// path and its playback are the curve of the positions alone, with either method, and played in orthographic they
// leave the zoom as it is.
TEST_F(RecordedCameraPath, PerspectiveKeyFramesPlayTheCurveOfTheirPositions) {
    for (const auto method : {KeyFrameInterpolator::INTERPOLATION, KeyFrameInterpolator::FITTING}) {
        const bool fitting = method == KeyFrameInterpolator::FITTING;
        const std::string what = fitting ? "fitting" : "interpolation";
        Camera camera;
        make_camera(camera, Camera::PERSPECTIVE);
        KeyFrameInterpolator &path = *camera.keyframe_interpolator;
        path.set_interpolation_method(method);
        ASSERT_TRUE(add_keyframe(camera)) << what;
        const float moves[][2] = {{10, 0}, {0, 12}, {-4, 6}, {8, -10}}; // forward, right
        for (const auto &m : moves) {
            dolly(camera, m[0]);
            strafe(camera, m[1]);
            ASSERT_TRUE(add_keyframe(camera)) << what;
        }
        const std::vector<Vec3f> expected =
            tav_test::positions_curve(keyframe_positions(path), path.duration(), fitting);

        std::vector<Vec3f> built;
        for (const tq::Frame &frame : path.interpolate())
            built.push_back(frame.position());
        EXPECT_TRUE(same_positions(built, expected, 1e-4f)) << what;

        dolly(camera, -20);
        EXPECT_TRUE(same_positions(play(camera), expected, 1e-4f)) << what << ", played";

        camera.setType(Camera::ORTHOGRAPHIC);
        const float coef = camera.orthoCoef();
        int zoomed = 0;
        EXPECT_TRUE(same_positions(play(camera, [&]() { zoomed += camera.orthoCoef() != coef; }), expected, 1e-4f))
            << what << ", played in orthographic";
        EXPECT_EQ(zoomed, 0) << what << ": frames that changed the zoom";
    }
}

// A perspective key frame where the last one stands is refused, whatever the pivot did meanwhile.
TEST_F(RecordedCameraPath, APerspectiveKeyFrameAtTheLastPositionIsRefused) {
    Camera camera;
    make_camera(camera, Camera::PERSPECTIVE);
    ASSERT_TRUE(add_keyframe(camera));
    camera.setPivotPoint(kCentre + Vec3f(-40, 25, 0)); // deeper
    tav_test::LogRecords log;
    EXPECT_FALSE(add_keyframe(camera));
    EXPECT_TRUE(log.contains(el::Level::Warning, "too close to the previous one"));
    EXPECT_EQ(camera.keyframe_interpolator->number_of_keyframes(), 1u);
}

// A path of orthographic and perspective key frames is the curve of their positions, which plays in either
// projection leaving the zoom alone; so an orthographic key frame that changes only the zoom is refused there.
TEST_F(RecordedCameraPath, AMixedPathIsTheCurveOfItsPositions) {
    Camera camera;
    make_camera(camera, Camera::ORTHOGRAPHIC);
    KeyFrameInterpolator &path = *camera.keyframe_interpolator;
    ASSERT_TRUE(add_keyframe(camera));
    strafe(camera, 6);
    ASSERT_TRUE(add_keyframe(camera));
    camera.setType(Camera::PERSPECTIVE);
    dolly(camera, 8);
    ASSERT_TRUE(add_keyframe(camera));
    camera.setType(Camera::ORTHOGRAPHIC);
    strafe(camera, -10);
    ASSERT_TRUE(add_keyframe(camera));
    camera.setOrthoCoef(0.5f * camera.orthoCoef());
    {
        tav_test::LogRecords log;
        EXPECT_FALSE(add_keyframe(camera));
        EXPECT_TRUE(log.contains(el::Level::Warning, "too close to the previous one"));
    }
    const std::vector<Vec3f> expected = tav_test::positions_curve(keyframe_positions(path), path.duration(), false);

    const float coef = camera.orthoCoef();
    int zoomed = 0;
    EXPECT_TRUE(same_positions(play(camera, [&]() { zoomed += camera.orthoCoef() != coef; }), expected, 1e-4f));
    EXPECT_EQ(zoomed, 0) << "frames that changed the zoom";
    camera.setType(Camera::PERSPECTIVE);
    EXPECT_TRUE(same_positions(play(camera), expected, 1e-4f)) << "played in perspective";
}

// Zooms that a file brings or a spline makes of them: the projection stays finite at every played frame and never
// turns the view over.
TEST_F(RecordedCameraPath, NoZoomMakesTheProjectionNonFiniteOrMirrored) {
    tav_test::TempDir dir;
    // 1e8 m in front of the pivot, and 50 m to the side of that.
    const auto far_position = [](float side) {
        return std::to_string(kCentre.x + 1e8f) + " " + std::to_string(kCentre.y + side) + " " +
               std::to_string(kCentre.z);
    };
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        // 2e-38 has a finite projection, but at a pivot 1e8 m deep its coefficient is below the smallest float.
        {"a tiny half size far from the pivot",
         "\tnum_key_frames: 2\n"
         "\tframe: 0\n\t\tposition: " +
             far_position(0) +
             "\n\t\torientation: 0.5 0.5 0.5 0.5\n\t\ttime: 0\n\t\tortho_zoom: 2e-38 0\n"
             "\tframe: 1\n\t\tposition: " +
             far_position(50) + "\n\t\torientation: 0.5 0.5 0.5 0.5\n\t\ttime: 1\n\t\tortho_zoom: 4e-38 0\n"},
        // Zoomed in while moving sideways, held, zoomed out: the spline through the half sizes swings below 0.
        {"a spline through a sharp zoom",
         "\tnum_key_frames: 4\n"
         "\tframe: 0\n\t\tposition: 700 -290 12\n\t\torientation: 0.5 0.5 0.5 0.5\n\t\ttime: 0\n"
         "\t\tortho_zoom: 80 0\n"
         "\tframe: 1\n\t\tposition: 700 -240 12\n\t\torientation: 0.5 0.5 0.5 0.5\n\t\ttime: 1\n"
         "\t\tortho_zoom: 0.5 0\n"
         "\tframe: 2\n\t\tposition: 700 -190 12\n\t\torientation: 0.5 0.5 0.5 0.5\n\t\ttime: 2\n"
         "\t\tortho_zoom: 0.5 0\n"
         "\tframe: 3\n\t\tposition: 700 -140 12\n\t\torientation: 0.5 0.5 0.5 0.5\n\t\ttime: 3\n"
         "\t\tortho_zoom: 80 0\n"},
    };
    for (const auto &c : cases) {
        const std::string file = dir / "path.txt";
        std::ofstream(file) << c.text;
        Camera camera;
        make_camera(camera, Camera::ORTHOGRAPHIC);
        ASSERT_TRUE(camera.keyframe_interpolator->read_keyframes(file)) << c.name;
        int bad = 0;
        const std::vector<Vec3f> shown = play(camera, [&]() {
            const tq::Mat4f &projection = camera.projectionMatrix();
            if (!finite_matrix(projection) || !(projection[0] > 0.0f) || !(projection[5] > 0.0f)) {
                if (bad++ == 0)
                    ADD_FAILURE() << c.name << ": projection\n" << projection;
            }
        });
        EXPECT_GT(shown.size(), 1u) << c.name;
        EXPECT_EQ(bad, 0) << c.name << ": frames of " << shown.size();
    }
}

} // namespace
