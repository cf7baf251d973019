#ifndef TAVMAR_RENDERER_TEXTURE_H
#define TAVMAR_RENDERER_TEXTURE_H

#include <string>
#include <vector>

#include <tavmar/renderer/export.h>

namespace tq {

// A 2D OpenGL texture of 8-bit channels (1 to 4: GL_R8, GL_RG8, GL_RGB8, GL_RGBA8), level 0 only. Made by
// the create functions; the caller owns the result and deletes it with the context current. Textures
// from image files are flipped on load, so texture row 0 (t = 0) is the bottom image row.
class TAV_RENDERER_EXPORT Texture {
public:
    enum WrapMode { CLAMP_TO_EDGE = 0, REPEAT = 1 };
    enum FilterMode { NEAREST = 0, LINEAR = 1 };

    // `data` holds width x height pixels of `channels` bytes, rows without gaps; its first row becomes
    // t = 0. Null with an error record when the data does not match, a mode or the channel count is
    // invalid, or the size exceeds GL_MAX_TEXTURE_SIZE.
    static Texture *create(const std::vector<unsigned char> &data, int width, int height, int channels,
                           WrapMode wrap = CLAMP_TO_EDGE, FilterMode filter = LINEAR);
    // The image file with its own channel count; null when it does not exist or cannot be decoded.
    static Texture *create(const std::string &image_file, WrapMode wrap = CLAMP_TO_EDGE, FilterMode filter = LINEAR);

    ~Texture();

    // Binds to GL_TEXTURE_2D on unit GL_TEXTURE0 + unit (which stays active).
    void bind(int unit = 0) const;
    // Unbinds GL_TEXTURE_2D on unit 0, whatever unit bind used, and leaves unit 0 active.
    void release() const;

    unsigned int id() const { return id_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int channels() const { return channels_; }
    const std::string &name() const { return name_; }
    WrapMode wrap_mode() const { return wrap_mode_; }
    FilterMode filter_mode() const { return filter_mode_; }

    Texture(const Texture &) = delete;
    Texture &operator=(const Texture &) = delete;

private:
    Texture() = default;
    friend class TextureManager; // names the textures it makes from data

    unsigned int id_ = 0;
    int width_ = 0;
    int height_ = 0;
    int channels_ = 0;
    std::string name_;
    WrapMode wrap_mode_ = CLAMP_TO_EDGE;
    FilterMode filter_mode_ = LINEAR;
};

// Cuts a colour map into `stripes` vertical bands of width width / stripes (integer division): each
// pixel of a band takes the colour of the band's leftmost pixel in its row; the remainder columns at the
// right keep theirs. Nothing changes when stripes <= 0 or stripes >= width.
TAV_RENDERER_EXPORT void discretize_image(std::vector<unsigned char> &data, int width, int height, int channels,
                                          int stripes);

} // namespace tq

#endif
