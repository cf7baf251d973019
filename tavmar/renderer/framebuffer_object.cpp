/*
 * Builds an off-screen GL framebuffer, adds colour and depth attachments to it, and handles
 * binding, buffer selection, resizing and deletion. Each add method makes or receives a GL object,
 * hooks it to fbo_ under a temporary binding, and lets check_status decide whether it stays.
 * Colour attachments that pass are appended to color_attachments_, and the length of that list
 * gives the attachment point of the next one added. samples_ and the size steer the storage of
 * attachments made here, so they must be settled before the first add. ensure_size saves these
 * descriptions, runs clear and init, then replays the adds.
 */
#include <tavmar/renderer/framebuffer_object.h>

#include <algorithm>

#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/opengl_util.h>
#include <tavmar/renderer/readback_support.h>
#include <tavmar/util/logging.h>

namespace tq {

using internal::depth_pixel_format;
using internal::ScopedFramebufferBinding;

namespace {

bool is_one_of(GLenum value, std::initializer_list<GLenum> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace

// File-local rule of the colour attachments; each refusal logs its reason.
static bool color_format_compatible(unsigned int internal_format, unsigned int format, unsigned int type) {
    // This is only a first filter: GL_BGR and GL_BGRA pass here but match no family below, so a
    // colour attachment with either is still refused.
    if (!is_one_of(format, {GL_RED, GL_RG, GL_RGB, GL_RGBA, GL_BGR, GL_BGRA})) {
        LOG(ERROR) << "The provided format is not accepted";
        return false;
    }
    if (!is_one_of(type,
                   {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT, GL_UNSIGNED_INT, GL_FLOAT,
                    GL_UNSIGNED_BYTE_3_3_2, GL_UNSIGNED_SHORT_4_4_4_4, GL_UNSIGNED_SHORT_5_5_5_1,
                    GL_UNSIGNED_INT_8_8_8_8, GL_UNSIGNED_INT_10_10_10_2, GL_UNSIGNED_BYTE_2_3_3_REV,
                    GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_SHORT_5_6_5_REV, GL_UNSIGNED_SHORT_4_4_4_4_REV,
                    GL_UNSIGNED_SHORT_1_5_5_5_REV, GL_UNSIGNED_INT_8_8_8_8_REV, GL_UNSIGNED_INT_2_10_10_10_REV})) {
        LOG(ERROR) << "The provided type is not accepted";
        return false;
    }
    // Ties a set of sized internal formats to the one pixel format accepted with them, and to the
    // message logged on a mismatch.
    struct Family {
        std::initializer_list<GLenum> internal_formats;
        GLenum format;
        const char *message;
    };
    const Family families[] = {
        {{GL_R8, GL_R16, GL_R16F, GL_R32F, GL_R8I, GL_R8UI, GL_R16I, GL_R16UI, GL_R32I, GL_R32UI},
         GL_RED,
         "Color format must be GL_R"},
        {{GL_RG8, GL_RG16, GL_RG16F, GL_RG32F, GL_RG8I, GL_RG8UI, GL_RG16I, GL_RG16UI, GL_RG32I, GL_RG32UI},
         GL_RG,
         "Color format must be GL_RG"},
        {{GL_RGB8, GL_RGB16, GL_RGB16F, GL_RGB32F, GL_RGB8I, GL_RGB8UI, GL_RGB16I, GL_RGB16UI, GL_RGB32I, GL_RGB32UI},
         GL_RGB,
         "Color format must be GL_RGB"},
        {{GL_RGBA8, GL_RGBA16, GL_RGBA16F, GL_RGBA32F, GL_RGBA8I, GL_RGBA8UI, GL_RGBA16I, GL_RGBA16UI, GL_RGBA32I,
          GL_RGBA32UI},
         GL_RGBA,
         "Color format must be GL_RGBA"},
    };
    // The first family that contains the internal format decides. GL_RGBA16F with GL_RGBA is
    // accepted, GL_RGBA8 with GL_BGRA stops at the GL_RGBA message, and GL_SRGB8_ALPHA8 is in no
    // family, so it falls through to the error after the loop.
    for (const Family &family : families) {
        if (!is_one_of(internal_format, family.internal_formats))
            continue;
        if (format == family.format)
            return true;
        LOG(ERROR) << family.message;
        return false;
    }
    LOG(ERROR) << "Tnternal format must be in GL_[components][size][type] format";
    return false;
}

// On an unsupported platform init leaves fbo_ at 0, so the object still exists but is_valid is
// false and the add methods refuse.
FramebufferObject::FramebufferObject(int width, int height, int samples) {
    init(width, height, samples);
    if (!is_supported())
        LOG_FIRST_N(3, WARNING, "Frame buffer object not supported on this platform. ");
}

FramebufferObject::~FramebufferObject() {
    clear();
}

bool FramebufferObject::is_supported() {
    return OpenglUtil::is_supported("GL_VERSION_3_2") || OpenglUtil::is_supported("GL_ARB_framebuffer_object") ||
           OpenglUtil::has_extension("GL_EXT_framebuffer_object");
}

// Sets the scalar state to its defaults and reserves a framebuffer name. It overwrites fbo_, the
// depth names and resolved_fbo_ without deleting anything, so on a used object clear must run
// first, as ensure_size does. color_attachments_ is not touched here.
void FramebufferObject::init(int width, int height, int samples) {
    fbo_ = 0;
    prev_draw_fbo_ = 0;
    prev_read_fbo_ = 0;
    width_ = width;
    height_ = height;
    samples_ = 0;
    resolved_fbo_ = nullptr;
    depth_buffer_ = 0;
    depth_texture_ = 0;
    depth_internal_format_ = GL_DEPTH24_STENCIL8;
    depth_texture_filter_ = GL_NEAREST;
    depth_texture_compare_mode_ = GL_NONE;
    depth_texture_compare_func_ = GL_LEQUAL;
    texture_target_ = GL_TEXTURE_2D;
    // Starts as the support test alone, so a framebuffer without attachments already counts as
    // valid. From the first add on, valid_ holds the latest completeness result.
    valid_ = is_supported();
    if (!valid_)
        return;
    if (samples > 0) {
        GLint max_samples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
        // Clamps to the range 0 to GL_MAX_SAMPLES: with a maximum of 8, a request for 16 gives
        // samples_ = 8 and a warning, a request for 4 stays 4. Zero or negative requests skip this
        // block and leave samples_ at 0, which selects the single-sampled paths in the add
        // methods.
        samples_ = std::max(0, std::min(samples, static_cast<int>(max_samples)));
        if (samples_ != samples)
            LOG(WARNING) << "MSAA is available with " << samples_ << " samples (" << samples
                         << " requested, max support is " << max_samples << ")";
    }
    glGenFramebuffers(1, &fbo_);
}

// Both parts are needed: valid_ follows the last status check, while fbo_ is 0 on an unsupported
// platform, after clear and after a failed rebuild.
bool FramebufferObject::is_valid() const {
    return valid_ && fbo_ != 0;
}

bool FramebufferObject::has_color_attachment(unsigned int index) const {
    return index < color_attachments_.size();
}

// The range test comes first because it guards the vector access. A render buffer entry has
// texture 0 and gives false, and so does a texture whose name has been deleted elsewhere.
bool FramebufferObject::has_color_texture(unsigned int index) const {
    return index < color_attachments_.size() && color_attachments_[index].texture != 0 &&
           glIsTexture(color_attachments_[index].texture);
}

bool FramebufferObject::has_depth_attachment() const {
    return depth_texture_ != 0 || depth_buffer_ != 0;
}

bool FramebufferObject::has_depth_texture() const {
    return depth_texture_ != 0 && glIsTexture(depth_texture_);
}

bool FramebufferObject::has_stencil() const {
    return depth_internal_format_ == GL_DEPTH24_STENCIL8 || depth_internal_format_ == GL_DEPTH32F_STENCIL8;
}

// A packed depth-stencil format must be attached to both points at once. GL_DEPTH24_STENCIL8 gives
// GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH_COMPONENT24 gives GL_DEPTH_ATTACHMENT. The answer comes
// from depth_internal_format_, so callers must set that field before they attach.
unsigned int FramebufferObject::depth_attachment_point() const {
    return has_stencil() ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

bool FramebufferObject::can_add_color(unsigned int internal_format, unsigned int format, unsigned int type,
                                      const char *no_framebuffer_message) const {
    // Tests fbo_ and not valid_, so another attachment can still be tried after an add that failed
    // its status check.
    if (fbo_ == 0) {
        LOG(ERROR) << no_framebuffer_message;
        return false;
    }
    if (!color_format_compatible(internal_format, format, type)) {
        LOG(ERROR) << "Attaching Color buffer failed";
        return false;
    }
    GLint max_attachments = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &max_attachments);
    // The next attachment would get number size(), so the list must be shorter than the limit:
    // with a limit of 8, entries 0 to 7 fit and a ninth is refused.
    if (static_cast<GLint>(color_attachments_.size()) >= max_attachments) {
        LOG(ERROR) << "Maximum Color attachment reached";
        return false;
    }
    return true;
}

// The buffer stays bound on return because add_color_buffer queries its sample count through the
// binding. The caller unbinds it, and must store or delete the name.
unsigned int FramebufferObject::make_render_buffer(unsigned int internal_format) const {
    GLuint buffer = 0;
    glGenRenderbuffers(1, &buffer);
    glBindRenderbuffer(GL_RENDERBUFFER, buffer);
    if (samples_ > 0)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, internal_format, width_, height_);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, internal_format, width_, height_);
    return buffer;
}

bool FramebufferObject::add_color_buffer(unsigned int internal_format, unsigned int format, unsigned int type) {
    if (!can_add_color(internal_format, format, type, "fbo not generated"))
        return false;
    GLuint buffer = make_render_buffer(internal_format);
    {
        // The inner scope ends the temporary binding right after the attach, so the framebuffer
        // that was bound before is back before the status check makes its own binding.
        const ScopedFramebufferBinding binding(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(color_attachments_.size()),
                                  GL_RENDERBUFFER, buffer);
    }
    valid_ = check_status();
    if (valid_) {
        // A driver may allocate more samples than requested, and attachments of one framebuffer
        // must agree on the count. Storing the real number makes later adds ask for it: if 3 were
        // requested and 4 allocated, the next attachment asks for 4. The variable starts at
        // samples_, so a query that writes nothing leaves the count as it was.
        GLint driver_samples = samples_;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &driver_samples);
        samples_ = driver_samples;
        // The entry is added only after success. A refused buffer leaves the list length alone, so
        // the next add reuses the same attachment point and entry i keeps matching
        // GL_COLOR_ATTACHMENT0 + i.
        color_attachments_.push_back({buffer, 0, internal_format, format, type, GL_NEAREST});
    } else {
        glDeleteRenderbuffers(1, &buffer);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return valid_;
}

bool FramebufferObject::add_color_texture(unsigned int internal_format, unsigned int format, unsigned int type,
                                          unsigned int filter) {
    if (!can_add_color(internal_format, format, type, "fbo not created"))
        return false;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // A multisampled framebuffer needs multisample textures, so samples_ picks the target. The
    // target is kept in texture_target_, which colour and depth textures share.
    if (samples_ == 0) {
        texture_target_ = GL_TEXTURE_2D;
        glBindTexture(texture_target_, texture);
        // Only level 0 is allocated, so the filter must be GL_NEAREST or GL_LINEAR. GL's default
        // minification filter expects mipmaps and would leave the texture incomplete for sampling.
        glTexParameteri(texture_target_, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
        glTexParameteri(texture_target_, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
        glTexParameteri(texture_target_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(texture_target_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The null pointer reserves storage without uploading pixels, so the contents are
        // undefined until something is drawn or cleared.
        glTexImage2D(texture_target_, 0, static_cast<GLint>(internal_format), width_, height_, 0, format, type,
                     nullptr);
    } else {
        texture_target_ = GL_TEXTURE_2D_MULTISAMPLE;
        glBindTexture(texture_target_, texture);
        // Multisample textures take no filter or wrap parameters, so none are set; the filter is
        // still recorded in the list entry. GL_TRUE asks for fixed sample locations, which GL
        // requires when textures and render buffers are mixed in one framebuffer.
        glTexImage2DMultisample(texture_target_, samples_, internal_format, width_, height_, GL_TRUE);
    }
    {
        const ScopedFramebufferBinding binding(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(color_attachments_.size()),
                               texture_target_, texture, 0);
    }
    valid_ = check_status();
    if (valid_)
        color_attachments_.push_back({0, texture, internal_format, format, type, filter});
    else
        glDeleteTextures(1, &texture);
    glBindTexture(texture_target_, 0);
    return valid_;
}

bool FramebufferObject::add_depth_buffer(unsigned int internal_format) {
    if (fbo_ == 0) {
        LOG(ERROR) << "fbo not created";
        return false;
    }
    // One depth attachment: a second add replaces the first.
    if (depth_buffer_ != 0)
        glDeleteRenderbuffers(1, &depth_buffer_);
    if (depth_texture_ != 0)
        glDeleteTextures(1, &depth_texture_);
    // Both names go to 0 together, so a depth texture replaced by a buffer is no longer reported
    // by has_depth_texture, and clear does not meet the deleted name again.
    depth_buffer_ = depth_texture_ = 0;
    // Must be set before the attach below, because depth_attachment_point reads it to choose
    // between the depth and the depth-stencil point.
    depth_internal_format_ = internal_format;
    depth_texture_filter_ = GL_NEAREST;
    depth_buffer_ = make_render_buffer(internal_format);
    {
        const ScopedFramebufferBinding binding(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, depth_attachment_point(), GL_RENDERBUFFER, depth_buffer_);
    }
    valid_ = check_status();
    // A refused buffer is deleted and its name zeroed, so has_depth_attachment is false
    // afterwards. The earlier depth attachment is already gone by then: a failed replacement
    // leaves no depth.
    if (!valid_) {
        glDeleteRenderbuffers(1, &depth_buffer_);
        depth_buffer_ = 0;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return valid_;
}

bool FramebufferObject::add_depth_texture(unsigned int internal_format, unsigned int filter, unsigned int compare_mode,
                                          unsigned int compare_func) {
    if (fbo_ == 0) {
        LOG(ERROR) << "fbo not generated";
        return false;
    }
    if (depth_buffer_ != 0)
        glDeleteRenderbuffers(1, &depth_buffer_);
    if (depth_texture_ != 0)
        glDeleteTextures(1, &depth_texture_);
    depth_buffer_ = depth_texture_ = 0;
    // The format has to be in place before depth_attachment_point is called. The filter and
    // compare settings are kept so that ensure_size can make the same texture again.
    depth_internal_format_ = internal_format;
    depth_texture_filter_ = filter;
    depth_texture_compare_mode_ = compare_mode;
    depth_texture_compare_func_ = compare_func;
    glGenTextures(1, &depth_texture_);
    if (samples_ == 0) {
        texture_target_ = GL_TEXTURE_2D;
        glBindTexture(texture_target_, depth_texture_);
        glTexParameteri(texture_target_, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
        glTexParameteri(texture_target_, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
        glTexParameteri(texture_target_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(texture_target_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // With GL_NONE a shader reads the stored depth itself; with GL_COMPARE_REF_TO_TEXTURE it
        // gets the result of comparing a reference value using compare_func. The function is
        // therefore set on the texture only when comparison is on.
        glTexParameteri(texture_target_, GL_TEXTURE_COMPARE_MODE, static_cast<GLint>(compare_mode));
        if (compare_mode != GL_NONE)
            glTexParameteri(texture_target_, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(compare_func));
        GLenum format = 0, type = 0;
        // glTexImage2D needs a pixel format and type that suit the internal format even when no
        // pixels are passed, otherwise it raises an error and allocates nothing.
        depth_pixel_format(internal_format, format, type);
        glTexImage2D(texture_target_, 0, static_cast<GLint>(internal_format), width_, height_, 0, format, type,
                     nullptr);
    } else {
        texture_target_ = GL_TEXTURE_2D_MULTISAMPLE;
        glBindTexture(texture_target_, depth_texture_);
        glTexImage2DMultisample(texture_target_, samples_, internal_format, width_, height_, GL_TRUE);
    }
    {
        const ScopedFramebufferBinding binding(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, depth_attachment_point(), texture_target_, depth_texture_, 0);
    }
    valid_ = check_status();
    if (!valid_) {
        glDeleteTextures(1, &depth_texture_);
        depth_texture_ = 0;
    }
    glBindTexture(texture_target_, 0);
    return valid_;
}

// The new entry's index is the current list length, whatever attachment point is given. For the
// index-based methods to reach this texture, attachment must be GL_COLOR_ATTACHMENT0 +
// num_color_attachments(). On a false result the texture has been deleted, so the caller must drop
// the name.
bool FramebufferObject::attach_color_texture(unsigned int target, unsigned int texture, unsigned int attachment) {
    {
        const ScopedFramebufferBinding binding(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, target, texture, 0);
    }
    LOG(WARNING) << "Attach an externally created texture not fully supported";
    valid_ = check_status();
    // The texture's real format is not queried; these fixed values are recorded. After a size
    // change ensure_size therefore makes a new GL_RGBA8 texture with GL_NEAREST filtering in its
    // place.
    if (valid_)
        color_attachments_.push_back({0, texture, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST});
    else
        glDeleteTextures(1, &texture);
    return valid_;
}

bool FramebufferObject::attach_depth_texture(unsigned int target, unsigned int texture, unsigned int attachment) {
    {
        const ScopedFramebufferBinding binding(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, target, texture, 0);
    }
    valid_ = check_status();
    // The texture is deleted when the status check fails, so the caller must not use the name
    // after a false result.
    if (!valid_)
        glDeleteTextures(1, &texture);
    return valid_;
}

// Remembers the earlier binding only when it really switches. A second bind in a row leaves the
// prev fields alone; otherwise they would hold fbo_ itself and release could not get back to the
// earlier framebuffer.
bool FramebufferObject::bind(unsigned int target) {
    if (!is_valid()) {
        LOG(ERROR) << "Framebuffer not valid";
        return false;
    }
    GLint current = 0;
    if (target == GL_READ_FRAMEBUFFER) {
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &current);
        if (static_cast<GLuint>(current) != fbo_) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
            prev_read_fbo_ = static_cast<GLuint>(current);
        }
        return true;
    }
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &current);
    if (static_cast<GLuint>(current) == fbo_)
        return true;
    if (target == GL_DRAW_FRAMEBUFFER) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
        prev_draw_fbo_ = static_cast<GLuint>(current);
    } else {
        // GL_FRAMEBUFFER sets the draw and read bindings together, so both prev fields are filled,
        // each with the earlier draw framebuffer.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        prev_draw_fbo_ = prev_read_fbo_ = static_cast<GLuint>(current);
    }
    return true;
}

bool FramebufferObject::is_bound(unsigned int target) const {
    if (!is_valid()) {
        LOG(ERROR) << "Framebuffer not valid";
        return false;
    }
    GLint current = 0;
    // GL_FRAMEBUFFER is answered from the draw binding alone; the read binding counts only when
    // GL_READ_FRAMEBUFFER is asked for.
    glGetIntegerv(target == GL_READ_FRAMEBUFFER ? GL_READ_FRAMEBUFFER_BINDING : GL_DRAW_FRAMEBUFFER_BINDING, &current);
    return static_cast<GLuint>(current) == fbo_;
}

bool FramebufferObject::release(unsigned int target) {
    if (!is_bound(GL_FRAMEBUFFER))
        return true;
    GLint current = 0;
    GLuint saved = 0;
    if (target == GL_READ_FRAMEBUFFER) {
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &current);
        saved = prev_read_fbo_;
    } else {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &current);
        saved = prev_draw_fbo_;
    }
    // The saved framebuffer may have been deleted since bind, and glIsFramebuffer then gives
    // false, so the default framebuffer 0 is bound instead. A saved value of 0 takes the same
    // path.
    if (saved != static_cast<GLuint>(current))
        glBindFramebuffer(target, glIsFramebuffer(saved) ? saved : 0);
    return true;
}

// Draw buffer choices belong to the framebuffer object and not to the context, so they last after
// the temporary binding ends. With index 2, fragment output 0 writes to GL_COLOR_ATTACHMENT2.
void FramebufferObject::activate_draw_buffer(unsigned int index) const {
    const ScopedFramebufferBinding binding(GL_DRAW_FRAMEBUFFER, fbo_);
    const GLenum buffer = GL_COLOR_ATTACHMENT0 + index;
    glDrawBuffers(1, &buffer);
}

void FramebufferObject::activate_draw_buffers(unsigned int min_index, unsigned int max_index) const {
    GLint max_buffers = 0;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &max_buffers);
    std::vector<GLenum> buffers;
    // The range includes max_index: 1 to 3 selects attachments 1, 2 and 3, or just 1 and 2 when
    // the driver allows two draw buffers. Fragment output 0 goes to min_index, output 1 to the one
    // after it.
    for (unsigned int i = min_index; i <= max_index && static_cast<GLint>(buffers.size()) < max_buffers; ++i)
        buffers.push_back(GL_COLOR_ATTACHMENT0 + i);
    const ScopedFramebufferBinding binding(GL_DRAW_FRAMEBUFFER, fbo_);
    glDrawBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
}

void FramebufferObject::activate_draw_buffers(unsigned int count, const unsigned int *indices) const {
    GLint max_buffers = 0;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &max_buffers);
    std::vector<GLenum> buffers;
    // The order of the list matters: indices {2, 0} send fragment output 0 to attachment 2 and
    // output 1 to attachment 0. Entries past the driver's limit are dropped from the end. indices
    // must hold at least count values.
    for (unsigned int i = 0; i < count && static_cast<GLint>(buffers.size()) < max_buffers; ++i)
        buffers.push_back(GL_COLOR_ATTACHMENT0 + indices[i]);
    const ScopedFramebufferBinding binding(GL_DRAW_FRAMEBUFFER, fbo_);
    glDrawBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
}

// With GL_NONE no colour is written, which suits passes that only need depth.
void FramebufferObject::deactivate_draw_buffers() const {
    const ScopedFramebufferBinding binding(GL_DRAW_FRAMEBUFFER, fbo_);
    const GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
}

// Selects the attachment that glReadPixels and blits from this framebuffer take colour from. The
// choice is stored in the framebuffer object and lasts until it is changed.
void FramebufferObject::activate_read_buffer(unsigned int index) const {
    const ScopedFramebufferBinding binding(GL_READ_FRAMEBUFFER, fbo_);
    glReadBuffer(GL_COLOR_ATTACHMENT0 + index);
}

void FramebufferObject::deactivate_read_buffer() const {
    const ScopedFramebufferBinding binding(GL_READ_FRAMEBUFFER, fbo_);
    glReadBuffer(GL_NONE);
}

// Asks GL whether the attachments form a usable framebuffer, and logs the reason if not. It
// changes no member; callers store the result in valid_. A framebuffer with no attachments
// normally fails with the missing attachment case.
bool FramebufferObject::check_status() const {
    GLenum status = 0;
    {
        const ScopedFramebufferBinding binding(GL_FRAMEBUFFER, fbo_);
        status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    }
    switch (status) {
    case GL_FRAMEBUFFER_COMPLETE:
        return true;
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        LOG(ERROR) << "Framebuffer incomplete attachment.";
        return false;
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        LOG(ERROR) << "Framebuffer incomplete, missing attachment.";
        return false;
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
        LOG(ERROR) << "Framebuffer incomplete, missing draw buffer.";
        return false;
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
        LOG(ERROR) << "Framebuffer incomplete, missing read buffer.";
        return false;
    case GL_FRAMEBUFFER_UNSUPPORTED:
        LOG(ERROR) << "Unsupported framebuffer format.";
        return false;
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
        LOG(ERROR) << "Framebuffer incomplete, attachments must have same number of samples per pixel.";
        return false;
    default:
        // Also 0: a failed status query proves nothing about completeness.
        LOG(ERROR) << "An undefined error has occurred: " << status;
        return false;
    }
}

void FramebufferObject::ensure_size(int width, int height) {
    if (width == width_ && height == height_)
        return;
    if (width <= 0 || height <= 0)
        return; // a minimised window: keep the last valid framebuffer
    // Everything needed for the rebuild is copied first, because clear empties the list and zeroes
    // the depth names, and init resets the formats, filters and compare settings. samples_ is the
    // count in use, not the one first requested: a request for 16 cut to 8 is rebuilt with 8.
    const std::vector<ColorAttachment> colors = color_attachments_;
    const bool had_depth = has_depth_attachment();
    const bool depth_was_texture = depth_texture_ != 0;
    const unsigned int depth_format = depth_internal_format_;
    const unsigned int depth_filter = depth_texture_filter_;
    const unsigned int compare_mode = depth_texture_compare_mode_;
    const unsigned int compare_func = depth_texture_compare_func_;
    const int samples = samples_;

    clear();
    color_attachments_.clear();
    init(width, height, samples);
    // Replaying the entries in their stored order gives each attachment that succeeds again the
    // next free number, so indices used by callers keep their meaning when the whole list is
    // rebuilt.
    for (const ColorAttachment &c : colors) {
        if (c.texture != 0)
            add_color_texture(c.internal_format, c.format, c.type, c.filter);
        else
            add_color_buffer(c.internal_format, c.format, c.type);
    }
    if (had_depth) {
        if (depth_was_texture)
            add_depth_texture(depth_format, depth_filter, compare_mode, compare_func);
        else
            add_depth_buffer(depth_format);
    }
    // Each add stored its own result in valid_, so this last check judges the framebuffer as it
    // now stands, also when there was nothing to add back. On failure fbo_ becomes 0, which makes
    // is_valid false and further adds refuse.
    valid_ = check_status();
    if (!valid_ && fbo_ != 0) {
        glDeleteFramebuffers(1, &fbo_);
        fbo_ = 0;
    }
}

// Deletes the GL objects held by this object and zeroes their names, so a second call finds
// nothing left to delete. The destructor and ensure_size both use it, and the GL context must be
// current.
void FramebufferObject::clear() {
    // Runs before the deletions: deleting a bound framebuffer makes GL fall back to framebuffer 0,
    // whereas release brings back the one saved by bind.
    if (is_bound(GL_FRAMEBUFFER))
        release(GL_FRAMEBUFFER);
    for (ColorAttachment &c : color_attachments_) {
        // glIsTexture skips a name that is no longer a texture, for instance one that was deleted
        // elsewhere.
        if (c.texture != 0 && glIsTexture(c.texture))
            glDeleteTextures(1, &c.texture);
        if (c.render_buffer != 0)
            glDeleteRenderbuffers(1, &c.render_buffer);
    }
    color_attachments_.clear();
    if (depth_texture_ != 0 && glIsTexture(depth_texture_))
        glDeleteTextures(1, &depth_texture_);
    depth_texture_ = 0;
    if (depth_buffer_ != 0)
        glDeleteRenderbuffers(1, &depth_buffer_);
    depth_buffer_ = 0;
    if (fbo_ != 0)
        glDeleteFramebuffers(1, &fbo_);
    fbo_ = 0;
    // The twin is a FramebufferObject too, so its destructor runs this same cleanup on its own
    // attachments. Deleting null does nothing, which covers a framebuffer that was never resolved.
    delete resolved_fbo_;
    resolved_fbo_ = nullptr;
}

} // namespace tq
