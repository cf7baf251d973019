/*
 * Opens one X connection for the whole process, polling until the server answers or the time is
 * up, and ends the process with an error message when a caller requires a display and there is
 * none.
 */
#include "x_display.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>

namespace tav_test {

namespace {

Display *connect(double seconds) {
    const char *name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (Display *display = XOpenDisplay(name))
            return display;
        // Checked after the attempt, so even a wait of zero seconds tries the server once.
        if (std::chrono::steady_clock::now() >= deadline)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace

bool hold_x_display(double seconds) {
    // never closed: the process's end closes it
    static Display *const held = connect(seconds);
    return held != nullptr;
}

void require_x_display(const char *harness) {
    if (hold_x_display())
        return;
    const char *name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        std::fprintf(stderr, "%s: DISPLAY is not set: run the OpenGL tests under xvfb-run\n", harness);
    else
        std::fprintf(stderr,
                     "%s: no X server answered on DISPLAY=%s within %.0f s: run the OpenGL tests under xvfb-run\n",
                     harness, name, x_display_wait_seconds);
    std::fflush(stderr);
    // _Exit() runs no static destructors or exit handlers and need not flush streams, hence the
    // flush before it.
    std::_Exit(1);
}

} // namespace tav_test
