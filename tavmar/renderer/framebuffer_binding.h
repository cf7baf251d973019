#ifndef TAVMAR_RENDERER_FRAMEBUFFER_BINDING_H
#define TAVMAR_RENDERER_FRAMEBUFFER_BINDING_H

// Library-internal: binds a framebuffer for the length of a scope, only when it is not bound already,
// and binds the earlier one back at the end, only when it differs.

#include <tavmar/renderer/opengl.h>

namespace tq {
namespace internal {

class ScopedFramebufferBinding {
public:
    // target GL_FRAMEBUFFER or GL_DRAW_FRAMEBUFFER reads the draw binding; GL_READ_FRAMEBUFFER the read one.
    ScopedFramebufferBinding(GLenum target, GLuint framebuffer) : target_(target), framebuffer_(framebuffer) {
        GLint current = 0;
        glGetIntegerv(target == GL_READ_FRAMEBUFFER ? GL_READ_FRAMEBUFFER_BINDING : GL_DRAW_FRAMEBUFFER_BINDING,
                      &current);
        previous_ = static_cast<GLuint>(current);
        if (previous_ != framebuffer_)
            glBindFramebuffer(target_, framebuffer_);
    }
    ~ScopedFramebufferBinding() {
        if (previous_ != framebuffer_)
            glBindFramebuffer(target_, previous_);
    }
    ScopedFramebufferBinding(const ScopedFramebufferBinding &) = delete;
    ScopedFramebufferBinding &operator=(const ScopedFramebufferBinding &) = delete;

private:
    GLenum target_;
    GLuint framebuffer_;
    GLuint previous_ = 0;
};

} // namespace internal
} // namespace tq

#endif
