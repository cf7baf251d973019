#ifndef TESTS_TARNWICK_WIND_GL_CONTEXT_H
#define TESTS_TARNWICK_WIND_GL_CONTEXT_H

#include <memory>

namespace tav_test {

// An OpenGL context of the application's default format (4.3 core) on a hidden surface, current while it
// lives, with the function loader started and no error pending. Releases the shader manager's programs at
// the end. (Qt's OpenGL headers stay in its .cpp: they cannot share a file with GLEW's.)
class GlContext {
public:
    GlContext();
    ~GlContext();
    bool ready() const { return ready_; }

    GlContext(const GlContext &) = delete;
    GlContext &operator=(const GlContext &) = delete;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    bool ready_ = false;
};

} // namespace tav_test

#endif
