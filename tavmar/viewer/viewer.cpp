// The viewer's window and OpenGL context, the bridge from GLFW's callbacks, the loop and the shutdown.

#include <tavmar/viewer/viewer.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include <tavmar/renderer/opengl.h> // GLEW before GLFW's GL header

#include <GLFW/glfw3.h>

#include <tavmar/core/model.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/key_frame_interpolator.h>
#include <tavmar/renderer/manipulated_camera_frame.h>
#include <tavmar/renderer/opengl_util.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/text_renderer.h>
#include <tavmar/renderer/texture_manager.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/setting.h>
#include <tavmar/viewer/loop_scheduler.h>

namespace tq {

namespace {

// Windows open in the process: GLFW ends with the last one.
int open_windows = 0;
// The scheduler installed before the first viewer's, put back after the last one.
Scheduler *scheduler_before_viewers = nullptr;
// Frames counted for the frame-rate line, one count for the process.
int frame_count = 0;

// Only logs. The calls that can fail are still checked where they are made.
void report_glfw_error(int code, const char *description) {
    LOG(ERROR) << "GLFW error " << code << ": " << (description ? description : "");
}

// Text already as long as the width comes back uncut, so a long description makes its line longer
// and loses nothing.
std::string padded(const std::string &text, std::size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// The key table printed by F1.
std::string usage_text() {
    static const char *const keys[][2] = {
        {"F1:", "Help"},
        {"F2:", "Toggle animation (if available)"},
        {"Ctrl + 'o':", "Open file"},
        {"Ctrl + 's':", "Save file"},
        {"Fn + Delete:", "Delete current model"},
        {"'<' or '>':", "Switch between models"},
        {"'s':", "Snapshot"},
        {"'p':", "Toggle perspective/orthographic projection)"},
        {"'a':", "Toggle axes"},
        {"Ctrl + 'f':", "Toggle frame rate"},
        {"Left drag:", "Rotate the camera"},
        {"Right drag:", "Move the camera"},
        {"'x' + Left drag:", "Rotate the camera around horizontal axis"},
        {"'x' + Right drag:", "Move the camera along horizontal axis"},
        {"'y' + Left drag:", "Rotate the camera around vertical axis"},
        {"'y' + Right drag:", "Move the camera along vertical axis"},
        {"'o' + Left drag:", "Rotate the camera around ortho-screen axis"},
        {"Middle or Wheel:", "Zoom in/out"},
        {"Ctrl + '+'/'-':", "Zoom in/out"},
        {"Left/Right", "Turn camera left/right"},
        {"Ctrl + Left/Right:", "Move camera left/right"},
        {"Up/Down:", "Move camera forward/backward"},
        {"Ctrl + Up/Down:", "Move camera up/down"},
        {"Ctrl + 'c':", "Copy current view status to clipboard"},
        {"Ctrl + 'v':", "Restore view status from clipboard"},
        {"Alt + 'k':", "Add key frame to the camera path"},
        {"Alt + 'd':", "Delete the camera path"},
        {"Ctrl + 'k':", "Play the camera path"},
        {"Ctrl + 't':", "Toggle camera path"},
        {"'f':", "Fit screen (all models)"},
        {"'c':", "Fit screen (current model only)"},
        {"'z' + Left click:", "Zoom to target point on model"},
        {"'z' + Right click:", "Zoom o fit screen"},
        {"Shift + Left click:", "Define a target point on model"},
        {"Shift + Right click:", "Undefine the target point (if any) on model"},
        {"Ctrl + Left drag:", "Zoom to fit region"},
        {"'-'/'=':", "Decrease/Increase point size"},
        {"'{'/'}':", "Decrease/Increase line width"},
        {"'b':", "Toggle borders"},
        {"'e':", "Toggle edges"},
        {"'v':", "Toggle vertices"},
        {"'m':", "Toggle smooth shading (for SurfaceMesh)"},
        {"'d':", "Print model info (drawables, properties)"},
    };
    const std::string rule = " " + std::string(66, '-') + "\n";
    std::string text = rule + padded(" Viewer usage:", 60) + "\n" + rule;
    for (const auto &key : keys) {
        // The label is also the key for the tab cases below, so rewording one of those three
        // labels in the table changes how its line is laid out.
        const std::string label = key[0];
        std::string description = key[1];
        // Three lines keep the tabs of the original table.
        if (label == "'a':")
            description += std::string(9, '\t');
        else if (label == "'b':")
            description += std::string(8, '\t');
        else if (label == "'e':")
            description += std::string(7, '\t') + "    ";
        else
            description = padded(description, 44);
        text += "  " + padded(label, 21) + description + "\n";
    }
    return text + rule;
}

// Sleeps until an event comes, or at most `seconds` when that is not negative (GLFW refuses a zero timeout).
void wait_for_events(double seconds) {
    if (seconds < 0)
        glfwWaitEvents();
    else if (seconds > 0)
        glfwWaitEventsTimeout(seconds);
    else
        glfwPollEvents();
}

// Relies on create_window having stored the pointer before setup_callbacks installs anything that
// calls this.
Viewer *viewer_of(GLFWwindow *window) {
    return static_cast<Viewer *>(glfwGetWindowUserPointer(window));
}

} // namespace

// The window comes first because it brings the OpenGL context. If create_window throws, the
// destructor does not run, so that method undoes its own work before throwing.
Viewer::Viewer(const std::string &title, int samples, int gl_major, int gl_minor, bool full_screen, bool resizable,
               int depth_bits, int stencil_bits, int width, int height)
    : m_title(title), m_fullScreen(full_screen), m_backgroundColor(setting::background_color) {
    // Keeps the decimal point a point when the C library prints or reads numbers, whatever the
    // user's locale.
    std::setlocale(LC_NUMERIC, "C");
    m_animationFunc = nullptr;
    if (!logging::is_initialized())
        logging::initialize(false, true, true, false, "default", 9);

    m_window = create_window(title, samples, gl_major, gl_minor, full_screen, resizable, depth_bits, stencil_bits,
                             width, height);
    setup_callbacks(m_window);

    m_camera = new Camera();
    m_camera->setType(Camera::PERSPECTIVE);
    m_camera->setUpVector(Vec3f(0, 0, 1), true);
    m_camera->setViewDirection(Vec3f(-1, 0, 0));
    m_camera->showEntireScene();
    // The connection is kept so that a snapshot can take off this one slot while it changes the
    // projection, and connect it again afterwards.
    m_cameraConnection = connect(&m_camera->changed, this, &Viewer::update);

    m_kfi = new KeyFrameInterpolator(m_camera->frame());
    m_kfi->set_camera(m_camera);
    connect(&m_kfi->interpolation_stopped, this, &Viewer::update);

    // Shown until run has counted frames for a full second.
    std::snprintf(m_fpsString, sizeof(m_fpsString), "fps: ?? (?? ms/frame)");

    // The viewer's loop services the timers of the libraries.
    if (scheduler() != &LoopScheduler::instance())
        scheduler_before_viewers = set_scheduler(&LoopScheduler::instance());

    // Delivers the events that making the window has queued; the camera they may need exists by
    // now. What a handler threw is logged here, because an exception leaving the constructor would
    // skip the destructor and leave the window open.
    glfwPollEvents();
    try {
        rethrow_pending();
    } catch (const std::exception &e) {
        LOG(ERROR) << "Caught exception in event handler: " << e.what();
    } catch (...) {
        LOG(ERROR) << "Caught exception in event handler: unknown exception";
    }

    m_usage = usage_text();
}

Viewer::~Viewer() {
    // Virtual calls from here reach Viewer's own versions, since the derived part is already gone.
    // A derived class with OpenGL resources therefore has to call cleanup in its own destructor;
    // this second call then finds no window and returns.
    cleanup();
    LOG(INFO) << "Viewer is terminated. Bye!";
}

// Returns a hidden window with its context current, or throws after undoing what it did. It also
// fills in the sample count, window size and DPI scaling from what the system really gave.
GLFWwindow *Viewer::create_window(const std::string &title, int samples, int gl_major, int gl_minor, bool full_screen,
                                  bool resizable, int depth_bits, int stencil_bits, int width, int height) {
    // Set before glfwInit, so that errors of the initialisation itself are reported too.
    glfwSetErrorCallback(report_glfw_error);
    if (!glfwInit()) {
        LOG(ERROR) << "Could not initialize GLFW!";
        throw std::runtime_error("Could not initialize GLFW!");
    }

    glfwSetTime(0);
    // Hints stay in force from one window to the next, so those of an earlier viewer are cleared
    // first.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_SAMPLES, samples);
    glfwWindowHint(GLFW_STENCIL_BITS, stencil_bits);
    glfwWindowHint(GLFW_DEPTH_BITS, depth_bits);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, gl_major);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, gl_minor);
    if (gl_major >= 3) {
        if (gl_minor >= 2)
            glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        if (gl_minor >= 0)
            glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GL_TRUE);
    }
    // Stays hidden until run has called init and fitted the scene, so the user does not see an
    // unprepared window.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, resizable ? GLFW_TRUE : GLFW_FALSE);

    GLFWmonitor *monitor = nullptr;
    if (full_screen) {
        // Full screen takes over the monitor's current mode in place of the size passed in.
        // Without a primary monitor the pointer stays null, and GLFW makes an ordinary window of
        // the given size.
        monitor = glfwGetPrimaryMonitor();
        const GLFWvidmode *mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
        if (mode) {
            width = mode->width;
            height = mode->height;
        }
    }

    GLFWwindow *window = glfwCreateWindow(width, height, title.c_str(), monitor, nullptr);
    if (!window) {
        // glfwTerminate destroys every window of the process, so it is called only when no other
        // viewer has one open.
        if (open_windows == 0)
            glfwTerminate();
        const std::string message =
            "Could not create an OpenGL " + std::to_string(gl_major) + "." + std::to_string(gl_minor) + " context!";
        LOG(ERROR) << message;
        throw std::runtime_error(message);
    }
    // Counted only once the window exists. A failure after this point has to lower the count
    // again, as the loading of OpenGL below does.
    ++open_windows;

    glfwSetWindowUserPointer(window, this);
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    // OpenglUtil::init and the OpenGL queries below work on the current context, so this has to
    // come before them.
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    if (!OpenglUtil::init()) {
        glfwDestroyWindow(window);
        if (--open_windows == 0)
            glfwTerminate();
        LOG(ERROR) << "Failed to load OpenGL and its extensions!";
        throw std::runtime_error("failed to load OpenGL and its extensions!");
    }

    VLOG(1) << "OpenGL vendor: " << OpenglUtil::gl_vendor();
    VLOG(1) << "OpenGL renderer: " << OpenglUtil::gl_renderer();
    VLOG(1) << "OpenGL version requested: " << gl_major << "." << gl_minor;
    VLOG(1) << "OpenGL version received: " << OpenglUtil::gl_version();
    VLOG(1) << "GLSL version received: " << OpenglUtil::glsl_version();

    // The sample hint is a wish, so the real count is asked for. It is also what the snapshot
    // dialog passes on.
    glGetIntegerv(GL_SAMPLES, &m_samples);
    int max_samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
    if (samples > 0 && m_samples != samples) {
        if (m_samples > 0)
            LOG(WARNING) << "MSAA is available with " << m_samples << " samples (" << samples
                         << " requested but max support is " << max_samples << ")";
        else
            LOG(WARNING) << "MSAA is not available (" << samples << " samples requested)";
    } else {
        VLOG(1) << "Samples received: " << m_samples << " (" << samples << " requested, max support is " << max_samples
                << ")";
    }

    // The system may give another size than the one requested, and the cursor limits and snapshot
    // tiles depend on the real one.
    glfwGetWindowSize(window, &m_width, &m_height);
    VLOG(1) << "Viewer size (width/height): " << m_width << "/" << m_height;

    float scale_x = 1.0f;
    float scale_y = 1.0f;
    glfwGetWindowContentScale(window, &scale_x, &scale_y);
    // One factor serves both axes, the mean of the two: 1.5 and 1.5 give 1.5.
    m_dpiScaling = (scale_x + scale_y) / 2.0f;
    VLOG(1) << "DPI scaling: " << m_dpiScaling;
    return window;
}

void Viewer::setup_callbacks(GLFWwindow *window) {
    // Each callback keeps what a handler throws for the loop: nothing unwinds through GLFW.
    glfwSetWindowSizeCallback(window, [](GLFWwindow *w, int width, int height) {
        Viewer *viewer = viewer_of(w);
        // m_processEvents switches off input and resizing, while refresh, focus and closing go on
        // without it.
        if (viewer->m_processEvents)
            viewer->guarded([&] {
                viewer->callback_event_resize(width, height);
                return false;
            });
    });
    // Only raises the flag that ends the loop in run; the window itself lives until cleanup.
    glfwSetWindowCloseCallback(window, [](GLFWwindow *w) { glfwSetWindowShouldClose(w, GLFW_TRUE); });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow *w) {
        Viewer *viewer = viewer_of(w);
        try {
            // Draws at once rather than waiting for the loop, which may be held up inside GLFW's
            // event processing while the system wants the content back.
            viewer->pre_draw();
            viewer->draw();
            viewer->post_draw();
            glfwSwapBuffers(w);
        } catch (...) {
            // Unlike guarded, this keeps standard exceptions too, so a failing draw is thrown
            // again in the loop and ends run with 1. An exception already waiting is not replaced.
            if (!viewer->m_pendingException)
                viewer->m_pendingException = std::current_exception();
        }
    });
    glfwSetWindowFocusCallback(window, [](GLFWwindow *w, int focused) {
        Viewer *viewer = viewer_of(w);
        try {
            viewer->focus_event(focused != 0);
        } catch (...) {
            if (!viewer->m_pendingException)
                viewer->m_pendingException = std::current_exception();
        }
    });
    glfwSetMouseButtonCallback(window, [](GLFWwindow *w, int button, int action, int modifiers) {
        Viewer *viewer = viewer_of(w);
        if (viewer->m_processEvents)
            viewer->guarded([&] { return viewer->callback_event_mouse_button(button, action, modifiers); });
    });
    glfwSetCursorPosCallback(window, [](GLFWwindow *w, double x, double y) {
        Viewer *viewer = viewer_of(w);
        if (!viewer->m_processEvents)
            return;
        // Only positions inside the window reach the handlers. During a drag an outside position
        // is not passed on; the cursor is moved back to the nearest edge, so x = -5 becomes 0.
        if (x >= 0 && x <= viewer->m_width && y >= 0 && y <= viewer->m_height) {
            viewer->guarded([&] { return viewer->callback_event_cursor_pos(x, y); });
        } else if (viewer->m_mousePressed) {
            // A drag stays inside the window.
            const double cx = x < 0 ? 0.0 : (x > viewer->m_width ? viewer->m_width : x);
            const double cy = y < 0 ? 0.0 : (y > viewer->m_height ? viewer->m_height : y);
            glfwSetCursorPos(w, cx, cy);
        }
    });
    glfwSetScrollCallback(window, [](GLFWwindow *w, double dx, double dy) {
        Viewer *viewer = viewer_of(w);
        if (viewer->m_processEvents)
            viewer->guarded([&] { return viewer->callback_event_scroll(dx, dy); });
    });
    glfwSetKeyCallback(window, [](GLFWwindow *w, int key, int, int action, int modifiers) {
        Viewer *viewer = viewer_of(w);
        if (viewer->m_processEvents)
            viewer->guarded([&] { return viewer->callback_event_keyboard(key, action, modifiers); });
    });
    glfwSetCharCallback(window, [](GLFWwindow *w, unsigned int codepoint) {
        Viewer *viewer = viewer_of(w);
        if (viewer->m_processEvents)
            viewer->guarded([&] { return viewer->callback_event_character(codepoint); });
    });
    glfwSetDropCallback(window, [](GLFWwindow *w, int count, const char **paths) {
        Viewer *viewer = viewer_of(w);
        if (viewer->m_processEvents)
            viewer->guarded([&] { return viewer->callback_event_drop(count, paths); });
    });
}

// Standard exceptions are logged and end here. Others are stored, the first one only, until
// rethrow_pending throws them outside GLFW's C code. A handler that threw counts as one that
// returned false.
bool Viewer::guarded(const std::function<bool()> &fn) {
    try {
        return fn();
    } catch (const std::exception &e) {
        LOG(ERROR) << "Caught exception in event handler: " << e.what();
    } catch (...) {
        if (!m_pendingException)
            m_pendingException = std::current_exception();
    }
    return false;
}

void Viewer::rethrow_pending() {
    if (m_pendingException) {
        // Cleared before throwing, or the same exception would come up again at the next call.
        std::exception_ptr pending = m_pendingException;
        m_pendingException = nullptr;
        std::rethrow_exception(pending);
    }
}

bool Viewer::callback_event_cursor_pos(double x, double y) {
    // Guarded here as well as in the GLFW callback, so a direct call of this method gets the same
    // protection. The inner guard catches first, and the outer one just sees false.
    return guarded([&] {
        const int px = static_cast<int>(x);
        const int py = static_cast<int>(y);
        const int dx = px - m_mouseCurrentX;
        const int dy = py - m_mouseCurrentY;
        // The new position is stored before the handler runs, so code that reads the members
        // agrees with the arguments. A move from 100 to 104 passes dx = 4.
        m_mouseCurrentX = px;
        m_mouseCurrentY = py;
        // A drag keeps the button and modifiers of its press, even if the modifier key is let go
        // on the way.
        if (m_mousePressed)
            return mouse_drag_event(px, py, dx, dy, m_pressedButton, m_modifiers);
        return mouse_free_move_event(px, py, dx, dy, m_modifiers);
    });
}

bool Viewer::callback_event_mouse_button(int button, int action, int modifiers) {
    return guarded([&] {
        if (action == GLFW_PRESS) {
            // GLFW passes no position with a button, so the last cursor position is used. A second
            // button pressed during a drag takes the place of the first.
            m_mousePressed = true;
            m_pressedButton = button;
            m_modifiers = modifiers;
            m_mousePressedX = m_mouseCurrentX;
            m_mousePressedY = m_mouseCurrentY;
            return mouse_press_event(m_mouseCurrentX, m_mouseCurrentY, button, modifiers);
        }
        // Cleared before the release handler runs. Releasing any button ends the drag, even when
        // another is still held.
        m_mousePressed = false;
        if (action == GLFW_RELEASE)
            return mouse_release_event(m_mouseCurrentX, m_mouseCurrentY, button, modifiers);
        LOG(INFO) << "GLFW_REPEAT? Seems never happen";
        return false;
    });
}

bool Viewer::callback_event_keyboard(int key, int action, int modifiers) {
    return guarded([&] {
        // Repeats count as presses, so a key held down calls the press handler again and again but
        // the release handler once.
        if (action == GLFW_PRESS || action == GLFW_REPEAT)
            return key_press_event(key, modifiers);
        return key_release_event(key, modifiers);
    });
}

bool Viewer::callback_event_character(unsigned int codepoint) {
    return guarded([&] { return char_input_event(codepoint); });
}

bool Viewer::callback_event_drop(int count, const char **filenames) {
    return guarded([&] {
        // Copied because GLFW's path strings live only until the callback returns.
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i)
            names.emplace_back(filenames[i]);
        return drop_event(names);
    });
}

bool Viewer::callback_event_scroll(double dx, double dy) {
    return guarded([&] {
        return mouse_scroll_event(m_mouseCurrentX, m_mouseCurrentY, static_cast<int>(dx), static_cast<int>(dy));
    });
}

void Viewer::callback_event_resize(int width, int height) {
    guarded([&] {
        m_width = width;
        m_height = height;
        // The camera and cursor work in window coordinates, the viewport in pixels: on a display
        // of scale 2, a window 800 wide may have 1600. post_resize comes last so that overrides
        // find the size, camera and viewport up to date.
        m_camera->setScreenWidthAndHeight(width, height);
        glViewport(0, 0, framebuffer_width(), framebuffer_height());
        post_resize(width, height);
        return false;
    });
}

// Viewer has nothing of its own to free here. Overrides are called from cleanup while the context
// is still current.
void Viewer::release_gl_resources() {}

int Viewer::run(bool see_all) {
    // Called here and not in the constructor, where a virtual call would not reach a derived
    // class's override.
    init();
    if (see_all)
        fit_screen(nullptr);
    glfwShowWindow(m_window);

    LoopScheduler &timers = LoopScheduler::instance();
    try {
        double t0 = glfwGetTime();
        // Each turn runs due timers, draws one frame, then polls or sleeps. A normal end returns 0
        // and leaves the cleanup to the destructor; an exception cleans up at once and returns 1.
        while (!glfwWindowShouldClose(m_window) && !m_shouldExit) {
            // A timer task may have called into a GLFW callback (and left an exception there).
            timers.run_due();
            rethrow_pending();
            // A hidden window is not drawn, but its events and timers are still served.
            if (!glfwGetWindowAttrib(m_window, GLFW_VISIBLE)) {
                wait_for_events(timers.seconds_to_next());
                rethrow_pending();
                continue;
            }

            if (m_showFrameRate) {
                ++frame_count;
                const double now = glfwGetTime();
                // Averages over at least a second: 60 frames in 1.0 s print 60 fps and 16.7
                // ms/frame. Then the count and the start time begin anew.
                if (now - t0 >= 1.0) {
                    std::snprintf(m_fpsString, sizeof(m_fpsString), "fps: %2.0f (%4.1f ms/frame)",
                                  frame_count / (now - t0), 1000.0 / frame_count);
                    frame_count = 0;
                    t0 = now;
                }
            }

            pre_draw();
            draw();
            post_draw();
            glfwSwapBuffers(m_window);

            // An animation must not wait for events, or it would stand still without input. The 28
            // ms pause holds it to about 35 frames a second, and is left out while the frame rate
            // is being measured.
            if (m_animating && m_animationFunc) {
                glfwPollEvents();
                rethrow_pending();
                if (!m_showFrameRate)
                    std::this_thread::sleep_for(std::chrono::milliseconds(28));
                m_animationFunc(this);
            } else if (m_showFrameRate) {
                glfwPollEvents();
                rethrow_pending();
            } else {
                // With nothing moving, the loop sleeps until an event or the next timer, so a
                // change that comes from neither needs update to be seen.
                wait_for_events(timers.seconds_to_next());
                rethrow_pending();
            }
        }
        // Handles the events still queued when the loop ends. An exception from them also makes
        // run return 1.
        glfwPollEvents();
        rethrow_pending();
    } catch (const std::exception &e) {
        LOG(ERROR) << "Caught exception in main loop: " << e.what();
        cleanup();
        return 1;
    } catch (...) {
        LOG(ERROR) << "Caught exception in main loop: unknown exception";
        cleanup();
        return 1;
    }
    return 0;
}

void Viewer::exit() {
    m_shouldExit = true;
    // The loop may be asleep waiting for events and would not see the flag until one arrives.
    if (m_window)
        glfwPostEmptyEvent();
}

// Draws nothing itself: the empty event wakes the loop, whose next turn draws the frame.
void Viewer::update() const {
    if (m_window)
        glfwPostEmptyEvent();
}

void Viewer::resize(int w, int h) {
    if (m_window)
        glfwSetWindowSize(m_window, static_cast<int>(w * m_dpiScaling), static_cast<int>(h * m_dpiScaling));
}

void Viewer::set_title(const std::string &title) {
    if (title != m_title && m_window) {
        glfwSetWindowTitle(m_window, title.c_str());
        m_title = title;
    }
}

void Viewer::set_position(int x, int y) {
    if (m_window)
        glfwSetWindowPos(m_window, x, y);
}

void Viewer::set_animation(bool b) {
    m_animating = b;
    // Wakes a sleeping loop so that it sees the new flag. The flag alone moves nothing: run also
    // needs an animation function, which is why is_animating tests both.
    update();
}

bool Viewer::is_animating() const {
    return m_animating && static_cast<bool>(m_animationFunc);
}

void Viewer::framebuffer_size(int &w, int &h) const {
    // Both stay zero without a window, which snapshot and set_snapshot_view take as nothing to
    // draw.
    w = 0;
    h = 0;
    if (m_window)
        glfwGetFramebufferSize(m_window, &w, &h);
}

int Viewer::framebuffer_width() const {
    int w = 0;
    int h = 0;
    framebuffer_size(w, h);
    return w;
}

int Viewer::framebuffer_height() const {
    int w = 0;
    int h = 0;
    framebuffer_size(w, h);
    return h;
}

// May be called more than once: the window pointer marks whether there is anything left to free.
// All that owns OpenGL objects has to go before the window, whose context goes with it.
void Viewer::cleanup() {
    if (!m_window)
        return;
    glfwMakeContextCurrent(m_window);
    // Stopped before the objects below are deleted, so that its task cannot run on them.
    m_pivotTimer.stop();

    delete m_camera;
    m_camera = nullptr;
    delete m_kfi;
    m_kfi = nullptr;
    delete m_drawableAxes;
    m_drawableAxes = nullptr;
    delete m_textRenderer;
    m_textRenderer = nullptr;

    release_gl_resources();
    delete_scene();

    ShaderManager::terminate();
    TextureManager::terminate();

    glfwDestroyWindow(m_window);
    m_window = nullptr;
    // Other viewers still need GLFW and the shared timers, so these end with the last window. The
    // earlier scheduler comes back only if the viewers' own is still installed; one set by someone
    // else in the meantime stays.
    if (--open_windows == 0) {
        glfwTerminate();
        LoopScheduler::instance().clear();
        if (scheduler() == &LoopScheduler::instance())
            set_scheduler(scheduler_before_viewers);
    }
}

} // namespace tq
