#ifndef TESTS_VIEWER_VIEWER_TEST_SUPPORT_H
#define TESTS_VIEWER_VIEWER_TEST_SUPPORT_H

// The viewer tests open real windows (run them under xvfb-run, ctest label gl): each test makes its own
// viewer, which starts and ends GLFW. The process holds a connection to the display of its own from the
// start (viewer_test_environment.cpp), so that the X server does not reset between two tests. Frames are
// drawn into the window's back buffer and read back.

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/image_io.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/timer.h>
#include <tavmar/util/dialog.h>
#include <tavmar/util/file_system.h>
#include <tavmar/viewer/multi_viewer.h>
#include <tavmar/viewer/viewer.h>

namespace viewer_test {

// An RGBA frame, rows from the top; pixels addressed in window coordinates (y down).
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;

    const unsigned char *at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    // Black or white.
    bool is_background(int x, int y) const {
        const unsigned char *p = at(x, y);
        return (p[0] == 0 && p[1] == 0 && p[2] == 0) || (p[0] == 255 && p[1] == 255 && p[2] == 255);
    }
    // Bounding box of the pixels that are neither black nor white, in [x0, x1] x [y0, y1] of the frame: xmin, ymin,
    // xmax, ymax; all -1 when there is none.
    std::vector<int> drawn_box(int x0, int y0, int x1, int y1) const {
        std::vector<int> box = {-1, -1, -1, -1};
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                if (is_background(x, y))
                    continue;
                if (box[0] < 0) {
                    box = {x, y, x, y};
                    continue;
                }
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x);
                box[3] = std::max(box[3], y);
            }
        return box;
    }
    std::vector<int> drawn_box() const { return drawn_box(0, 0, width - 1, height - 1); }
};

// Reads the bound framebuffer's colour (the window's back buffer after a draw), rows from the top.
inline Frame read_frame(int width, int height) {
    Frame frame;
    frame.width = width;
    frame.height = height;
    std::vector<unsigned char> bottom_up(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    frame.rgba.resize(bottom_up.size());
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::copy(bottom_up.begin() + static_cast<long>((height - 1 - y) * row),
                  bottom_up.begin() + static_cast<long>((height - y) * row), frame.rgba.begin() + y * row);
    return frame;
}

// An image file as a frame (RGBA).
inline Frame load_image(const std::string &file) {
    Frame frame;
    int channels = 0;
    std::vector<unsigned char> data;
    if (!tq::ImageIO::load(file, data, frame.width, frame.height, channels, 4, false))
        return Frame();
    frame.rgba = data;
    return frame;
}

inline std::string save_frame(const std::string &name, const Frame &frame) {
    tq::file_system::create_directory("/tmp/tav_gl_frames");
    const std::string path = "/tmp/tav_gl_frames/" + name + ".png";
    tq::ImageIO::save(path, frame.rgba, frame.width, frame.height, 4, false);
    return path;
}

// A unique temporary folder, removed with its content at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = "/tmp/tav_viewer_test_XXXXXX";
        if (::mkdtemp(&pattern[0]) != nullptr)
            path_ = pattern;
    }
    ~TempDir() {
        if (!path_.empty())
            tq::file_system::delete_directory(path_);
    }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

private:
    std::string path_;
};

// A square of side `size` in the z = 0 plane centred at (cx, cy), one colour per vertex.
inline tq::SurfaceMesh *make_square(float cx, float cy, float size, const tq::Vec3f &color) {
    auto *mesh = new tq::SurfaceMesh;
    const float h = size / 2;
    const auto v0 = mesh->add_vertex(tq::Vec3f(cx - h, cy - h, 0));
    const auto v1 = mesh->add_vertex(tq::Vec3f(cx + h, cy - h, 0));
    const auto v2 = mesh->add_vertex(tq::Vec3f(cx + h, cy + h, 0));
    const auto v3 = mesh->add_vertex(tq::Vec3f(cx - h, cy + h, 0));
    mesh->add_quad(v0, v1, v2, v3);
    auto colors = mesh->add_vertex_property<tq::Vec3f>("v:color", color);
    (void)colors;
    return mesh;
}

// Runs the viewer's loop until done() holds (checked every 20 ms) or timeout_ms passed; returns run's result.
inline int run_until(tq::Viewer &viewer, const std::function<bool()> &done, int timeout_ms) {
    auto check = std::make_shared<std::function<void(int)>>();
    *check = [&viewer, done, check](int left_ms) {
        if (left_ms <= 0 || done())
            viewer.exit();
        else
            tq::Timer<>::single_shot(20, [check, left_ms]() { (*check)(left_ms - 20); });
    };
    tq::Timer<>::single_shot(0, [check, timeout_ms]() { (*check)(timeout_ms); });
    const int result = viewer.run(false);
    *check = nullptr; // breaks the cycle
    return result;
}

// The save dialog answered by a stand-in: records what it was offered and gives back a chosen name.
class ScriptedDialog {
public:
    explicit ScriptedDialog(const std::string &answer) {
        tq::dialog::internal::set_backend(
            tq::dialog::internal::Backend{tq::dialog::internal::Tool::zenity, "/usr/bin/zenity"});
        tq::dialog::internal::set_runner([this, answer](const std::vector<std::string> &argv, bool) {
            for (const std::string &arg : argv)
                if (arg.rfind("--filename=", 0) == 0)
                    offered = arg.substr(11);
            return tq::dialog::internal::ProcessResult{true, 0, answer + "\n"};
        });
    }
    ~ScriptedDialog() {
        tq::dialog::internal::set_runner(nullptr);
        tq::dialog::internal::set_backend(std::nullopt);
    }
    std::string offered;
};

// Exposes the protected parts of the viewer to the tests.
class TestViewer : public tq::Viewer {
public:
    explicit TestViewer(int samples = 0) : tq::Viewer("viewer test", samples, 4, 3, false, true, 24, 8, 800, 600) {}
    using tq::Viewer::callback_event_cursor_pos;
    using tq::Viewer::callback_event_keyboard;
    using tq::Viewer::callback_event_mouse_button;
    using tq::Viewer::callback_event_resize;
    using tq::Viewer::callback_event_scroll;
    using tq::Viewer::copy_view;
    using tq::Viewer::draw;
    using tq::Viewer::init;
    using tq::Viewer::key_press_event;
    using tq::Viewer::key_release_event;
    using tq::Viewer::m_kfi;
    using tq::Viewer::m_modelIdx;
    using tq::Viewer::m_pressedKey;
    using tq::Viewer::m_showFrameRate;
    using tq::Viewer::m_textRenderer;
    using tq::Viewer::mouse_drag_event;
    using tq::Viewer::paste_view;
    using tq::Viewer::post_draw;
    using tq::Viewer::pre_draw;

    // One frame into the back buffer, read back.
    Frame frame() {
        pre_draw();
        draw();
        int w = 0;
        int h = 0;
        framebuffer_size(w, h);
        return read_frame(w, h);
    }
};

class TestMultiViewer : public tq::MultiViewer {
public:
    TestMultiViewer(int rows, int cols) : tq::MultiViewer(rows, cols, "grid test") {}
    using tq::MultiViewer::draw;
    using tq::MultiViewer::init;
    using tq::MultiViewer::m_backgroundColor;
    using tq::MultiViewer::mouse_drag_event;
    using tq::MultiViewer::mouse_press_event;
    using tq::MultiViewer::mouse_release_event;
    using tq::MultiViewer::post_resize;
    using tq::MultiViewer::pre_draw;

    Frame frame() {
        pre_draw();
        draw();
        int w = 0;
        int h = 0;
        framebuffer_size(w, h);
        return read_frame(w, h);
    }
};

} // namespace viewer_test

#endif
