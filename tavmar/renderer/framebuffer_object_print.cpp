// Diagnostic printers of tq::FramebufferObject: attachments, draw buffers and read buffer, as info records.
#include <tavmar/renderer/framebuffer_object.h>

#include <sstream>

#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/readback_support.h>
#include <tavmar/util/logging.h>

namespace tq {

using internal::ScopedFramebufferBinding;

// Walks every colour attachment point the implementation offers, not just the occupied ones, then
// depth and stencil, so unused points are also logged, as empty. _print_attachment does the
// querying for each point.
void FramebufferObject::print_attachments() const {
    const ScopedFramebufferBinding binding(GL_FRAMEBUFFER, fbo_);
    LOG(INFO) << "current framebuffer is bound to framebuffer object " << fbo_;
    GLint max_attachments = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &max_attachments);
    for (GLint i = 0; i < max_attachments; ++i) {
        LOG(INFO) << "Color attachment " << i << ":";
        // The colour attachment enums are consecutive, so adding i to GL_COLOR_ATTACHMENT0 names
        // point i.
        _print_attachment(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
    }
    LOG(INFO) << "depth attachment:";
    _print_attachment(GL_DEPTH_ATTACHMENT);
    LOG(INFO) << "stencil attachment:";
    _print_attachment(GL_STENCIL_ATTACHMENT);
}

// Binds fbo_ itself instead of relying on print_attachments, so it also works when called alone.
// The object type is fetched first because it decides which further queries are legal.
void FramebufferObject::_print_attachment(unsigned int attachment) const {
    const ScopedFramebufferBinding binding(GL_FRAMEBUFFER, fbo_);
    // Asks about whatever is bound to GL_FRAMEBUFFER, so it depends on the binding above. value
    // starts at 0, which is what gets reported if GL rejects the query.
    auto parameter = [attachment](GLenum name) {
        GLint value = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, name, &value);
        return value;
    };
    // With type GL_NONE, the texture and renderbuffer queries below would raise GL errors, hence
    // the branch before them.
    const GLint type = parameter(GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE);
    if (type == GL_NONE) {
        LOG(INFO) << "\tthis attachment is empty";
    } else if (type == GL_TEXTURE) {
        LOG(INFO) << "\tthis attachment is a texture with name: " << parameter(GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
        LOG(INFO) << "\tits mipmap level is: " << parameter(GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL);
        // GL answers 0 here for a texture that is not a cube map; otherwise the answer is the enum
        // of the face, logged in decimal.
        const GLint face = parameter(GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE);
        if (face != 0)
            LOG(INFO) << "\tthis is a cube map texture and the image is contained in face " << face;
        else
            LOG(INFO) << "\tthis is not a cube map texture.";
    } else if (type == GL_RENDERBUFFER) {
        const GLint name = parameter(GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
        LOG(INFO) << "\tthis attachment is a render buffer";
        LOG(INFO) << "\tthis attachment is a render buffer with name: " << name;
        // Renderbuffer parameters are read through the GL_RENDERBUFFER target, not by name, so
        // this bind has to precede each use of rb.
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(name));
        auto rb = [](GLenum pname) {
            GLint value = 0;
            glGetRenderbufferParameteriv(GL_RENDERBUFFER, pname, &value);
            return value;
        };
        // std::hex sticks to a stream, so the format gets a stream of its own and the sizes below
        // stay decimal. GL_DEPTH24_STENCIL8, for example, comes out as 88f0.
        std::ostringstream format;
        format << std::hex << rb(GL_RENDERBUFFER_INTERNAL_FORMAT);
        LOG(INFO) << "\trender buffer width = " << rb(GL_RENDERBUFFER_WIDTH);
        LOG(INFO) << "\trender buffer height = " << rb(GL_RENDERBUFFER_HEIGHT);
        LOG(INFO) << "\trender buffer samples = " << rb(GL_RENDERBUFFER_SAMPLES);
        LOG(INFO) << "\trender buffer internal format = 0x" << format.str();
        // These sizes are the bits really allocated, which may differ from those requested; a
        // component the format lacks gives 0.
        LOG(INFO) << "\trender buffer actual resolution for the red component = " << rb(GL_RENDERBUFFER_RED_SIZE);
        LOG(INFO) << "\trender buffer actual resolution for the green component = " << rb(GL_RENDERBUFFER_GREEN_SIZE);
        LOG(INFO) << "\trender buffer actual resolution for the blue component = " << rb(GL_RENDERBUFFER_BLUE_SIZE);
        LOG(INFO) << "\trender buffer actual resolution for the alpha component = " << rb(GL_RENDERBUFFER_ALPHA_SIZE);
        LOG(INFO) << "\trender buffer actual resolution for the depth component = " << rb(GL_RENDERBUFFER_DEPTH_SIZE);
        LOG(INFO) << "\trender buffer actual resolution for the stencil component = "
                  << rb(GL_RENDERBUFFER_STENCIL_SIZE);
    } else {
        LOG(INFO) << "\tunexpected value.";
    }
}

// Draw buffer selections are stored per framebuffer object, so fbo_ must be on the draw target
// before they are queried.
void FramebufferObject::print_draw_buffers() const {
    const ScopedFramebufferBinding binding(GL_DRAW_FRAMEBUFFER, fbo_);
    GLint max_buffers = 0;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &max_buffers);
    LOG(INFO) << "num of draw buffers: " << max_buffers;
    for (GLint i = 0; i < max_buffers; ++i) {
        GLint value = 0;
        glGetIntegerv(GL_DRAW_BUFFER0 + static_cast<GLenum>(i), &value);
        LOG(INFO) << "draw buffer[" << i << "] = ";
        _print_buffer(value);
    }
}

// GL_READ_BUFFER is answered from the object on the read target, hence a different target than in
// print_draw_buffers.
void FramebufferObject::print_read_buffer() const {
    const ScopedFramebufferBinding binding(GL_READ_FRAMEBUFFER, fbo_);
    GLint value = 0;
    glGetIntegerv(GL_READ_BUFFER, &value);
    LOG(INFO) << "read buffer = ";
    _print_buffer(value);
}

// Turns a buffer enum into its name, trying the colour attachment range, then the fixed names,
// then a numeric fallback.
void FramebufferObject::_print_buffer(int buffer) const {
    const GLenum value = static_cast<GLenum>(buffer);
    std::ostringstream hex;
    hex << std::hex << buffer;
    // The range is contiguous, so the offset is the attachment number: 0x8CE2 - 0x8CE0 gives
    // GL_COLOR_ATTACHMENT2.
    if (value >= GL_COLOR_ATTACHMENT0 && value <= GL_COLOR_ATTACHMENT15) {
        LOG(INFO) << "\tGL_COLOR_ATTACHMENT" << (value - GL_COLOR_ATTACHMENT0);
        return;
    }
    switch (value) {
    case GL_NONE:
        LOG(INFO) << "\tGL_NONE";
        return;
    case GL_FRONT_LEFT:
        LOG(INFO) << "\tGL_FRONT_LEFT";
        return;
    case GL_FRONT_RIGHT:
        LOG(INFO) << "\tGL_FRONT_RIGHT";
        return;
    case GL_BACK_LEFT:
        LOG(INFO) << "\tGL_BACK_LEFT";
        return;
    case GL_BACK_RIGHT:
        LOG(INFO) << "\tGL_BACK_RIGHT";
        return;
    case GL_FRONT:
        LOG(INFO) << "\tGL_FRONT";
        return;
    case GL_BACK:
        LOG(INFO) << "\tGL_BACK";
        return;
    case GL_LEFT:
        LOG(INFO) << "\tGL_LEFT";
        return;
    case GL_RIGHT:
        LOG(INFO) << "\tGL_RIGHT";
        return;
    case GL_FRONT_AND_BACK:
        LOG(INFO) << "\tGL_FRONT_AND_BACK";
        return;
    default:
        break;
    }
    // GL_FRONT_LEFT is 0x0400. Smaller values are turned away here so that the subtraction below
    // cannot go negative for them.
    if (value < GL_FRONT_LEFT) {
        LOG(INFO) << "\tunknown 0x" << hex.str();
        return;
    }
    // GL_AUX0 and its successors (0x0409 on); a core context has none.
    const int n = buffer - 0x0409;
    // With a count of 0 the logged upper limit is -1. A value of 0x040A gives n = 1 and is logged
    // as invalid aux buffer 1, raw value 0x40a.
    GLint aux_buffers = 0;
    if (n < aux_buffers)
        LOG(INFO) << "\tGL_AUX" << n;
    else
        LOG(INFO) << "\tinvalid aux buffer: " << n << ", upper limit is " << (aux_buffers - 1) << ", raw value is 0x"
                  << hex.str();
}

} // namespace tq
