/*
 * Keeps a process-wide cache of textures, so that repeated requests with the same key return the
 * same object. A request looks in the cache, then makes the texture from a file, from a file cut
 * into stripes, or from generated category colours, and stores it under its key. The manager owns
 * the cached textures: callers hand them back through release and do not delete them. Users are
 * not counted, so one release ends the texture for every holder. Everything remaining is deleted
 * by terminate, which has to run while the GL context is current.
 */
#include <tavmar/renderer/texture_manager.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <tavmar/fileio/image_io.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>

namespace tq {

// Owns the textures. A key is the file path, the path with "|" and the stripe count, or "random|"
// with colour count and band width. Wrap and filter modes are not part of it, so a cached texture
// keeps the modes it was made with.
std::unordered_map<std::string, Texture *> TextureManager::m_textures;
// False marks a key whose creation failed, which the file requests then refuse without touching
// the file again; terminate clears these marks.
std::unordered_map<std::string, bool> TextureManager::m_attemptLoadTexture;

namespace {

// Caps the generated strip at 1048576 pixels, or 3 MiB of RGB data.
constexpr std::int64_t max_strip_width = 1 << 20;

// The colour of category i: golden-ratio steps of hue, saturation and value cycling through five levels.
void category_color(int i, float &hue_sum, unsigned char rgb[3]) {
    // The hue is the fractional part of a running sum that the caller keeps, so the colours are
    // reproducible only when the calls run in order from i = 0. From 0.13 the hues are 0.13, about
    // 0.748, then about 0.366, which sets neighbours far apart.
    const float h = hue_sum - std::floor(hue_sum);
    hue_sum += 0.618034f;
    // Saturation takes five values from 0.72 to 0.90 and value five from 0.85 to 0.97. The factors
    // 3 and 7 share no divisor with 5, so five successive categories visit all five levels of
    // each.
    const float s = 0.72f + static_cast<float>((3 * i + 1) % 5) * 0.18f * 0.25f;
    const float v = 0.85f + static_cast<float>((7 * i + 2) % 5) * 0.12f * 0.25f;
    // Standard HSV to RGB conversion: k is the sixth of the colour wheel and f the position within
    // it. For i = 0, h = 0.13 gives k = 0 and f = 0.78; with s = 0.765 and v = 0.91 the bytes are
    // 232, 192, 54.
    const int k = static_cast<int>(6.0f * h) % 6;
    const float f = 6.0f * h - static_cast<float>(static_cast<int>(6.0f * h));
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    float r = v, g = t, b = p;
    switch (k) {
    case 0:
        r = v;
        g = t;
        b = p;
        break;
    case 1:
        r = q;
        g = v;
        b = p;
        break;
    case 2:
        r = p;
        g = v;
        b = t;
        break;
    case 3:
        r = p;
        g = q;
        b = v;
        break;
    case 4:
        r = t;
        g = p;
        b = v;
        break;
    default:
        r = v;
        g = p;
        b = q;
        break;
    }
    // The conversion truncates. No component exceeds v, at most about 0.97, so the result fits a
    // byte.
    rgb[0] = static_cast<unsigned char>(255.0f * r);
    rgb[1] = static_cast<unsigned char>(255.0f * g);
    rgb[2] = static_cast<unsigned char>(255.0f * b);
}

} // namespace

Texture *TextureManager::request(const std::string &image_file, Texture::WrapMode wrap, Texture::FilterMode filter) {
    const auto cached = m_textures.find(image_file);
    if (cached != m_textures.end())
        return cached->second;
    const auto attempt = m_attemptLoadTexture.find(image_file);
    if (attempt != m_attemptLoadTexture.end() && !attempt->second)
        return nullptr;
    // Entered as true before the attempt and turned to false if creation fails, so a bad file
    // requested every frame is tried only once.
    m_attemptLoadTexture[image_file] = true;
    Texture *texture = Texture::create(image_file, wrap, filter);
    if (texture == nullptr) {
        LOG_FIRST_N(3, ERROR, "Failed creating texture from image file: " << image_file << ". ");
        m_attemptLoadTexture[image_file] = false;
        return nullptr;
    }
    m_textures[image_file] = texture;
    return texture;
}

Texture *TextureManager::request(const std::string &image_file, int stripes, Texture::WrapMode wrap,
                                 Texture::FilterMode filter) {
    // Checked before the maps are used, so a missing file is not marked as failed and can be
    // requested again once it exists. It also means that a cached texture is returned only while
    // its file is still there.
    if (!file_system::is_file(image_file)) {
        LOG(ERROR) << "File does not exist: " << image_file;
        return nullptr;
    }
    // The stripe count keeps each variant apart from the others and from the plain image:
    // "map.png" with 8 stripes becomes "map.png|8".
    const std::string key = image_file + "|" + std::to_string(stripes);
    const auto cached = m_textures.find(key);
    if (cached != m_textures.end())
        return cached->second;
    const auto attempt = m_attemptLoadTexture.find(key);
    if (attempt != m_attemptLoadTexture.end() && !attempt->second)
        return nullptr;
    m_attemptLoadTexture[key] = true;

    std::vector<unsigned char> data;
    int width = 0, height = 0, channels = 0;
    if (!ImageIO::load(image_file, data, width, height, channels, 0, true) || data.empty())
        return nullptr;
    // The bands are cut in memory before the upload, since the texture's pixels are not changed
    // afterwards.
    discretize_image(data, width, height, channels, stripes);
    Texture *texture = Texture::create(data, width, height, channels, wrap, filter);
    if (texture == nullptr) {
        LOG_FIRST_N(3, ERROR, "Failed creating texture from image file: " << image_file << ". ");
        m_attemptLoadTexture[key] = false;
        return nullptr;
    }
    texture->name_ = key;
    m_textures[key] = texture;
    return texture;
}

// Makes a strip one pixel high with a band of band_width pixels for each colour. Failures are not
// remembered here, so the same invalid request is tried and logged each time.
Texture *TextureManager::request(int colors, int band_width, Texture::WrapMode wrap, Texture::FilterMode filter) {
    const std::string key = "random|" + std::to_string(colors) + "|" + std::to_string(band_width);
    const auto cached = m_textures.find(key);
    if (cached != m_textures.end())
        return cached->second;
    // Wider than any texture gets no pixels (and fails in Texture::create) instead of a huge allocation.
    const std::int64_t width = static_cast<std::int64_t>(colors) * band_width;
    std::vector<unsigned char> data;
    if (colors > 0 && band_width > 0 && width <= max_strip_width) {
        data.assign(static_cast<std::size_t>(colors) * static_cast<std::size_t>(band_width) * 3, 0);
        float hue_sum = 0.13f;
        for (int i = 0; i < colors; ++i) {
            unsigned char rgb[3];
            category_color(i, hue_sum, rgb);
            for (int x = 0; x < band_width; ++x) {
                // With 3 colours and a band width of 4 the strip has 12 pixels in 36 bytes, and
                // colour 1 fills pixels 4 to 7, bytes 12 to 23.
                unsigned char *pixel = &data[(static_cast<std::size_t>(i) * band_width + x) * 3];
                pixel[0] = rgb[0];
                pixel[1] = rgb[1];
                pixel[2] = rgb[2];
            }
        }
    }
    Texture *texture = Texture::create(data, data.empty() ? 0 : static_cast<int>(width), 1, 3, wrap, filter);
    if (texture == nullptr) {
        LOG(ERROR) << "Failed creating texture from image data";
        return nullptr;
    }
    texture->name_ = key;
    m_textures[key] = texture;
    return texture;
}

void TextureManager::release(const Texture *texture) {
    if (texture == nullptr)
        return;
    // The map is keyed by name, so the texture is found by comparing pointers one by one. A
    // texture that is not in the cache is left alone and not deleted.
    for (auto it = m_textures.begin(); it != m_textures.end(); ++it) {
        if (it->second != texture)
            continue;
        // The key is copied because erasing the entry destroys the original, and it is still
        // needed for the second map.
        const std::string key = it->first;
        m_textures.erase(it);
        m_attemptLoadTexture.erase(key);
        delete texture;
        return;
    }
}

// The pointers handed out earlier are invalid after this. With both maps empty the manager can be
// used again, and files that failed before get a new attempt.
void TextureManager::terminate() {
    for (const auto &entry : m_textures)
        delete entry.second;
    m_textures.clear();
    m_attemptLoadTexture.clear();
}

} // namespace tq
