#ifndef TAVMAR_RENDERER_TEXTURE_MANAGER_H
#define TAVMAR_RENDERER_TEXTURE_MANAGER_H

#include <string>
#include <unordered_map>

#include <tavmar/renderer/export.h>
#include <tavmar/renderer/texture.h>

namespace tq {

// The process-wide cache of textures, keyed by what they are made from: the image path; the path + "|"
// + stripe count; "random|" + colour count + "|" + band width. Wrap and filter modes are not part of the
// key. It owns every texture it returns (callers must not delete them) and remembers failed file
// requests, which return null quietly until terminate. GL thread only, with the context current.
class TAV_RENDERER_EXPORT TextureManager {
public:
    TextureManager() = delete;

    static Texture *request(const std::string &image_file, Texture::WrapMode wrap = Texture::CLAMP_TO_EDGE,
                            Texture::FilterMode filter = Texture::LINEAR);
    // The image cut into `stripes` uniform bands (discretize_image).
    static Texture *request(const std::string &image_file, int stripes, Texture::WrapMode wrap = Texture::CLAMP_TO_EDGE,
                            Texture::FilterMode filter = Texture::LINEAR);
    // A 1-pixel-high RGB strip of `colors` distinct colours, each `band_width` pixels wide; the same
    // colours on every run.
    static Texture *request(int colors, int band_width, Texture::WrapMode wrap = Texture::CLAMP_TO_EDGE,
                            Texture::FilterMode filter = Texture::NEAREST);

    // Deletes one cached texture and forgets its key; a texture the manager does not hold is left alone.
    static void release(const Texture *texture);
    // Deletes every cached texture and forgets all keys, failed ones included.
    static void terminate();

private:
    static std::unordered_map<std::string, Texture *> m_textures;
    static std::unordered_map<std::string, bool> m_attemptLoadTexture;
};

} // namespace tq

#endif
