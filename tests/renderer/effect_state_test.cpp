// Every rendering effect leaves the GL state as it found it, when it runs and when a program is missing.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draw_test_support.h"
#include "effect_test_support.h"
#include "gl_test_environment.h"

#include <tavmar/core/point_cloud.h>
#include <tavmar/renderer/ambient_occlusion.h>
#include <tavmar/renderer/average_color_blending.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/dual_depth_peeling.h>
#include <tavmar/renderer/eye_dome_lighting.h>
#include <tavmar/renderer/renderer.h>
#include <tavmar/renderer/shadow.h>
#include <tavmar/renderer/soft_shadow.h>

namespace {

using tq::Camera;
using tq::Vec4f;

// Side of the square canvas in pixels. The camera and the scissor box use the same value, so the
// scissor box covers the whole canvas.
constexpr int size = 48;

// Holds borrowed pointers only. The test's camera and rectangles own the objects and must outlive
// every run.
struct Scene {
    Camera *camera;
    std::vector<tq::TrianglesDrawable *> surfaces;
};

// The run functions built below capture the test's local effect objects by reference, so a case is
// valid only while those objects live.
struct EffectCase {
    const char *name;
    std::vector<std::string> programs; // each left out in turn
    std::function<void(const Scene &)> run;
};

// Two caller states that differ in everything an effect touches.
void set_caller_state(int variant) {
    const bool a = variant == 0;
    // The scissor test is switched on only for state 1. State 0 relies on it being off already,
    // which is why the cleanup after each run disables it.
    if (a) {
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
    } else {
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, size, size);
    }
    // From here on, state 0 mostly uses GL's own defaults, such as GL_LESS, a writable depth
    // buffer and clear depth 1. An effect that reset to defaults instead of restoring the caller's
    // values would pass there but change state 1, where the clear depth is 0.75.
    glDepthFunc(a ? GL_LESS : GL_LEQUAL);
    glDepthMask(a ? GL_TRUE : GL_FALSE);
    glBlendFuncSeparate(a ? GL_SRC_ALPHA : GL_ONE, a ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE, GL_ONE, GL_ZERO);
    glBlendEquation(a ? GL_FUNC_ADD : GL_FUNC_REVERSE_SUBTRACT);
    glClearColor(0.1f, 0.2f, a ? 0.3f : 0.7f, a ? 1.0f : 0.4f);
    glClearDepth(a ? 1.0 : 0.75);
    glPointSize(a ? 1.0f : 4.0f);
    glActiveTexture(a ? GL_TEXTURE0 : GL_TEXTURE3);
}

void expect_state_kept(const EffectCase &effect, const Scene &scene, const std::string &label) {
    for (int variant = 0; variant < 2; ++variant) {
        draw_test::Canvas canvas(size, size);
        set_caller_state(variant);
        // Taken after the caller state is set and right before the run, so a difference can only
        // come from the effect.
        const std::vector<double> before = effect_test::gl_state();
        effect.run(scene);
        const std::vector<double> after = effect_test::gl_state();
        // Stops this function on a mismatch, since the loop below indexes both vectors with one
        // counter.
        ASSERT_EQ(before.size(), after.size());
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(before[i], after[i])
                << effect.name << " " << label << ", caller state " << variant << ": " << effect_test::gl_state_name(i);
        // Back to GL's defaults for the tests that follow in this process.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_ONE, GL_ZERO);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        glPointSize(1.0f);
        glActiveTexture(GL_TEXTURE0);
        // GL keeps an error flag until it is read, so errors raised since the last drain count
        // here, including those from the setup and the cleanup.
        EXPECT_EQ(tav_test::drain_gl_errors(), 0) << effect.name << " " << label;
    }
}

// The six effects name 17 programs in total. With one complete run per effect that makes 23
// checks, each under two caller states, so 46 runs.
TEST(Effects, LeaveTheGlStateAsTheyFoundIt) {
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    // The two half-transparent rectangles lie at z 0.5 and -0.5 and overlap in x and y from -0.5
    // to 0.5, so the effects have layered surfaces to work on.
    const auto front = effect_test::rectangle(-1, -1, 0.5f, 0.5f, 0.5f, Vec4f(1, 0, 0, 0.5f), true);
    const auto back = effect_test::rectangle(-0.5f, -0.5f, 1, 1, -0.5f, Vec4f(0, 0, 1, 0.5f), true);
    const Scene scene{camera.get(), {front.get(), back.get()}};

    tq::EyeDomeLighting edl(camera.get());
    tq::AverageColorBlending blending(camera.get());
    tq::DualDepthPeeling peeling(camera.get());
    tq::Shadow shadow(camera.get());
    tq::AmbientOcclusion occlusion(camera.get());
    tq::PointCloud model; // the front square again, as a model's drawable
    tq::Renderer renderer(&model, false);
    model.add_vertex(tq::Vec3f(-1, -1, 0.5f));
    // These buffers are filled directly, not from the model's single point. Three corners give one
    // triangle, half of the front rectangle.
    renderer.add_triangles_drawable("faces")->update_vertex_buffer(
        {tq::Vec3f(-1, -1, 0.5f), tq::Vec3f(0.5f, -1, 0.5f), tq::Vec3f(0.5f, 0.5f, 0.5f)});
    renderer.add_points_drawable("vertices")->update_vertex_buffer({tq::Vec3f(0, 0, 0)});
    tq::SoftShadow soft_shadow(camera.get());
    const std::vector<EffectCase> effects = {
        {"eye-dome lighting",
         {"edl/edl_shade", "edl/edl_bilateral_filter", "edl/edl_compose"},
         [&](const Scene &s) {
             // Here the caller draws the surfaces between begin and end, while the other effects
             // are handed what to draw in one call.
             edl.begin();
             for (tq::TrianglesDrawable *d : s.surfaces)
                 d->draw(s.camera);
             edl.end();
         }},
        {"average colour blending",
         {"transparency/average_color_init", "transparency/average_color_blend"},
         [&](const Scene &s) { blending.draw(s.surfaces); }},
        {"dual depth peeling",
         {"transparency/dual_depth_peeling_init", "transparency/dual_depth_peeling_peel_rendering",
          "transparency/dual_depth_peeling_blend", "transparency/dual_depth_peeling_final"},
         [&](const Scene &s) { peeling.draw(s.surfaces); }},
        {"ambient occlusion",
         {"ssao/geometry_pass", "ssao/surface", "ssao/ssao", "ssao/blur"},
         [&](const Scene &) { occlusion.generate({&model}); }},
        {"shadows",
         {"shadow/shadow_generate", "shadow/shadow_rendering"},
         [&](const Scene &s) { shadow.draw(s.surfaces); }},
        {"soft shadows",
         {"shadow/soft_shadow_generate", "shadow/soft_shadow_rendering"},
         [&](const Scene &s) { soft_shadow.draw(s.surfaces); }},
    };
    for (const EffectCase &effect : effects) {
        expect_state_kept(effect, scene, "running");
        for (const std::string &program : effect.programs) {
            // Lives for one pass of the loop, so it spans both caller states and is gone before
            // the next program's turn.
            effect_test::ShadersWithout shaders({program});
            expect_state_kept(effect, scene, "without " + program);
        }
    }
}

} // namespace
