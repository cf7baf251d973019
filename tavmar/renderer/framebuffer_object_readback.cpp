// Read-back side of tq::FramebufferObject: the resolve twin, texture access and copies, blits, pixel
// reads and snapshots.
#include <tavmar/renderer/framebuffer_object.h>

#include <cstring>

#include <tavmar/fileio/image_io.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/readback_support.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>

namespace tq {

using internal::depth_pixel_format;
using internal::depth_to_grey;
using internal::flip_rows;
using internal::read_back_channels;
using internal::read_stays_inside;
using internal::ScopedFramebufferBinding;

namespace {

// Compares signed extents, so position is irrelevant but direction counts: 0..4 matches 10..14,
// while the mirrored 4..0 has extent -4 and does not match 0..4.
bool same_size(int ax0, int ay0, int ax1, int ay1, int bx0, int by0, int bx1, int by1) {
    return ax1 - ax0 == bx1 - bx0 && ay1 - ay0 == by1 - by0;
}

} // namespace

// Builds, on first need, a single-sampled twin with the same attachments and caches it in
// resolved_fbo_, which this object owns. Callers must not delete the returned pointer, nor keep
// it, since a later call may replace the twin.
FramebufferObject *FramebufferObject::_prepare_resolve_fbo() const {
    // Attachments are matched by index between the two objects, so a twin with another colour
    // count is dropped and rebuilt below.
    if (resolved_fbo_ && resolved_fbo_->num_color_attachments() != num_color_attachments()) {
        delete resolved_fbo_;
        resolved_fbo_ = nullptr;
    }
    if (resolved_fbo_ == nullptr) {
        resolved_fbo_ = new FramebufferObject(width_, height_, 0);
        // Adding in the same order keeps index i equal on both sides. Each attachment also keeps
        // its kind, so color_texture can hand out the twin's texture wherever this object has one.
        for (const ColorAttachment &c : color_attachments_) {
            if (c.texture != 0)
                resolved_fbo_->add_color_texture(c.internal_format, c.format, c.type, GL_NEAREST);
            else
                resolved_fbo_->add_color_buffer(c.internal_format, c.format, c.type);
        }
        if (has_depth_attachment()) {
            // Filter and compare settings are carried over so that a shader sampling the resolved
            // depth texture sees the same sampling behaviour as the settings held here.
            if (depth_texture_ != 0)
                resolved_fbo_->add_depth_texture(depth_internal_format_, depth_texture_filter_,
                                                 depth_texture_compare_mode_, depth_texture_compare_func_);
            else
                resolved_fbo_->add_depth_buffer(depth_internal_format_);
        }
        // The completeness result is stored on the twin, and _resolve tests it before blitting.
        resolved_fbo_->valid_ = resolved_fbo_->check_status();
    }
    // Runs for a cached twin too, because this object may have changed size since the twin was
    // made and _resolve blits the same rectangle on both sides.
    resolved_fbo_->ensure_size(width_, height_);
    return resolved_fbo_;
}

// Copies one attachment of this object into the twin, averaging or picking samples as GL does.
// index is ignored when depth is true. Nothing records whether the twin is up to date, so each
// call blits again, and after true the twin holds the contents as of this call.
bool FramebufferObject::_resolve(unsigned int index, bool depth) const {
    FramebufferObject *twin = _prepare_resolve_fbo();
    if (twin == nullptr || !twin->is_valid()) {
        LOG(ERROR) << "Resolving the multisampled framebuffer failed";
        return false;
    }
    // The attachment checks come before the bindings are touched, so these early returns have
    // nothing to restore.
    if (depth && !twin->has_depth_attachment()) {
        LOG(ERROR) << "Resolving the multisampled framebuffer failed: no depth attachment to resolve into";
        return false;
    }
    if (!depth && index >= static_cast<unsigned int>(twin->num_color_attachments())) {
        LOG(ERROR) << "Resolving the multisampled framebuffer failed: no colour attachment " << index;
        return false;
    }
    // The blit needs different objects on the read and draw targets, so both current bindings are
    // saved and put back afterwards.
    GLint read = 0, draw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, twin->fbo_);
    if (!depth) {
        // A colour blit reads from the one read buffer and writes to each enabled draw buffer.
        // Narrowing the twin to attachment index keeps this image out of its other attachments.
        glReadBuffer(GL_COLOR_ATTACHMENT0 + index);
        const GLenum draw_buffer = GL_COLOR_ATTACHMENT0 + index;
        glDrawBuffers(1, &draw_buffer);
    }
    // Discards errors left by earlier calls, so that the one fetched after the blit can be blamed
    // on the blit. The limit of 16 prevents an endless loop where glGetError keeps reporting an
    // error.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    // Equal rectangles are required when resolving samples, and GL_NEAREST is the one filter GL
    // accepts for depth.
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    const GLenum error = glGetError();
    // The bindings are restored before the error is examined, so success and failure leave the
    // same bindings behind.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    if (error != GL_NO_ERROR) {
        LOG(ERROR) << "Resolving the multisampled framebuffer failed: GL error " << error;
        return false;
    }
    return true;
}

// Returns 0 on failure. For a multisampled object, resolve chooses between the twin's ordinary
// texture, refreshed by this call, and the multisampled texture itself, which needs a multisample
// sampler in the shader. The resolved texture belongs to the twin, and the next resolve of that
// index overwrites it.
unsigned int FramebufferObject::color_texture(unsigned int index, bool resolve) const {
    if (index >= color_attachments_.size()) {
        LOG(ERROR) << "Color attachment " << index << " does not exist";
        return 0;
    }
    if (!has_color_texture(index)) {
        LOG(ERROR) << "Color attachment " << index << " is not a texture";
        return 0;
    }
    if (samples_ == 0 || !resolve)
        return color_attachments_[index].texture;
    if (!_resolve(index, false))
        return 0;
    return resolved_fbo_->color_attachments_[index].texture;
}

// Depth counterpart of color_texture, with the same choice between own and resolved texture and
// the same 0 on failure.
unsigned int FramebufferObject::depth_texture(bool resolve) const {
    if (!has_depth_texture()) {
        LOG(ERROR) << "depth attachment is not a texture";
        return 0;
    }
    if (samples_ == 0 || !resolve)
        return depth_texture_;
    // The 0 is a placeholder: _resolve does not use the index for depth.
    if (!_resolve(0, true))
        return 0;
    return resolved_fbo_->depth_texture_;
}

// texture is both input and output: an existing texture is filled in place, otherwise a new name
// is created and returned through it. The format, type and filter arguments take effect in the
// second case alone.
bool FramebufferObject::copy_color_to_texture(unsigned int &texture, unsigned int index, int internal_format,
                                              unsigned int format, unsigned int type, unsigned int filter) {
    if (index >= color_attachments_.size()) {
        LOG(ERROR) << "Color attachment " << index << " does not exist";
        return false;
    }
    // GL cannot copy from a multisampled read framebuffer into a texture this way, so the twin
    // does the copy. It has no samples of its own, so the call goes one level deep.
    if (samples_ > 0) {
        if (!_resolve(index, false))
            return false;
        return resolved_fbo_->copy_color_to_texture(texture, index, internal_format, format, type, filter);
    }
    const ScopedFramebufferBinding binding(GL_READ_FRAMEBUFFER, fbo_);
    glReadBuffer(GL_COLOR_ATTACHMENT0 + index);
    // Zero is not a texture name, so passing 0 requests a new texture. A reused texture must
    // already have level 0 storage of at least width_ by height_, since the copy below does not
    // allocate.
    if (glIsTexture(texture)) {
        glBindTexture(texture_target_, texture);
    } else {
        glGenTextures(1, &texture);
        glBindTexture(texture_target_, texture);
        // The same value serves minification and magnification, so it must be legal for both:
        // GL_NEAREST or GL_LINEAR, not a mipmap filter.
        glTexParameteri(texture_target_, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
        glTexParameteri(texture_target_, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
        glTexParameteri(texture_target_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(texture_target_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The null pointer allocates storage without uploading; glCopyTexSubImage2D fills it.
        glTexImage2D(texture_target_, 0, internal_format, width_, height_, 0, format, type, nullptr);
    }
    glCopyTexSubImage2D(texture_target_, 0, 0, 0, 0, 0, width_, height_);
    // The target is left with no texture bound, so a caller that needs its earlier texture there
    // has to bind it again.
    glBindTexture(texture_target_, 0);
    return true;
}

// Works like copy_color_to_texture, but takes no pixel format or type, as these are derived from
// internal_format. No read buffer is selected, because a copy into a depth texture takes its data
// from the depth attachment.
bool FramebufferObject::copy_depth_to_texture(unsigned int &texture, unsigned int internal_format,
                                              unsigned int filter) {
    if (!has_depth_attachment()) {
        LOG(ERROR) << "Depth attachment does not exist";
        return false;
    }
    if (samples_ > 0) {
        if (!_resolve(0, true))
            return false;
        return resolved_fbo_->copy_depth_to_texture(texture, internal_format, filter);
    }
    const ScopedFramebufferBinding binding(GL_READ_FRAMEBUFFER, fbo_);
    if (glIsTexture(texture)) {
        glBindTexture(texture_target_, texture);
    } else {
        glGenTextures(1, &texture);
        glBindTexture(texture_target_, texture);
        glTexParameteri(texture_target_, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
        glTexParameteri(texture_target_, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
        glTexParameteri(texture_target_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(texture_target_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // With comparison off, sampling the copy yields the stored depth instead of a pass or fail
        // result.
        glTexParameteri(texture_target_, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        GLenum format = 0, type = 0;
        // GL rejects a depth internal format paired with a colour pixel format, even when no data
        // is uploaded, so a matching pair is looked up first.
        depth_pixel_format(internal_format, format, type);
        glTexImage2D(texture_target_, 0, static_cast<GLint>(internal_format), width_, height_, 0, format, type,
                     nullptr);
    }
    glCopyTexSubImage2D(texture_target_, 0, 0, 0, 0, 0, width_, height_);
    glBindTexture(texture_target_, 0);
    return true;
}

// The overload that does the work; the others fill in arguments and end up here. Requests that
// fail a check are logged and dropped without telling the caller, as there is no return value.
void FramebufferObject::blit_framebuffer(FramebufferObject *target, int target_x0, int target_y0, int target_x1,
                                         int target_y1, const FramebufferObject *source, int source_x0, int source_y0,
                                         int source_x1, int source_y1, int target_index, int source_index,
                                         unsigned int mask, unsigned int filter) {
    if (source == nullptr || !source->is_valid()) {
        LOG(ERROR) << "source framebuffer not valid";
        return;
    }
    if (target == nullptr || !target->is_valid()) {
        LOG(ERROR) << "target framebuffer not valid";
        return;
    }
    const bool sizes_match =
        same_size(source_x0, source_y0, source_x1, source_y1, target_x0, target_y0, target_x1, target_y1);
    const bool color = (mask & GL_COLOR_BUFFER_BIT) != 0;
    if (color) {
        // The indices are signed, so negative ones are refused here before being cast and added to
        // GL_COLOR_ATTACHMENT0. Without the colour bit in mask they are not looked at.
        if (source_index < 0 || source_index >= source->num_color_attachments()) {
            LOG(ERROR) << "source Color attachment " << source_index << " does not exist";
            return;
        }
        if (target_index < 0 || target_index >= target->num_color_attachments()) {
            LOG(ERROR) << "target Color attachment " << target_index << " does not exist";
            return;
        }
    } else if (mask == GL_DEPTH_BUFFER_BIT || mask == (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) {
        if (!source->has_depth_attachment()) {
            LOG(ERROR) << "the source FBO does not have depth attachment";
            return;
        }
        if (!target->has_depth_attachment()) {
            LOG(ERROR) << "the target FBO does not have depth attachment";
            return;
        }
        // Stricter than GL, which can scale single-sampled depth with GL_NEAREST: this class
        // copies depth between equal sizes.
        if (!sizes_match) {
            LOG(ERROR) << "source and target FBO regions should have the same size";
            return;
        }
        // GL refuses a depth blit with another filter, so the filter is replaced and the blit goes
        // on, unlike the failures above, which return.
        if (filter != GL_NEAREST) {
            LOG(ERROR) << "filter must be GL_NEAREST for depth blit";
            filter = GL_NEAREST;
        }
    } else if (mask == GL_STENCIL_BUFFER_BIT) {
        if (!source->has_stencil()) {
            LOG(ERROR) << "the source FBO doesn't have a stencil buffer";
            return;
        }
        if (!target->has_stencil()) {
            LOG(ERROR) << "the target FBO doesn't have a stencil buffer";
            return;
        }
        // Stencil follows the same two rules as depth: equal region sizes, and GL_NEAREST
        // substituted for another filter.
        if (!sizes_match) {
            LOG(ERROR) << "source and target FBO regions should have the same size";
            return;
        }
        if (filter != GL_NEAREST) {
            LOG(ERROR) << "filter must be GL_NEAREST for stencil blit";
            filter = GL_NEAREST;
        }
    }
    // GL does not scale while resolving samples. This matters for colour, whose branch above has
    // no size check; single-sampled colour regions may differ in size and are then scaled with
    // filter.
    if ((source->samples_ > 0 || target->samples_ > 0) && !sizes_match) {
        LOG(ERROR) << "source and target FBO regions should have the same size";
        return;
    }
    // Both bindings are saved because source and target replace them; the last two calls put them
    // back.
    GLint read = 0, draw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source->fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->fbo_);
    // The read and draw buffer choices are state of the two framebuffer objects, so they remain in
    // effect after the old bindings return. Code that later draws into target must select its own
    // draw buffers.
    if (color) {
        glReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(source_index));
        const GLenum draw_buffer = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(target_index);
        glDrawBuffers(1, &draw_buffer);
    }
    glBlitFramebuffer(source_x0, source_y0, source_x1, source_y1, target_x0, target_y0, target_x1, target_y1, mask,
                      filter);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
}

// Chooses attachment 0 on both sides, which has no effect for depth or stencil masks.
void FramebufferObject::blit_framebuffer(FramebufferObject *target, int target_x0, int target_y0, int target_x1,
                                         int target_y1, const FramebufferObject *source, int source_x0, int source_y0,
                                         int source_x1, int source_y1, unsigned int mask, unsigned int filter) {
    blit_framebuffer(target, target_x0, target_y0, target_x1, target_y1, source, source_x0, source_y0, source_x1,
                     source_y1, 0, 0, mask, filter);
}

// Blits the full area of one object onto the full area of the other. With colour and no
// multisampling, an 800x600 source is shrunk by half onto a 400x300 target; a depth blit of that
// pair is refused.
void FramebufferObject::blit_framebuffer(FramebufferObject *target, const FramebufferObject *source, int target_index,
                                         int source_index, unsigned int mask, unsigned int filter) {
    // The null test is repeated here because the sizes are read from both pointers before the main
    // overload can check them.
    if (target == nullptr || source == nullptr) {
        LOG(ERROR) << (source == nullptr ? "source framebuffer not valid" : "target framebuffer not valid");
        return;
    }
    blit_framebuffer(target, 0, 0, target->width_, target->height_, source, 0, 0, source->width_, source->height_,
                     target_index, source_index, mask, filter);
}

// Full-area blit using attachment 0 on both sides.
void FramebufferObject::blit_framebuffer(FramebufferObject *target, const FramebufferObject *source, unsigned int mask,
                                         unsigned int filter) {
    blit_framebuffer(target, source, 0, 0, mask, filter);
}

// buffer must hold width_ * height_ * channels bytes. GL delivers the bottom row first;
// flip_vertically asks for the reverse row order.
bool FramebufferObject::read_color(unsigned int index, unsigned char *buffer, unsigned int format,
                                   bool flip_vertically) const {
    if (index >= color_attachments_.size()) {
        LOG(ERROR) << "Color attachment " << index << " does not exist";
        return false;
    }
    const int channels = read_back_channels(format);
    if (channels == 0) {
        LOG(ERROR) << "to read Color buffer, the format must be one of GL_RGB, GL_BGR, GL_RGBA, and GL_BGRA.";
        return false;
    }
    // Waits until the GL commands issued so far have finished before reading.
    glFinish();
    // glReadPixels fails on a multisampled framebuffer, so the twin is read instead. It receives
    // flip_vertically as well, and returning here keeps the rows from being flipped twice.
    if (samples_ > 0)
        return _resolve(index, false) && resolved_fbo_->read_color(index, buffer, format, flip_vertically);
    {
        const ScopedFramebufferBinding binding(GL_READ_FRAMEBUFFER, fbo_);
        glReadBuffer(GL_COLOR_ATTACHMENT0 + index);
        // Rows are packed without padding, matching the size the vector overload allocates. With
        // GL's default alignment of 4, a 5 pixel wide RGB row would take 16 bytes instead of 15.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, format, GL_UNSIGNED_BYTE, buffer);
    }
    if (flip_vertically)
        flip_rows(buffer, width_, height_, channels);
    return true;
}

// Sizes the vector, then leaves reading to the pointer overload. The index is checked there, so a
// bad index returns false with the vector already resized.
bool FramebufferObject::read_color(unsigned int index, std::vector<unsigned char> &buffer, unsigned int format,
                                   bool flip_vertically) const {
    const int channels = read_back_channels(format);
    if (channels == 0) {
        LOG(ERROR) << "to read Color buffer, the format must be one of GL_RGB, GL_BGR, GL_RGBA, and GL_BGRA.";
        return false;
    }
    // Each factor is widened before multiplying, so the product is not limited to int. 640x480
    // with 4 channels gives 1228800 bytes.
    buffer.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) *
                  static_cast<std::size_t>(channels));
    return read_color(index, buffer.data(), format, flip_vertically);
}

// Reads a single pixel into rgba, which needs room for 4 bytes. y counts from the bottom row, as
// in GL.
bool FramebufferObject::read_color(unsigned char rgba[], int x, int y, int index) const {
    // The cast turns a negative index into a huge value, so one comparison rejects both ends of
    // the range.
    if (static_cast<unsigned int>(index) >= color_attachments_.size()) {
        LOG(ERROR) << "Color attachment " << index << " does not exist";
        return false;
    }
    if (!read_stays_inside(x, y, 1, 1, width_, height_))
        return false;
    glFinish();
    // The whole attachment is resolved even for one pixel, so reading many pixels this way from a
    // multisampled object repeats that blit each time.
    if (samples_ > 0)
        return _resolve(static_cast<unsigned int>(index), false) && resolved_fbo_->read_color(rgba, x, y, index);
    const ScopedFramebufferBinding binding(GL_READ_FRAMEBUFFER, fbo_);
    glReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(index));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return true;
}

// Reads the depth of one pixel, with y counted from the bottom. depth keeps its old value when the
// attachment is missing, the position is refused or the resolve fails.
bool FramebufferObject::read_depth(float &depth, int x, int y) const {
    if (!has_depth_attachment()) {
        LOG(ERROR) << "depth attachment does not exist";
        return false;
    }
    if (!read_stays_inside(x, y, 1, 1, width_, height_))
        return false;
    glFinish();
    if (samples_ > 0)
        return _resolve(0, true) && resolved_fbo_->read_depth(depth, x, y);
    const ScopedFramebufferBinding binding(GL_READ_FRAMEBUFFER, fbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return true;
}

// buffer must hold width_ * height_ floats. The steps mirror the full colour read, including
// delegation to the twin, except that no read buffer is chosen, since depth has a single
// attachment.
bool FramebufferObject::read_depth(float *buffer, bool flip_vertically) const {
    if (!has_depth_attachment()) {
        LOG(ERROR) << "depth attachment does not exist";
        return false;
    }
    glFinish();
    if (samples_ > 0)
        return _resolve(0, true) && resolved_fbo_->read_depth(buffer, flip_vertically);
    {
        const ScopedFramebufferBinding binding(GL_READ_FRAMEBUFFER, fbo_);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, GL_DEPTH_COMPONENT, GL_FLOAT, buffer);
    }
    if (flip_vertically)
        flip_rows(buffer, width_, height_, 1);
    return true;
}

// The attachment is checked before the resize, so a missing one leaves the vector as it was.
bool FramebufferObject::read_depth(std::vector<float> &buffer, bool flip_vertically) const {
    if (!has_depth_attachment()) {
        LOG(ERROR) << "depth attachment does not exist";
        return false;
    }
    buffer.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    return read_depth(buffer.data(), flip_vertically);
}

// The file extension decides channel order, row order and writer together, so these must be
// changed as a set. In each branch the && skips the writer when the read fails.
bool FramebufferObject::snapshot_color(unsigned int index, const std::string &file) const {
    if (!is_valid()) {
        LOG(ERROR) << "framebuffer not valid";
        return false;
    }
    const std::string extension = file_system::extension(file, true);
    std::vector<unsigned char> bits;
    // An extension must match one of these strings exactly; jpeg, for instance, falls through to
    // the error below.
    if (extension == "png" || extension == "jpg") {
        return read_color(index, bits, GL_RGBA, true) && ImageIO::save(file, bits, width_, height_, 4, false);
    } else if (extension == "ppm") {
        return read_color(index, bits, GL_RGB, true) && io::save_ppm(file, bits, width_, height_);
    } else if (extension == "bmp") {
        // BMP files normally store the bottom row first and blue before red, so GL's own row order
        // is kept here, unlike in the other branches.
        return read_color(index, bits, GL_BGRA, false) && io::save_bmp(file, bits, width_, height_);
    } else if (extension == "tga") {
        return read_color(index, bits, GL_BGRA, true) && io::save_tga(file, bits, width_, height_);
    }
    LOG(ERROR) << "unsupported image format: " << extension;
    return false;
}

// A missing depth attachment needs no check here, as read_depth logs it and returns false.
bool FramebufferObject::snapshot_depth(const std::string &file) const {
    std::vector<float> depths;
    if (!read_depth(depths, true))
        return false;
    const std::vector<unsigned char> bits = depth_to_grey(depths);
    // Besides ppm, no extension is checked here; other names go to ImageIO::save with 3 channels
    // per pixel.
    if (file_system::extension(file, true) == "ppm")
        return io::save_ppm(file, bits, width_, height_);
    return ImageIO::save(file, bits, width_, height_, 3, false);
}

// Counts depth bits alone: GL_DEPTH24_STENCIL8 gives 24, not 32. A format outside the list,
// including an object without a depth format, logs an error and gives 0.
int FramebufferObject::depth_bits() const {
    switch (depth_internal_format_) {
    case GL_DEPTH_COMPONENT16:
        return 16;
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH24_STENCIL8:
        return 24;
    case GL_DEPTH_COMPONENT32:
    case GL_DEPTH_COMPONENT32F:
    case GL_DEPTH32F_STENCIL8:
        return 32;
    default:
        LOG(ERROR) << "unknown depth internal format";
        return 0;
    }
}

} // namespace tq
