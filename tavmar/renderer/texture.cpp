/*
 * Turns pixel data or an image file into a 2D GL texture, and can flatten an image into colour
 * bands before it is uploaded. The file variant decodes the image and hands the pixels to the data
 * variant, which does all checks before it creates the GL object, so a rejected input leaves
 * nothing to free. The Texture object is built last and owns the GL id until its destructor.
 * Creation, binding and destruction need a current context, while discretize_image works on plain
 * memory.
 */
#include <tavmar/renderer/texture.h>

#include <cstdint>

#include <tavmar/fileio/image_io.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

// Both tables are indexed by channels - 1, so their order must stay the same: entry 2 is the
// three-channel format in each.
const GLint internal_formats[4] = {GL_R8, GL_RG8, GL_RGB8, GL_RGBA8};
const GLenum pixel_formats[4] = {GL_RED, GL_RG, GL_RGB, GL_RGBA};

} // namespace

Texture *Texture::create(const std::vector<unsigned char> &data, int width, int height, int channels, WrapMode wrap,
                         FilterMode filter) {
    if (data.empty()) {
        LOG(ERROR) << "Empty image data provided";
        return nullptr;
    }
    // 64-bit product: a large width x height x channels must not wrap around and pass.
    const std::int64_t expected = static_cast<std::int64_t>(width) * height * channels;
    if (width <= 0 || height <= 0 || channels <= 0 || static_cast<std::int64_t>(data.size()) != expected) {
        LOG(ERROR) << "Image data does not match the given size";
        return nullptr;
    }
    if (wrap != CLAMP_TO_EDGE && wrap != REPEAT) {
        LOG(ERROR) << "Invalid wrap mode";
        return nullptr;
    }
    if (filter != NEAREST && filter != LINEAR) {
        LOG(ERROR) << "Invalid filter mode";
        return nullptr;
    }
    // Guards the table lookups below. Data of five channels can match its stated size and get this
    // far, but would index past the end.
    if (channels < 1 || channels > 4) {
        LOG(ERROR) << "Invalid format";
        return nullptr;
    }
    // The limit depends on the driver, so it is asked for at run time.
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (width > max_size || height > max_size) {
        LOG(ERROR) << "Image of " << width << " x " << height << " pixels exceeds the largest texture size ("
                   << max_size << ")";
        return nullptr;
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0) {
        LOG(ERROR) << "Failed to generate the requested texture";
        return nullptr;
    }
    glBindTexture(GL_TEXTURE_2D, id);
    // Rows are tightly packed, but GL's default alignment of 4 expects padded ones: an RGB image 3
    // pixels wide has rows of 9 bytes, which GL would read as 12, skewing the picture and running
    // past the data. The previous value is put back after the upload, so other uploads are not
    // affected.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLint gl_filter = filter == NEAREST ? GL_NEAREST : GL_LINEAR;
    const GLint gl_wrap = wrap == CLAMP_TO_EDGE ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    // GL's default minification filter needs mipmaps. As only level 0 is uploaded, a filter
    // without mipmaps must be set or the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, gl_wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, gl_wrap);
    glTexImage2D(GL_TEXTURE_2D, 0, internal_formats[channels - 1], width, height, 0, pixel_formats[channels - 1],
                 GL_UNSIGNED_BYTE, data.data());
    // Leaves no texture bound on the active unit, whatever was bound there before the call.
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);

    auto *texture = new Texture;
    texture->id_ = id;
    texture->width_ = width;
    texture->height_ = height;
    texture->channels_ = channels;
    texture->wrap_mode_ = wrap;
    texture->filter_mode_ = filter;
    return texture;
}

Texture *Texture::create(const std::string &image_file, WrapMode wrap, FilterMode filter) {
    if (!file_system::is_file(image_file)) {
        LOG(ERROR) << "File does not exist: " << image_file;
        return nullptr;
    }
    std::vector<unsigned char> data;
    int width = 0, height = 0, channels = 0;
    // An empty result is treated like a failed load, so the size checks are not reached with no
    // pixels.
    if (!ImageIO::load(image_file, data, width, height, channels, 0, true) || data.empty())
        return nullptr;
    Texture *texture = create(data, width, height, channels, wrap, filter);
    if (texture == nullptr)
        return nullptr;
    // Only textures from files get their name here; those made from data keep an empty one unless
    // TextureManager sets it.
    texture->name_ = image_file;
    LOG(INFO) << "A texture (id " << texture->id_ << ") generated from image '" << file_system::simple_name(image_file)
              << "'";
    return texture;
}

Texture::~Texture() {
    if (id_ != 0)
        glDeleteTextures(1, &id_);
}

void Texture::bind(int unit) const {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, id_);
}

void Texture::release() const {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void discretize_image(std::vector<unsigned char> &data, int width, int height, int channels, int stripes) {
    // More stripes than columns would make the band width 0, and as many stripes as columns would
    // make it 1, where there is nothing to change.
    if (stripes <= 0 || stripes >= width || channels <= 0 || height <= 0)
        return;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    // A buffer shorter than the stated size is left untouched, as the loops index by width and
    // height alone.
    if (data.size() < row_bytes * static_cast<std::size_t>(height))
        return;
    // With width 10 and 3 stripes a band is 3 wide: columns 0-2, 3-5 and 6-8 are flattened and
    // column 9 keeps its colour.
    const int stripe_width = width / stripes;
    for (int row = 0; row < height; ++row) {
        unsigned char *line = data.data() + row_bytes * static_cast<std::size_t>(row);
        for (int stripe = 0; stripe < stripes; ++stripe) {
            const unsigned char *first = line + static_cast<std::size_t>(stripe * stripe_width * channels);
            // Starts one past the band's left edge, so the pixel that first points to is not
            // overwritten while it is being copied.
            for (int column = stripe * stripe_width + 1; column < (stripe + 1) * stripe_width; ++column)
                for (int c = 0; c < channels; ++c)
                    line[static_cast<std::size_t>(column * channels + c)] = first[c];
        }
    }
}

} // namespace tq
