#ifndef TESTS_COMMON_X_DISPLAY_H
#define TESTS_COMMON_X_DISPLAY_H

namespace tav_test {

// How long the GL test harnesses wait for the X server to answer.
constexpr double x_display_wait_seconds = 10.0;

// Connects to the X server that DISPLAY names, trying again while it does not answer for up to
// `seconds` (a server that resets when its last client leaves is away for a moment), and keeps the
// connection until the process ends: while this client stays, the server does not reset between the
// windows that tests open and close. Only the first call connects; the later ones return its result.
// False at once when DISPLAY is not set, and after `seconds` when no server answered.
bool hold_x_display(double seconds = x_display_wait_seconds);

// Ends the process with an error (a test without its display must fail, never be skipped) unless
// hold_x_display() succeeds; `harness` names the caller in the message.
void require_x_display(const char *harness);

} // namespace tav_test

#endif
