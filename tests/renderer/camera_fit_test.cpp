// Fits, projection switches, animated fits and camera paths on a survey-sized scene far from the origin.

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

#include <tests/common/log_records.h>
#include <tests/common/temp_dir.h>
#include <tests/renderer/camera_test_support.h>

namespace {

using cam_test::vec_near;
using tq::Camera;
using tq::Quatf;
using tq::Vec3f;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// An 800 x 600 x 40 m survey whose centre lies hundreds of metres from the origin, as a cloud translated by its
// first point is.
const Vec3f kLow(150.0f, -420.0f, -35.0f);
const Vec3f kHigh(950.0f, 180.0f, 5.0f);

// The camera the application's viewer makes, then given the scene and fitted.
void make_viewer_camera(Camera &camera) {
    camera.setScreenWidthAndHeight(kWidth, kHeight);
    camera.setType(Camera::ORTHOGRAPHIC);
    camera.setUpVector(Vec3f(0, 0, 1), true);
    camera.setViewDirection(Vec3f(-1, 0, 0));
    camera.showEntireScene();
    camera.setSceneBoundingBox(kLow, kHigh);
    camera.showEntireScene();
}

// The window rectangle (pixels) that holds the projected corners of a box.
struct Footprint {
    float xmin = 1e30f, ymin = 1e30f, xmax = -1e30f, ymax = -1e30f;
    float width() const { return xmax - xmin; }
    float height() const { return ymax - ymin; }
    float area() const { return width() * height(); }
    bool inside_window() const { return xmin >= 0 && ymin >= 0 && xmax <= kWidth && ymax <= kHeight; }
};

Footprint footprint(const Camera &camera, const Vec3f &low, const Vec3f &high) {
    Footprint f;
    for (int i = 0; i < 8; ++i) {
        const Vec3f corner((i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z);
        const Vec3f w = camera.projectedCoordinatesOf(corner);
        f.xmin = std::min(f.xmin, w.x);
        f.xmax = std::max(f.xmax, w.x);
        f.ymin = std::min(f.ymin, w.y);
        f.ymax = std::max(f.ymax, w.y);
    }
    return f;
}

// The window rectangle that holds the outline of a sphere centred on the view axis: by symmetry, its outline
// points lie on the two great circles through the view axis and the camera's up and right vectors.
Footprint sphere_footprint(const Camera &camera, const Vec3f &centre, float radius) {
    Footprint f;
    const Vec3f axis = camera.viewDirection();
    for (const Vec3f &across : {camera.upVector(), camera.rightVector()})
        for (int i = 0; i < 7200; ++i) {
            const float angle = static_cast<float>(i) * 2.0f * static_cast<float>(M_PI) / 7200.0f;
            const Vec3f w =
                camera.projectedCoordinatesOf(centre + radius * (std::cos(angle) * across + std::sin(angle) * axis));
            f.xmin = std::min(f.xmin, w.x);
            f.xmax = std::max(f.xmax, w.x);
            f.ymin = std::min(f.ymin, w.y);
            f.ymax = std::max(f.ymax, w.y);
        }
    return f;
}

TEST(CameraFit, AViewerCameraStandsAtTheSceneAndKeepsItsSizeAcrossSwitches) {
    Camera camera;
    make_viewer_camera(camera);
    const float r = camera.sceneRadius();

    // The orthographic fit spans the scene's radius at the pivot in the narrower direction.
    float hw, hh;
    camera.getOrthoWidthHeight(hw, hh);
    EXPECT_NEAR(std::min(hw, hh), r, 1e-3f * r);

    // The whole scene, and its section through the centre across the view (at the pivot's depth), where both
    // projections agree; perspective shows the scene's near half larger.
    const Vec3f centre = camera.sceneCenter();
    const Vec3f section_low(centre.x, kLow.y, kLow.z), section_high(centre.x, kHigh.y, kHigh.z);
    const Footprint fitted = footprint(camera, kLow, kHigh);
    const Footprint fitted_section = footprint(camera, section_low, section_high);
    ASSERT_TRUE(fitted.inside_window());
    ASSERT_GT(fitted.width(), 0.4f * kWidth);
    for (int i = 0; i < 6; ++i) {
        camera.setType(camera.type() == Camera::PERSPECTIVE ? Camera::ORTHOGRAPHIC : Camera::PERSPECTIVE);
        const Footprint now = footprint(camera, kLow, kHigh);
        const Footprint section = footprint(camera, section_low, section_high);
        EXPECT_TRUE(now.inside_window()) << "switch " << i;
        // Within the perspective fit's margin (the fit shows the sphere 8 % smaller than the orthographic one).
        EXPECT_NEAR(section.width() / fitted_section.width(), 1.0f, 0.1f) << "switch " << i;
        EXPECT_NEAR(section.height() / fitted_section.height(), 1.0f, 0.1f) << "switch " << i;
        EXPECT_GT(now.area() / fitted.area(), 0.8f) << "switch " << i;
        EXPECT_LT(now.area() / fitted.area(), 2.0f) << "switch " << i;
        if (camera.type() == Camera::ORTHOGRAPHIC) {
            // The scale bar's units per pixel measure what is shown.
            const float per_pixel = camera.pixelGLRatio(centre);
            EXPECT_NEAR(now.width() * per_pixel, kHigh.y - kLow.y, 1e-3f * r) << "switch " << i;
        }
    }
}

// Each fit in each projection: the camera at the distance a perspective fit chooses for the target, the target in
// the middle of the view, the orthographic view spanning it. Where the pivot lies at the target's depth (the scene
// and screen-region fits), switching projection keeps the target's size.
TEST(CameraFit, EveryFitPlacesTheCameraAtThePerspectiveDistance) {
    const Vec3f centre = 0.5f * (kLow + kHigh);
    const Vec3f tree_low = centre + Vec3f(10, 20, -20), tree_high = tree_low + Vec3f(6, 6, 25);
    struct Fit {
        const char *name;
        std::function<void(Camera &)> run;
        Vec3f centre;
        float radius; // 0: the screen region's half height, measured before the fit
        bool pivot_at_depth;
    };
    const std::vector<Fit> fits = {
        {"showEntireScene", [](Camera &c) { c.showEntireScene(); }, centre, 0.5f * (kHigh - kLow).length(), true},
        {"fitSphere", [&](Camera &c) { c.fitSphere(centre + Vec3f(0, 100, 0), 50.0f); }, centre + Vec3f(0, 100, 0),
         50.0f, false},
        {"fitBoundingBox", [&](Camera &c) { c.fitBoundingBox(tree_low, tree_high); }, 0.5f * (tree_low + tree_high),
         0.5f * (tree_high - tree_low).length(), false},
        {"fitScreenRegion", [](Camera &c) { c.fitScreenRegion(300, 200, 500, 400); }, Vec3f(), 0.0f, true},
    };
    for (const Camera::Type type : {Camera::PERSPECTIVE, Camera::ORTHOGRAPHIC}) {
        for (const Fit &fit : fits) {
            Camera camera;
            make_viewer_camera(camera);
            camera.setType(type);
            Vec3f target = fit.centre;
            float radius = fit.radius;
            if (radius == 0.0f) {
                // The region's centre and half height at the scene centre's depth.
                Vec3f o, d;
                const float depth = camera.distanceToSceneCenter();
                camera.convertClickToLine(400, 300, o, d);
                target = o + d * (depth / tq::dot(d, camera.viewDirection()));
                camera.convertClickToLine(400, 200, o, d);
                radius = (o + d * (depth / tq::dot(d, camera.viewDirection())) - target).length();
            }
            fit.run(camera);
            const std::string what = std::string(fit.name) + (type == Camera::PERSPECTIVE ? " perspective" : " ortho");
            const Vec3f w = camera.projectedCoordinatesOf(target);
            EXPECT_NEAR(w.x, kWidth / 2.0f, 1.0f) << what;
            EXPECT_NEAR(w.y, kHeight / 2.0f - 1.0f, 1.0f) << what;
            // Seen in perspective from where the camera stands, the target's sphere fills the window's narrower
            // extent, its height.
            Camera perspective(camera);
            perspective.setType(Camera::PERSPECTIVE);
            const Footprint sphere = sphere_footprint(perspective, target, radius);
            EXPECT_NEAR(sphere.height(), kHeight, 1.0f) << what;
            EXPECT_LT(sphere.width(), kWidth) << what;
            if (type == Camera::ORTHOGRAPHIC) {
                float hw, hh;
                camera.getOrthoWidthHeight(hw, hh);
                EXPECT_NEAR(std::min(hw, hh), radius, 2e-3f * radius) << what;
            }
            if (!fit.pivot_at_depth)
                continue;
            // The target's size on screen, by a point on its sphere to the side, before and after switches.
            const Vec3f side = target + camera.rightVector() * radius;
            const float before = camera.projectedCoordinatesOf(side).x - w.x;
            for (int i = 0; i < 3; ++i) {
                camera.setType(camera.type() == Camera::PERSPECTIVE ? Camera::ORTHOGRAPHIC : Camera::PERSPECTIVE);
                const float now = camera.projectedCoordinatesOf(side).x - camera.projectedCoordinatesOf(target).x;
                EXPECT_NEAR(now / before, 1.0f, 0.1f) << what << ", switch " << i;
            }
        }
    }
}

// Zooming an orthographic view far in and out again: each step scales the view about the pivot by the step's
// factor, none of the scene falls outside the near and far planes, and a switch to perspective changes the size at
// the pivot no more than it does unzoomed; straight back, the orthographic view is as it was.
TEST(CameraFit, OrthographicViewsShowTheWholeDepthOfTheScene) {
    Camera camera;
    make_viewer_camera(camera);
    camera.setPivotPoint(camera.sceneCenter() + Vec3f(-100, 150, 10)); // as a pick leaves it
    tq::ManipulatedCameraFrame *frame = camera.frame();
    Vec3f pivot_on_screen = camera.projectedCoordinatesOf(camera.pivotPoint());
    float hw, hh;
    camera.getOrthoWidthHeight(hw, hh);
    float expected = hw;
    // Width of the pivot's surroundings in perspective over that in this orthographic view.
    const auto switch_ratio = [](const Camera &ortho, float half) {
        Camera perspective(ortho);
        perspective.setPivotPoint(ortho.pivotPoint());
        perspective.setType(Camera::PERSPECTIVE);
        const Vec3f side = ortho.pivotPoint() + ortho.rightVector() * half;
        const auto width = [&side](const Camera &c) {
            return c.projectedCoordinatesOf(side).x - c.projectedCoordinatesOf(c.pivotPoint()).x;
        };
        return width(perspective) / width(ortho);
    };
    const float unzoomed_ratio = switch_ratio(camera, 0.5f * hw);
    const auto check = [&](const std::string &what) {
        camera.getOrthoWidthHeight(hw, hh);
        EXPECT_NEAR(hw / expected, 1.0f, 1e-3f) << what;
        const Vec3f pivot = camera.projectedCoordinatesOf(camera.pivotPoint());
        EXPECT_NEAR(pivot.x, pivot_on_screen.x, 0.5f) << what;
        EXPECT_NEAR(pivot.y, pivot_on_screen.y, 0.5f) << what;
        for (int i = 0; i < 8; ++i) {
            const Vec3f corner((i & 1) ? kHigh.x : kLow.x, (i & 2) ? kHigh.y : kLow.y, (i & 4) ? kHigh.z : kLow.z);
            const float depth = -camera.cameraCoordinatesOf(corner).z;
            EXPECT_GE(depth, camera.zNear() - 1e-3f) << what << ", corner " << i;
            EXPECT_LE(depth, camera.zFar() + 1e-3f) << what << ", corner " << i;
        }
    };
    for (int i = 0; i < 30; ++i) {
        frame->action_zoom(1, &camera);
        expected *= 0.9f;
        check("in, step " + std::to_string(i));
    }
    // A switch to perspective changes the size at the pivot as it does before the zoom.
    EXPECT_NEAR(switch_ratio(camera, 0.5f * hw) / unzoomed_ratio, 1.0f, 0.02f);

    for (int i = 0; i < 30; ++i) {
        frame->action_zoom(-1, &camera);
        expected *= 1.1f;
        check("out, step " + std::to_string(i));
    }
    EXPECT_EQ(camera.orthoZoomAdvance(), 0.0f);

    // Zoomed in again and switched to perspective and back: the orthographic view is as it was. Moved in
    // perspective meanwhile, the switch gives the coefficient tan(fov / 2) as ever.
    for (int i = 0; i < 30; ++i)
        frame->action_zoom(1, &camera);
    const Vec3f ortho_position = camera.position();
    const float ortho_coef = camera.orthoCoef();
    camera.setType(Camera::PERSPECTIVE);
    camera.setType(Camera::ORTHOGRAPHIC);
    EXPECT_TRUE(vec_near(camera.position(), ortho_position, 0.0f));
    EXPECT_EQ(camera.orthoCoef(), ortho_coef);
    camera.getOrthoWidthHeight(hw, hh);
    expected = hw;
    check("orthographic after a switch to perspective and back");
    camera.setType(Camera::PERSPECTIVE);
    frame->action_turn(0.01f, nullptr);
    camera.setType(Camera::ORTHOGRAPHIC);
    EXPECT_EQ(camera.orthoCoef(), std::tan(camera.fieldOfView() / 2));
}

class CameraAnimatedFit : public cam_test::ManualClockTest {};

// The animated fit ends where the immediate fit ends; in orthographic the view size starts where it was and the
// pivot stays the camera's own.
TEST_F(CameraAnimatedFit, EndsWhereTheImmediateFitEnds) {
    for (const Camera::Type type : {Camera::PERSPECTIVE, Camera::ORTHOGRAPHIC}) {
        const std::string what = type == Camera::PERSPECTIVE ? "perspective" : "ortho";
        Camera camera;
        make_viewer_camera(camera);
        camera.setType(type);
        // Somewhere else: turned, zoomed in, a pivot on the scene's edge.
        camera.frame()->rotateAroundPoint(Quatf(Vec3f(0, 0, 1), 0.6f), camera.pivotPoint());
        for (int i = 0; i < 8; ++i)
            camera.frame()->action_zoom(1, &camera);
        camera.setPivotPoint(camera.sceneCenter() + Vec3f(-100, 200, 0));

        Camera immediate(camera);
        immediate.setPivotPoint(camera.pivotPoint());
        immediate.showEntireScene();

        float hw0, hh0;
        camera.getOrthoWidthHeight(hw0, hh0);
        camera.interpolateToFitScene();
        clock_.run_due();
        float hw, hh;
        camera.getOrthoWidthHeight(hw, hh);
        EXPECT_NEAR(hh, hh0, 1e-4f * hh0) << what; // no jump at the start
        clock_.advance(1000);
        ASSERT_EQ(clock_.pending(), 0u);
        EXPECT_TRUE(vec_near(camera.position(), immediate.position(), 1e-3f)) << what;
        EXPECT_TRUE(vec_near(camera.pivotPoint(), immediate.pivotPoint(), 0.0f)) << what;
        if (type == Camera::PERSPECTIVE)
            continue;
        float ihw, ihh;
        immediate.getOrthoWidthHeight(ihw, ihh);
        camera.getOrthoWidthHeight(hw, hh);
        EXPECT_NEAR(hh, ihh, 1e-4f * ihh) << what;
        EXPECT_NEAR(hw, ihw, 1e-4f * ihw) << what;
    }
}

// An orthographic look-at at a point inside the scene: it shows at the end what the look-at shows at 0.9 of the way
// (the point in the middle of the view, ten times larger), from outside the scene's clipping sphere, so that nothing
// is cut; a switch to perspective then stands at 0.9 of the way.
TEST_F(CameraAnimatedFit, OrthographicLookAtEndsOutsideTheScene) {
    Camera camera;
    make_viewer_camera(camera);
    const Vec3f point = camera.sceneCenter() + Vec3f(-80, 60, 5);
    const Vec3f start = camera.position();
    camera.setPivotPoint(point);
    float hw, hh;
    camera.getOrthoWidthHeight(hw, hh);
    const float expected = hw * 0.1f * (point - start).length() / -camera.cameraCoordinatesOf(point).z;
    camera.interpolateToLookAt(point);
    clock_.advance(1000);
    ASSERT_EQ(clock_.pending(), 0u);
    camera.getOrthoWidthHeight(hw, hh);
    EXPECT_NEAR(hw / expected, 1.0f, 1e-3f);
    const Vec3f w = camera.projectedCoordinatesOf(point);
    EXPECT_NEAR(w.x, kWidth / 2.0f, 0.5f);
    EXPECT_NEAR(w.y, kHeight / 2.0f - 1.0f, 0.5f);
    for (int i = 0; i < 8; ++i) {
        const Vec3f corner((i & 1) ? kHigh.x : kLow.x, (i & 2) ? kHigh.y : kLow.y, (i & 4) ? kHigh.z : kLow.z);
        const float depth = -camera.cameraCoordinatesOf(corner).z;
        EXPECT_GE(depth, camera.zNear() - 1e-3f) << "corner " << i;
        EXPECT_LE(depth, camera.zFar() + 1e-3f) << "corner " << i;
    }
    camera.setType(Camera::PERSPECTIVE);
    EXPECT_TRUE(vec_near(camera.position(), 0.9f * point + 0.1f * start, 1e-2f));
}

// Three key frames taken while orbiting the fitted scene: every frame of the path keeps the scene in the window,
// in orthographic as in perspective.
TEST(CameraPath, ThreeKeyFramesKeepTheSceneInTheWindow) {
    for (const Camera::Type type : {Camera::ORTHOGRAPHIC, Camera::PERSPECTIVE}) {
        Camera camera;
        make_viewer_camera(camera);
        camera.setType(type);
        tq::KeyFrameInterpolator &path = *camera.keyframe_interpolator;
        tq::ManipulatedCameraFrame *frame = camera.frame();
        const Quatf turns[] = {Quatf(), Quatf(Vec3f(0, 1, 0), -0.5f), Quatf(Vec3f(1, 0, 0), 0.7f)};
        for (const Quatf &turn : turns) {
            frame->rotateAroundPoint(turn, camera.pivotPoint());
            ASSERT_TRUE(path.add_keyframe(*frame));
        }
        const std::vector<tq::Frame> &frames = path.interpolate();
        ASSERT_GT(frames.size(), 30u);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            frame->setPositionAndOrientation(frames[i].position(), frames[i].orientation());
            const Vec3f w = camera.projectedCoordinatesOf(camera.sceneCenter());
            EXPECT_TRUE(w.x > 0.25f * kWidth && w.x < 0.75f * kWidth && w.y > 0.25f * kHeight && w.y < 0.75f * kHeight)
                << (type == Camera::PERSPECTIVE ? "perspective" : "ortho") << " frame " << i << ": centre at " << w;
        }
    }
}

// Alt + K in the viewer: the camera's frame joins its path, and the scene radius grows to reach the camera.
bool add_viewer_keyframe(Camera &camera) {
    const bool added = camera.keyframe_interpolator->add_keyframe(*camera.frame());
    camera.setSceneRadius(std::max(camera.sceneRadius(), (camera.position() - camera.sceneCenter()).length()));
    return added;
}

// Turns the camera about the world's vertical through the pivot.
void orbit(Camera &camera, float angle) {
    tq::ManipulatedCameraFrame *frame = camera.frame();
    frame->rotateAroundPoint(Quatf(frame->transformOf(Vec3f(0, 0, 1)), angle), camera.pivotPoint());
}

void zoom(Camera &camera, int steps) {
    for (int i = 0; i < std::abs(steps); ++i)
        camera.frame()->action_zoom(steps > 0 ? 1 : -1, &camera);
}

struct View {
    tq::Mat4f model_view, projection;
};

View view_of(const Camera &camera) {
    return {camera.modelViewMatrix(), camera.projectionMatrix()};
}

// Each entry within a relative tolerance (the orthographic scale entries are about 1e-3, the translations 1e3).
::testing::AssertionResult same_view(const Camera &camera, const View &expected) {
    const View now = view_of(camera);
    const auto compare = [](const char *what, const tq::Mat4f &a, const tq::Mat4f &b, float floor) {
        for (std::size_t i = 0; i < 16; ++i)
            if (!(std::abs(a[i] - b[i]) <= 1e-4f * std::max(std::abs(a[i]), std::abs(b[i])) + floor))
                return ::testing::AssertionFailure() << what << " entry " << i << ": " << a[i] << " vs " << b[i];
        return ::testing::AssertionSuccess();
    };
    const ::testing::AssertionResult mv = compare("model-view", now.model_view, expected.model_view, 1e-4f);
    return mv ? compare("projection", now.projection, expected.projection, 1e-9f) : mv;
}

class CameraPathPlayback : public cam_test::ManualClockTest {};

// Key frames taken with zooms between them, the first zoom alone: the path plays from the first key frame's view to
// the last one's, zoom included, in either projection and with either method. In orthographic, where a zoom from
// the fitted view scales the view without moving the camera, the key frame after the zoom alone is accepted; one
// with nothing changed is still refused.
TEST_F(CameraPathPlayback, ZoomsReplayInBothProjections) {
    for (const Camera::Type type : {Camera::ORTHOGRAPHIC, Camera::PERSPECTIVE}) {
        for (const auto method : {tq::KeyFrameInterpolator::INTERPOLATION, tq::KeyFrameInterpolator::FITTING}) {
            const std::string what = std::string(type == Camera::PERSPECTIVE ? "perspective" : "ortho") +
                                     (method == tq::KeyFrameInterpolator::FITTING ? ", fitting" : "");
            Camera camera;
            make_viewer_camera(camera);
            camera.setType(type);
            tq::KeyFrameInterpolator &path = *camera.keyframe_interpolator;
            path.set_interpolation_method(method);
            ASSERT_TRUE(add_viewer_keyframe(camera)) << what;
            const View first = view_of(camera);
            zoom(camera, 4);
            EXPECT_TRUE(add_viewer_keyframe(camera)) << what;
            {
                tav_test::LogRecords log;
                EXPECT_FALSE(add_viewer_keyframe(camera)) << what;
                EXPECT_TRUE(log.contains(el::Level::Warning, "too close to the previous one")) << what;
            }
            orbit(camera, 0.4f);
            zoom(camera, 3);
            ASSERT_TRUE(add_viewer_keyframe(camera)) << what;
            const View last = view_of(camera);
            ASSERT_EQ(path.number_of_keyframes(), 3u) << what;

            // Elsewhere, zoomed out, then played.
            orbit(camera, -0.8f);
            zoom(camera, -6);
            path.start_interpolation();
            clock_.run_due();
            EXPECT_TRUE(same_view(camera, first)) << what << ", first frame";
            clock_.advance(100000);
            ASSERT_FALSE(path.is_interpolation_started()) << what;
            EXPECT_TRUE(same_view(camera, last)) << what << ", last frame";
        }
    }
}

// A pure orthographic zoom between two key frames plays as a steady zoom: the view shrinks at every frame, the
// camera stays where it is.
TEST_F(CameraPathPlayback, APureOrthographicZoomPlaysSteadily) {
    Camera camera;
    make_viewer_camera(camera);
    ASSERT_TRUE(add_viewer_keyframe(camera));
    const Vec3f position = camera.position();
    zoom(camera, 5);
    ASSERT_TRUE(add_viewer_keyframe(camera));
    ASSERT_TRUE(vec_near(camera.position(), position, 0.0f)); // the zoom alone
    std::vector<float> half_heights;
    camera.changed.connect([&]() {
        float hw, hh;
        camera.getOrthoWidthHeight(hw, hh);
        half_heights.push_back(hh);
        EXPECT_TRUE(vec_near(camera.position(), position, 1e-3f));
    });
    camera.keyframe_interpolator->start_interpolation();
    clock_.advance(100000);
    ASSERT_EQ(half_heights.size(), 31u);
    for (std::size_t i = 1; i < half_heights.size(); ++i)
        EXPECT_LT(half_heights[i], half_heights[i - 1]) << "frame " << i;
    EXPECT_NEAR(half_heights.back() / half_heights.front(), std::pow(0.9f, 5.0f), 1e-4f);
}

// A path recorded in orthographic, played in perspective: each key frame shows what a switch to perspective shows
// there, the zooms becoming moves toward the pivot.
TEST_F(CameraPathPlayback, AnOrthographicPathPlaysInPerspectiveAsTheSwitchShowsIt) {
    Camera camera;
    make_viewer_camera(camera);
    ASSERT_TRUE(add_viewer_keyframe(camera));
    Camera first(camera);
    zoom(camera, 5);
    ASSERT_TRUE(add_viewer_keyframe(camera));
    Camera last(camera);
    for (Camera *switched : {&first, &last}) {
        switched->setPivotPoint(camera.pivotPoint());
        switched->setType(Camera::PERSPECTIVE);
    }
    ASSERT_GT((last.position() - camera.position()).length(), 0.1f * camera.sceneRadius()); // moved forward

    camera.setType(Camera::PERSPECTIVE);
    zoom(camera, -3);
    camera.keyframe_interpolator->start_interpolation();
    clock_.run_due();
    EXPECT_TRUE(same_view(camera, view_of(first))) << "first frame";
    clock_.advance(100000);
    EXPECT_TRUE(same_view(camera, view_of(last))) << "last frame";
}

// The zoom goes through the camera-path file: another camera reading it plays the zoom it was saved with. The same
// file without its zoom lines, as files were written before, reads as it always did and leaves the zoom alone.
TEST_F(CameraPathPlayback, TheFileKeepsTheZoomAndFilesWithoutItReadAsBefore) {
    tav_test::TempDir dir;
    Camera recording;
    make_viewer_camera(recording);
    ASSERT_TRUE(add_viewer_keyframe(recording));
    orbit(recording, 0.3f);
    zoom(recording, 4);
    ASSERT_TRUE(add_viewer_keyframe(recording));
    const View recorded = view_of(recording);
    const std::string file = dir / "zoom.txt";
    ASSERT_TRUE(recording.keyframe_interpolator->save_keyframes(file));

    Camera playing;
    make_viewer_camera(playing);
    playing.setSceneRadius(recording.sceneRadius());
    ASSERT_TRUE(playing.keyframe_interpolator->read_keyframes(file));
    playing.keyframe_interpolator->start_interpolation();
    clock_.advance(100000);
    EXPECT_TRUE(same_view(playing, recorded));

    // Without the zoom lines.
    const std::string old_file = dir / "old.txt";
    {
        std::ifstream in(file);
        std::ofstream out(old_file);
        std::string line;
        while (std::getline(in, line))
            if (line.find("ortho_zoom") == std::string::npos)
                out << line << "\n";
    }
    tq::KeyFrameInterpolator plain(nullptr);
    ASSERT_TRUE(plain.read_keyframes(old_file));
    Camera old;
    make_viewer_camera(old);
    zoom(old, 2);
    const float coef = old.orthoCoef();
    ASSERT_TRUE(old.keyframe_interpolator->read_keyframes(old_file));
    ASSERT_EQ(old.keyframe_interpolator->number_of_keyframes(), 2u);
    const std::vector<tq::Frame> frames = old.keyframe_interpolator->interpolate();
    ASSERT_EQ(frames.size(), plain.interpolate().size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].position(), plain.interpolate()[i].position()) << "frame " << i;
        EXPECT_EQ(frames[i].orientation(), plain.interpolate()[i].orientation()) << "frame " << i;
    }
    old.keyframe_interpolator->start_interpolation();
    clock_.advance(100000);
    EXPECT_EQ(old.orthoCoef(), coef);
    EXPECT_TRUE(vec_near(old.position(), recording.position(), 1e-3f));
}

} // namespace
