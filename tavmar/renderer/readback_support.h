#ifndef TAVMAR_RENDERER_READBACK_SUPPORT_H
#define TAVMAR_RENDERER_READBACK_SUPPORT_H

// Library-internal helpers of the framebuffer objects and the read-back functions.

#include <cstring>
#include <string>
#include <vector>

#include <tavmar/renderer/opengl.h>
#include <tavmar/util/logging.h>

namespace tq {
namespace internal {

// Binds a framebuffer for the length of a scope, only when it is not bound already, and binds the
// earlier one back at the end, only when it differs.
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

// Whether a read of the rectangle (x, y, width, height), width and height at least 1, stays on an image of
// image_width x image_height pixels; a size of -1 is not known, and then only the left and bottom edges hold.
// A refusal is logged, naming the pixel of a one-pixel read and the rectangle of a larger one (a viewport).
inline bool read_stays_inside(int x, int y, int width, int height, int image_width, int image_height) {
    const bool inside = x >= 0 && y >= 0 && (image_width < 0 || x <= image_width - width) &&
                        (image_height < 0 || y <= image_height - height);
    if (inside)
        return true;
    std::string framebuffer = "the framebuffer";
    if (image_width >= 0 && image_height >= 0)
        framebuffer = "the " + std::to_string(image_width) + " x " + std::to_string(image_height) + " framebuffer";
    if (width == 1 && height == 1)
        LOG(ERROR) << "Pixel (" << x << ", " << y << ") is outside " << framebuffer;
    else
        LOG(ERROR) << "Viewport (" << x << ", " << y << ", " << width << ", " << height << ") reaches outside "
                   << framebuffer;
    return false;
}

// Bytes per pixel of a colour read-back format; 0 for a format other than RGB, BGR, RGBA and BGRA.
inline int read_back_channels(GLenum format) {
    if (format == GL_RGB || format == GL_BGR)
        return 3;
    if (format == GL_RGBA || format == GL_BGRA)
        return 4;
    return 0;
}

// Swaps row r with row height - 1 - r through one temporary row.
template <class T> void flip_rows(T *data, int width, int height, int channels) {
    const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    std::vector<T> temporary(row);
    for (int r = 0; r < height / 2; ++r) {
        T *top = data + row * static_cast<std::size_t>(r);
        T *bottom = data + row * static_cast<std::size_t>(height - 1 - r);
        std::memcpy(temporary.data(), top, row * sizeof(T));
        std::memcpy(top, bottom, row * sizeof(T));
        std::memcpy(bottom, temporary.data(), row * sizeof(T));
    }
}

// Depths as grey RGB: the integer part of depth x 255 (its low 8 bits) in all three channels.
inline std::vector<unsigned char> depth_to_grey(const std::vector<float> &depths) {
    std::vector<unsigned char> bits(depths.size() * 3);
    for (std::size_t i = 0; i < depths.size(); ++i) {
        const unsigned char grey = static_cast<unsigned char>(static_cast<int>(depths[i] * 255.0f) & 0xff);
        bits[i * 3] = bits[i * 3 + 1] = bits[i * 3 + 2] = grey;
    }
    return bits;
}

// The pixel format and type that go with a depth internal format when a depth texture is defined.
inline void depth_pixel_format(GLenum internal_format, GLenum &format, GLenum &type) {
    format = GL_DEPTH_COMPONENT;
    type = GL_UNSIGNED_INT;
    if (internal_format == GL_DEPTH24_STENCIL8) {
        format = GL_DEPTH_STENCIL;
        type = GL_UNSIGNED_INT_24_8;
    } else if (internal_format == GL_DEPTH32F_STENCIL8) {
        format = GL_DEPTH_STENCIL;
        type = GL_FLOAT_32_UNSIGNED_INT_24_8_REV;
    } else if (internal_format == GL_DEPTH_COMPONENT32F) {
        type = GL_FLOAT;
    }
}

} // namespace internal
} // namespace tq

#endif
