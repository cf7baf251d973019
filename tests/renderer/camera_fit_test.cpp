// Fits, projection switches, animated fits and camera paths on a survey-sized scene far from the origin.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/key_frame_interpolator.h>
#include <tavmar/renderer/manipulated_camera_frame.h>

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

} // namespace
