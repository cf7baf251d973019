#ifndef TAVMAR_RENDERER_FRAMEBUFFER_OBJECT_H
#define TAVMAR_RENDERER_FRAMEBUFFER_OBJECT_H

#include <string>
#include <vector>

#include <tavmar/renderer/export.h>

namespace tq {

// An off-screen render target: one GL framebuffer with an ordered list of colour attachments (render
// buffers or 2D textures; entry i sits at GL_COLOR_ATTACHMENT0 + i), at most one depth or depth-stencil
// attachment, and optional multisampling. It owns every attachment, also textures handed in by
// attach_color_texture, and a single-sampled twin made on the first read-back of a multisampled
// framebuffer. Operations that need it bound bind it temporarily and put the earlier binding back.
//
// Typical use: construct with the viewport size and sample count, add the attachments once, then per
// frame ensure_size, bind(GL_FRAMEBUFFER), choose draw buffers, draw, release(GL_FRAMEBUFFER), and
// sample color_texture / depth_texture. GL thread only, with the context current; failures are a false
// or 0 result and one log record. Read-back, blits and snapshots: framebuffer_object_readback.cpp.
class TAV_RENDERER_EXPORT FramebufferObject {
public:
    // One colour attachment.
    struct ColorAttachment {
        unsigned int render_buffer = 0; // 0 for a texture attachment
        unsigned int texture = 0;       // non-zero exactly for a texture attachment
        unsigned int internal_format = 0;
        unsigned int format = 0;
        unsigned int type = 0;
        unsigned int filter = 0;
    };

    // samples <= 0: single-sampled; more than GL_MAX_SAMPLES is clamped with a warning.
    FramebufferObject(int width, int height, int samples);
    virtual ~FramebufferObject();

    static bool is_supported();

    bool is_valid() const;
    int width() const { return width_; }
    int height() const { return height_; }
    int samples() const { return samples_; }
    int num_color_attachments() const { return static_cast<int>(color_attachments_.size()); }
    bool has_color_attachment(unsigned int index) const;
    bool has_color_texture(unsigned int index) const;
    bool has_depth_attachment() const;
    bool has_depth_texture() const;
    // Reads the depth internal format also without a depth attachment (default GL_DEPTH24_STENCIL8).
    bool has_stencil() const;
    unsigned int texture_target() const { return texture_target_; }

    // Colour formats: internal format GL_<R|RG|RGB|RGBA><8|16|16F|32F|8I|8UI|16I|16UI|32I|32UI> with the
    // matching pixel format GL_RED, GL_RG, GL_RGB or GL_RGBA and a non-half-float pixel type.
    bool add_color_buffer(unsigned int internal_format, unsigned int format, unsigned int type);
    bool add_color_texture(unsigned int internal_format, unsigned int format, unsigned int type, unsigned int filter);
    bool add_depth_buffer(unsigned int internal_format);
    bool add_depth_texture(unsigned int internal_format, unsigned int filter, unsigned int compare_mode,
                           unsigned int compare_func);
    // Attach textures made elsewhere at the GL attachment point given; the framebuffer then owns them.
    bool attach_color_texture(unsigned int target, unsigned int texture, unsigned int attachment);
    bool attach_depth_texture(unsigned int target, unsigned int texture, unsigned int attachment);

    // target: GL_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER or GL_READ_FRAMEBUFFER. bind keeps the earlier
    // framebuffer, release binds it back (0 when it was deleted meanwhile).
    bool bind(unsigned int target);
    bool release(unsigned int target);
    bool is_bound(unsigned int target) const;

    // Indices are colour attachment numbers; lists are cut to GL_MAX_DRAW_BUFFERS.
    void activate_draw_buffer(unsigned int index) const;
    void activate_draw_buffers(unsigned int min_index, unsigned int max_index) const;
    void activate_draw_buffers(unsigned int count, const unsigned int *indices) const;
    void deactivate_draw_buffers() const;
    void activate_read_buffer(unsigned int index) const;
    void deactivate_read_buffer() const;

    // Rebuilds every attachment at the new size; nothing at all when the size is unchanged. A size of
    // 0 (a minimised window) keeps the current framebuffer. Texture names handed out before are stale.
    void ensure_size(int width, int height);

    // ---- read-back, blits and snapshots ----

    // The texture of a colour attachment: with resolve on a multisampled framebuffer, the current
    // picture resolved into a GL_TEXTURE_2D; 0 on failure.
    unsigned int color_texture(unsigned int index, bool resolve) const;
    unsigned int depth_texture(bool resolve) const;
    // Copies an attachment into `texture`, which is made (and owned by the caller) when it is not one.
    bool copy_color_to_texture(unsigned int &texture, unsigned int index, int internal_format, unsigned int format,
                               unsigned int type, unsigned int filter);
    bool copy_depth_to_texture(unsigned int &texture, unsigned int internal_format, unsigned int filter);

    // Rectangles are (x0, y0, x1, y1) in pixels; mask a combination of the colour, depth and stencil bits.
    static void blit_framebuffer(FramebufferObject *target, int target_x0, int target_y0, int target_x1, int target_y1,
                                 const FramebufferObject *source, int source_x0, int source_y0, int source_x1,
                                 int source_y1, int target_index, int source_index, unsigned int mask,
                                 unsigned int filter);
    static void blit_framebuffer(FramebufferObject *target, int target_x0, int target_y0, int target_x1, int target_y1,
                                 const FramebufferObject *source, int source_x0, int source_y0, int source_x1,
                                 int source_y1, unsigned int mask, unsigned int filter);
    static void blit_framebuffer(FramebufferObject *target, const FramebufferObject *source, int target_index,
                                 int source_index, unsigned int mask, unsigned int filter);
    static void blit_framebuffer(FramebufferObject *target, const FramebufferObject *source, unsigned int mask,
                                 unsigned int filter);

    // Colour read-back in GL_RGB, GL_BGR (3 bytes a pixel), GL_RGBA or GL_BGRA (4 bytes), rows of exactly
    // width x channels bytes, bottom row first unless flipped. The pointer form trusts the caller's
    // buffer to hold width x height x channels bytes; the vector form sizes it. False when the
    // attachment is missing, the format is not one of the four or a multisampled resolve failed.
    bool read_color(unsigned int index, unsigned char *buffer, unsigned int format, bool flip_vertically) const;
    bool read_color(unsigned int index, std::vector<unsigned char> &buffer, unsigned int format,
                    bool flip_vertically) const;
    // One pixel, 4 bytes R, G, B, A, at window coordinates (origin bottom left); false, with nothing read,
    // for a pixel outside the framebuffer.
    bool read_color(unsigned char rgba[], int x, int y, int index) const;
    bool read_depth(float &depth, int x, int y) const;
    bool read_depth(float *buffer, bool flip_vertically) const;
    bool read_depth(std::vector<float> &buffer, bool flip_vertically) const;

    // Writes a colour attachment as png, jpg, ppm, bmp or tga by the lower-cased extension, upright.
    bool snapshot_color(unsigned int index, const std::string &file) const;
    // Writes the depths as grey (depth x 255): ppm, or any format of the image writer.
    bool snapshot_depth(const std::string &file) const;

    // 16, 24 or 32 from the depth internal format; 0 with an error for an unknown one.
    int depth_bits() const;

    // ---- diagnostics (info records) ----
    void print_attachments() const;
    void print_draw_buffers() const;
    void print_read_buffer() const;

    FramebufferObject(const FramebufferObject &) = delete;
    FramebufferObject &operator=(const FramebufferObject &) = delete;

private:
    void init(int width, int height, int samples);
    // The checks before a colour attachment is added: a GL framebuffer, the format rule, the limit.
    bool can_add_color(unsigned int internal_format, unsigned int format, unsigned int type,
                       const char *no_framebuffer_message) const;
    // A render buffer of the framebuffer's size and samples, left bound to GL_RENDERBUFFER.
    unsigned int make_render_buffer(unsigned int internal_format) const;
    void clear();
    bool check_status() const;
    void _print_attachment(unsigned int attachment) const;
    void _print_buffer(int buffer) const;
    // The single-sampled twin, made or remade as needed and sized like this one; null when it cannot be.
    FramebufferObject *_prepare_resolve_fbo() const;
    // Blits the attachment (or the depth, with depth true) into the twin; false when that fails.
    bool _resolve(unsigned int index, bool depth) const;
    unsigned int depth_attachment_point() const;

    unsigned int fbo_ = 0;
    unsigned int prev_draw_fbo_ = 0;
    unsigned int prev_read_fbo_ = 0;
    int width_ = 0;
    int height_ = 0;
    int samples_ = 0;
    mutable FramebufferObject *resolved_fbo_ = nullptr;
    unsigned int texture_target_ = 0;
    unsigned int depth_buffer_ = 0;
    unsigned int depth_texture_ = 0;
    unsigned int depth_internal_format_ = 0;
    unsigned int depth_texture_filter_ = 0;
    unsigned int depth_texture_compare_mode_ = 0;
    unsigned int depth_texture_compare_func_ = 0;
    std::vector<ColorAttachment> color_attachments_;
    bool valid_ = false;
};

} // namespace tq

#endif
