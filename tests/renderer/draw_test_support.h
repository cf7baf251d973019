#ifndef TESTS_RENDERER_DRAW_TEST_SUPPORT_H
#define TESTS_RENDERER_DRAW_TEST_SUPPORT_H

// Drawing into a framebuffer of known size with a known camera, and reading the pixels back.

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gl_test_support.h"

#include <tavmar/core/types.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/renderer/opengl.h>

namespace draw_test {

// A read-back frame; pixels addressed in window coordinates (origin top-left, y down), as the camera
// projects them.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba; // bottom row first, as OpenGL reads it

    const unsigned char *at(int x, int y) const {
        return &rgba[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4];
    }
    tq::Vec4f color(int x, int y) const {
        const unsigned char *p = at(x, y);
        return tq::Vec4f(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f);
    }
    // Within one colour step (and a little for rounding) of c, alpha ignored.
    bool is(int x, int y, const tq::Vec3f &c, float tolerance = 1.5f / 255.0f) const {
        const tq::Vec4f p = color(x, y);
        return std::abs(p.x - c.x) <= tolerance && std::abs(p.y - c.y) <= tolerance && std::abs(p.z - c.z) <= tolerance;
    }
    bool is_background(int x, int y) const {
        const unsigned char *p = at(x, y);
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    }
    int count_drawn() const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += is_background(x, y) ? 0 : 1;
        return n;
    }
    // Bounding rectangle of the drawn pixels: xmin, ymin, xmax, ymax (window coordinates); all -1 when empty.
    tq::Vec4i drawn_box() const {
        tq::Vec4i box(-1, -1, -1, -1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (is_background(x, y))
                    continue;
                if (box[0] < 0) {
                    box = tq::Vec4i(x, y, x, y);
                    continue;
                }
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x);
                box[3] = std::max(box[3], y);
            }
        return box;
    }
    std::string save(const std::string &name) const { return tav_test::save_frame(name, rgba, width, height); }
};

// An off-screen RGBA8 target with a depth buffer, cleared to black with the depth test on.
class Canvas {
public:
    Canvas(int width, int height) : fbo_(width, height, 0) {
        fbo_.add_color_texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
        fbo_.add_depth_buffer(GL_DEPTH24_STENCIL8);
        fbo_.bind(GL_FRAMEBUFFER);
        fbo_.activate_draw_buffer(0);
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
    }
    ~Canvas() {
        glDisable(GL_DEPTH_TEST);
        fbo_.release(GL_FRAMEBUFFER);
    }
    // Finishes drawing and reads the frame.
    Image image() {
        glFinish();
        Image img;
        img.width = fbo_.width();
        img.height = fbo_.height();
        fbo_.read_color(0, img.rgba, GL_RGBA, false);
        return img;
    }
    // The depth buffer, bottom row first.
    std::vector<float> depths() {
        glFinish();
        std::vector<float> depth;
        fbo_.read_depth(depth, false);
        return depth;
    }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

private:
    tq::FramebufferObject fbo_;
};

// A camera on the +z axis at `distance` looking at the origin, y up, for a width x height view; the scene is
// the sphere of radius 2 around the origin.
inline std::unique_ptr<tq::Camera> front_camera(int width, int height, tq::Camera::Type type, float distance = 5.0f) {
    auto camera = std::make_unique<tq::Camera>();
    camera->setScreenWidthAndHeight(width, height);
    camera->setSceneCenter(tq::Vec3f(0, 0, 0));
    camera->setSceneRadius(2.0f);
    camera->setType(type);
    camera->setPosition(tq::Vec3f(0, 0, distance));
    camera->setViewDirection(tq::Vec3f(0, 0, -1));
    camera->setUpVector(tq::Vec3f(0, 1, 0));
    camera->setPivotPoint(tq::Vec3f(0, 0, 0));
    return camera;
}

// The column and the row of the pixel a window position (from projectedCoordinatesOf) falls into. Window y
// is height - 1 - the GL y, so pixel row r spans window y from r - 1 to r.
inline int pixel_of(float window_x) {
    return static_cast<int>(std::floor(window_x));
}
inline int row_of(float window_y) {
    return static_cast<int>(std::ceil(window_y));
}

} // namespace draw_test

#endif
