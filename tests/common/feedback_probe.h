#ifndef TESTS_COMMON_FEEDBACK_PROBE_H
#define TESTS_COMMON_FEEDBACK_PROBE_H

// Watches the draw calls of the test executable for rendering feedback loops: a texture that the current
// program can sample (through any of its active sampler uniforms, whether or not the shader takes that branch)
// while it is attached to the framebuffer bound for drawing, at any attachment point, whether or not it is a
// draw buffer. OpenGL leaves the result of such a draw undefined.
//
// An executable that uses it compiles tests/common/feedback_probe.cpp, which puts its own glDrawArrays and
// glDrawElements in front of libGL's for every library of the process; entry points reached through
// function pointers (GLEW, getProcAddress) are not seen.

#include <string>
#include <vector>

namespace tav_test {

// While a probe lives, every draw call is inspected; one probe at a time.
class FeedbackProbe {
public:
    FeedbackProbe();
    ~FeedbackProbe();
    FeedbackProbe(const FeedbackProbe &) = delete;
    FeedbackProbe &operator=(const FeedbackProbe &) = delete;

    // Draw calls seen.
    int draws() const { return draws_; }
    // Draw calls into a framebuffer object by a program with at least one sampler.
    int sampling_draws() const { return sampling_draws_; }
    // One line per sampler of a draw that makes a loop: program, sampler, texture and framebuffer.
    const std::vector<std::string> &loops() const { return loops_; }

    // Called by the interposed draw calls.
    static void on_draw();

private:
    void inspect();

    int draws_ = 0;
    int sampling_draws_ = 0;
    std::vector<std::string> loops_;
};

} // namespace tav_test

#endif
