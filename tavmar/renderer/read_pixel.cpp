#include <tavmar/renderer/read_pixel.h>

#include <cstring>

#include <tavmar/fileio/image_io.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/readback_support.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>

namespace tq {
namespace opengl {

namespace {

struct Viewport {
    GLint x = 0, y = 0, width = 0, height = 0;
};

Viewport current_viewport() {
    GLint values[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, values);
    return {values[0], values[1], values[2], values[3]};
}

// Whether the bound framebuffer (the draw binding, which the resolve reads from) has an image at `attachment`.
bool has_attachment(GLenum attachment) {
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                          &type);
    return type != GL_NONE;
}

// A depth blit needs equal depth and stencil formats: the resolve buffer is GL_DEPTH24_STENCIL8.
bool depth_is_24_8() {
    if (!has_attachment(GL_DEPTH_ATTACHMENT))
        return false;
    GLint depth_bits = 0, stencil_bits = 0, type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth_bits);
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil_bits);
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, &type);
    return depth_bits == 24 && stencil_bits == 8 && type == GL_UNSIGNED_NORMALIZED;
}

// Whether the bound framebuffer can be resolved for a read: it is complete and holds what is read (colour
// attachment `index`, or a 24/8 depth). Checked before any object is made, so that a refused resolve raises
// no GL error and leaves earlier ones pending.
bool resolvable(GLbitfield mask, int index) {
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    if (mask == GL_DEPTH_BUFFER_BIT)
        return depth_is_24_8();
    GLint max_attachments = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &max_attachments);
    return index >= 0 && index < max_attachments && has_attachment(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(index));
}

// Whether a render buffer reaching up to the far corner of the rectangle (x, y, width, height), which starts
// at 0 or beyond, is within GL's limit.
bool fits_render_buffer(int x, int y, int width, int height) {
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_size);
    return x <= max_size - width && y <= max_size - height;
}

// The size of the image at `attachment` of the framebuffer object bound to `target`; false when nothing is
// attached there. The size stays -1 x -1 when GL cannot tell it: a texture's size is asked for by name only
// from GL 4.5 (or GL_ARB_direct_state_access) on. Raises no GL error.
bool attached_image_size(GLenum target, GLenum attachment, int &width, int &height) {
    width = height = -1;
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(target, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type == GL_NONE)
        return false;
    GLint name = 0;
    glGetFramebufferAttachmentParameteriv(target, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    if (type == GL_RENDERBUFFER) {
        GLint bound = 0;
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(name));
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(bound));
    } else if (type == GL_TEXTURE && (GLEW_VERSION_4_5 || GLEW_ARB_direct_state_access)) {
        GLint level = 0;
        glGetFramebufferAttachmentParameteriv(target, attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, &level);
        glGetTextureLevelParameteriv(static_cast<GLuint>(name), level, GL_TEXTURE_WIDTH, &width);
        glGetTextureLevelParameteriv(static_cast<GLuint>(name), level, GL_TEXTURE_HEIGHT, &height);
    }
    return true;
}

// Whether a read of the rectangle (x, y, width, height) stays on the image at `attachment` (GL_NONE: none)
// of the framebuffer bound to `target`: GL_READ_FRAMEBUFFER for glReadPixels, GL_DRAW_FRAMEBUFFER for the
// source of a resolve. Pixels off the image would come back undefined. The default framebuffer's size is the
// window system's, which GL does not report: there only the left and bottom edges hold. Logs why not.
bool readable(GLenum target, GLenum attachment, int x, int y, int width, int height) {
    GLint bound = 0;
    glGetIntegerv(target == GL_READ_FRAMEBUFFER ? GL_READ_FRAMEBUFFER_BINDING : GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    int image_width = -1;
    int image_height = -1;
    if (bound != 0 && (attachment == GL_NONE || !attached_image_size(target, attachment, image_width, image_height))) {
        LOG(ERROR) << "The bound framebuffer has no " << (attachment == GL_DEPTH_ATTACHMENT ? "depth" : "colour")
                   << " image to read";
        return false;
    }
    return internal::read_stays_inside(x, y, width, height, image_width, image_height);
}

// Whether the framebuffer object bound for reading is multisampled, which glReadPixels does not read (it raises
// GL_INVALID_OPERATION and leaves the output as it was); the default framebuffer resolves by itself. Logs that
// the _ms form of the reader `name` reads it. GL before 4.5 reports GL_SAMPLE_BUFFERS of the draw framebuffer
// only, so the read framebuffer is bound for drawing for the question.
bool read_framebuffer_multisampled(const char *name) {
    GLint read = 0;
    GLint draw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    if (read == 0)
        return false;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    if (draw != read)
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(read));
    GLint sample_buffers = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sample_buffers);
    if (draw != read)
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    if (sample_buffers <= 0)
        return false;
    LOG(ERROR) << "The bound framebuffer is multisampled: read it with " << name << "_ms";
    return true;
}

// The attachment that glReadPixels reads colours from in the bound read framebuffer.
GLenum read_buffer() {
    GLint buffer = GL_NONE;
    glGetIntegerv(GL_READ_BUFFER, &buffer);
    return static_cast<GLenum>(buffer);
}

// A framebuffer and one render buffer reaching up to the given rectangle, made for one resolve and deleted
// with it; it puts the earlier framebuffer back on both targets. Reads no GL error: the caller checked with
// resolvable() what the blit needs.
class ResolveTarget {
public:
    ResolveTarget(GLenum storage, GLenum attachment, int width, int height) {
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        previous_ = static_cast<GLuint>(bound);
        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(1, &render_buffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glBindRenderbuffer(GL_RENDERBUFFER, render_buffer_);
        glRenderbufferStorage(GL_RENDERBUFFER, storage, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, render_buffer_);
        if (attachment != GL_DEPTH_ATTACHMENT) {
            glDrawBuffer(attachment);
            glReadBuffer(attachment);
        }
        complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    ~ResolveTarget() {
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glDeleteRenderbuffers(1, &render_buffer_);
        glDeleteFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, previous_);
    }
    // Blits the rectangle of the earlier framebuffer onto the same place of this one and leaves this one
    // bound for reading; false when this one is not complete.
    bool blit_from_previous(GLbitfield mask, int x, int y, int width, int height, GLenum read_buffer) {
        if (!complete_)
            return false;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, previous_);
        if (mask == GL_COLOR_BUFFER_BIT)
            glReadBuffer(read_buffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
        glBlitFramebuffer(x, y, x + width, y + height, x, y, x + width, y + height, mask, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        return true;
    }

private:
    GLuint previous_ = 0;
    GLuint fbo_ = 0;
    GLuint render_buffer_ = 0;
    bool complete_ = false;
};

// Resolves the rectangle of the bound multisample framebuffer into a temporary one and reads it from there
// with `read`; false, logged, when the resolve cannot be made.
template <class Read>
bool resolve_and_read(GLbitfield mask, int index, int x, int y, int width, int height, Read read) {
    if (!resolvable(mask, index)) {
        LOG(ERROR) << "Resolving the multisampled framebuffer failed";
        return false;
    }
    const bool depth = mask == GL_DEPTH_BUFFER_BIT;
    const GLenum attachment = depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(index);
    if (!readable(GL_DRAW_FRAMEBUFFER, attachment, x, y, width, height))
        return false;
    if (!fits_render_buffer(x, y, width, height)) {
        LOG(ERROR) << "Resolving the multisampled framebuffer failed";
        return false;
    }
    ResolveTarget target(depth ? GL_DEPTH24_STENCIL8 : GL_RGBA8, attachment, x + width, y + height);
    if (!target.blit_from_previous(mask, x, y, width, height, attachment)) {
        LOG(ERROR) << "Resolving the multisampled framebuffer failed";
        return false;
    }
    read();
    return true;
}

bool bound_framebuffer_for_resolve() {
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    if (bound == 0) {
        LOG(ERROR) << "No framebuffer is bound. You might missed makeCurrent()?";
        return false;
    }
    return true;
}

// Reads the rectangle into `buffer` (resized) from the framebuffer bound for reading.
template <class T>
void read_rectangle(std::vector<T> &buffer, int x, int y, int width, int height, int channels, GLenum format,
                    GLenum type, bool flip) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    buffer.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                  static_cast<std::size_t>(channels));
    glReadPixels(x, y, width, height, format, type, buffer.data());
    if (flip)
        internal::flip_rows(buffer.data(), width, height, channels);
}

bool write_color(const std::string &file_name, bool multisampled, int index) {
    const Viewport viewport = current_viewport();
    const std::string extension = file_system::extension(file_name, true);
    std::vector<unsigned char> bits;
    auto read = [&](GLenum format, bool flip) {
        return multisampled ? read_color_ms(index, bits, format, flip) : read_color(bits, format, flip);
    };
    if (extension == "png" || extension == "jpg")
        return read(GL_RGBA, true) && ImageIO::save(file_name, bits, viewport.width, viewport.height, 4, false);
    if (extension == "ppm")
        return read(GL_RGB, true) && io::save_ppm(file_name, bits, viewport.width, viewport.height);
    if (extension == "bmp")
        return read(GL_BGRA, false) && io::save_bmp(file_name, bits, viewport.width, viewport.height);
    if (extension == "tga")
        return read(GL_BGRA, true) && io::save_tga(file_name, bits, viewport.width, viewport.height);
    LOG(ERROR) << "Unknown file format: " << extension;
    return false;
}

bool write_depth(const std::string &file_name, bool multisampled) {
    const Viewport viewport = current_viewport();
    std::vector<float> depths;
    if (!(multisampled ? read_depth_ms(depths, true) : read_depth(depths, true)))
        return false;
    const std::vector<unsigned char> bits = internal::depth_to_grey(depths);
    if (file_system::extension(file_name, true) == "ppm")
        return io::save_ppm(file_name, bits, viewport.width, viewport.height);
    return ImageIO::save(file_name, bits, viewport.width, viewport.height, 3, false);
}

} // namespace

bool read_color(std::vector<unsigned char> &buffer, unsigned int format, bool flip_vertically) {
    glFinish();
    const int channels = internal::read_back_channels(format);
    if (channels == 0) {
        LOG(ERROR) << "To read color buffer, the format must be one of GL_RGB, GL_BGR, GL_RGBA, and GL_BGRA.";
        return false;
    }
    const Viewport v = current_viewport();
    if (v.width <= 0 || v.height <= 0 || read_framebuffer_multisampled("read_color") ||
        !readable(GL_READ_FRAMEBUFFER, read_buffer(), v.x, v.y, v.width, v.height))
        return false;
    read_rectangle(buffer, v.x, v.y, v.width, v.height, channels, format, GL_UNSIGNED_BYTE, flip_vertically);
    return true;
}

bool read_color(unsigned char buffer[4], int x, int y) {
    glFinish();
    if (read_framebuffer_multisampled("read_color") || !readable(GL_READ_FRAMEBUFFER, read_buffer(), x, y, 1, 1))
        return false;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
    return true;
}

bool read_color_ms(int index, std::vector<unsigned char> &buffer, unsigned int format, bool flip_vertically) {
    glFinish();
    if (!bound_framebuffer_for_resolve())
        return false;
    const int channels = internal::read_back_channels(format);
    if (channels == 0) {
        LOG(ERROR) << "To read color buffer, the format must be one of GL_RGB, GL_BGR, GL_RGBA, and GL_BGRA.";
        return false;
    }
    const Viewport v = current_viewport();
    if (v.width <= 0 || v.height <= 0)
        return false;
    return resolve_and_read(GL_COLOR_BUFFER_BIT, index, v.x, v.y, v.width, v.height, [&] {
        read_rectangle(buffer, v.x, v.y, v.width, v.height, channels, format, GL_UNSIGNED_BYTE, flip_vertically);
    });
}

bool read_color_ms(int index, unsigned char buffer[4], int x, int y) {
    glFinish();
    if (!bound_framebuffer_for_resolve())
        return false;
    return resolve_and_read(GL_COLOR_BUFFER_BIT, index, x, y, 1, 1, [&] {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
    });
}

bool read_depth(float &depth, int x, int y) {
    glFinish();
    if (read_framebuffer_multisampled("read_depth") || !readable(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, x, y, 1, 1))
        return false;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return true;
}

bool read_depth(std::vector<float> &buffer, bool flip_vertically) {
    glFinish();
    const Viewport v = current_viewport();
    if (v.width <= 0 || v.height <= 0 || read_framebuffer_multisampled("read_depth") ||
        !readable(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, v.x, v.y, v.width, v.height))
        return false;
    read_rectangle(buffer, v.x, v.y, v.width, v.height, 1, GL_DEPTH_COMPONENT, GL_FLOAT, flip_vertically);
    return true;
}

bool read_depth_ms(float &depth, int x, int y) {
    glFinish();
    if (!bound_framebuffer_for_resolve())
        return false;
    return resolve_and_read(GL_DEPTH_BUFFER_BIT, 0, x, y, 1, 1, [&] {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    });
}

bool read_depth_ms(std::vector<float> &buffer, bool flip_vertically) {
    glFinish();
    if (!bound_framebuffer_for_resolve())
        return false;
    const Viewport v = current_viewport();
    if (v.width <= 0 || v.height <= 0)
        return false;
    return resolve_and_read(GL_DEPTH_BUFFER_BIT, 0, v.x, v.y, v.width, v.height, [&] {
        read_rectangle(buffer, v.x, v.y, v.width, v.height, 1, GL_DEPTH_COMPONENT, GL_FLOAT, flip_vertically);
    });
}

bool snapshot_color(const std::string &file_name) {
    return write_color(file_name, false, 0);
}

bool snapshot_color_ms(int index, const std::string &file_name) {
    return write_color(file_name, true, index);
}

bool snapshot_depth(const std::string &file_name) {
    return write_depth(file_name, false);
}

bool snapshot_depth_ms(const std::string &file_name) {
    return write_depth(file_name, true);
}

} // namespace opengl
} // namespace tq
