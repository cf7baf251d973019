// The font stash driven as the text renderer drives it, with stb_truetype compiled in with the
// sanitizers: a font is added from exactly its bytes and, when it is taken, text is laid out, measured
// and drawn with kerning, and glyphs picked by index are drawn as the stash draws them. The size (18 to
// 500 pixels), DPI factor (1 to 2) and cache size (512 or 1024) come from a hash of the input.
//
// Built twice: fuzz_font is a libFuzzer target; font_sweep (TAV_FONT_SWEEP) runs the font files named
// on its command line through every glyph at a grid of sizes, DPI factors and cache sizes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stb/stb_truetype.h>

#include <tavmar/renderer/font_stash.h>
#include <tavmar/renderer/glyph_raster.h>
#include <tavmar/util/logging.h>

namespace {

struct Params {
    int cache = 512;
    float dpi_scale = 1.0f;
    float size = 18.0f;
    std::uint64_t seed = 0;
    bool every_glyph = false;
};

std::uint64_t next(std::uint64_t &state) { // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// Glyph g of the font drawn as get_glyph draws it: metrics, bitmap box, the cache's size limit, pixels.
void draw_glyph(const stbtt_fontinfo &info, int g, const Params &p) {
    const auto size_key = static_cast<short>(p.size * 10.0f);
    const float scale = stbtt_ScaleForPixelHeight(&info, static_cast<float>(size_key) / 10.0f) * p.dpi_scale;
    int advance = 0, bearing = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphHMetrics(&info, g, &advance, &bearing);
    stbtt_GetGlyphBitmapBoxSubpixel(&info, g, scale, scale, 0.0f, 0.0f, &x0, &y0, &x1, &y1);
    if (x1 - x0 <= 0 || y1 - y0 <= 0 || x1 - x0 >= p.cache || y1 - y0 >= p.cache)
        return;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(y1 - y0));
    tq::internal::rasterise_glyph(info, g, scale, x0, y0, x1 - x0, y1 - y0, pixels.data());
}

// True when the stash takes the font.
bool exercise(const std::uint8_t *data, std::size_t size, const Params &p) {
    std::vector<unsigned char> bytes(data, data + size); // exactly the input: a read beyond it is caught
    tq::internal::sth_stash *stash = tq::internal::sth_create(p.cache, p.cache, 0, 0, p.dpi_scale);
    if (stash == nullptr)
        return false;
    const int id = tq::internal::sth_add_font_from_memory(stash, bytes.data(), bytes.size());
    if (id > 0) {
        std::uint64_t state = p.seed;
        stash->kerning = 1;
        std::wstring text = L"Tarnwick 42 gjpqy AVAWAY \u00C5\u00E9\u00DF \u23CE\u2133\uFB01 ";
        for (int i = 0; i < 16; ++i)
            text += static_cast<wchar_t>(0x20 + next(state) % 0x2FE0);
        float end_x = 0.0f, x_min = 0.0f, y_min = 0.0f, x_max = 0.0f, y_max = 0.0f;
        tq::internal::sth_draw_text(stash, id, p.size, 0.0f, 0.0f, text.c_str(), &end_x);
        tq::internal::sth_dim_text(stash, id, p.size / p.dpi_scale, text.c_str(), &x_min, &y_min, &x_max, &y_max);
        tq::internal::sth_vmetrics(stash, id, p.size, &x_min, &y_min, &x_max);

        const stbtt_fontinfo &info = stash->fonts->info;
        if (p.every_glyph) {
            for (int g = 1; g < info.numGlyphs; ++g)
                draw_glyph(info, g, p);
        } else if (info.numGlyphs > 1) {
            for (int i = 0; i < 8; ++i) {
                const int g = 1 + static_cast<int>(next(state) % static_cast<std::uint64_t>(info.numGlyphs - 1));
                draw_glyph(info, g, p);
                stbtt_GetGlyphKernAdvance(&info, g, 1 + static_cast<int>(next(state) % (info.numGlyphs - 1)));
            }
        }
    }
    tq::internal::sth_delete(stash);
    return id > 0;
}

void quiet_logging() {
    static const bool quiet = [] {
        el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
        return true;
    }();
    (void)quiet;
}

} // namespace

#ifdef TAV_FONT_SWEEP

int main(int argc, char **argv) {
    quiet_logging();
    const int caches[] = {512, 1024};
    const float dpi_scales[] = {1.0f, 1.25f, 1.5f, 1.75f, 2.0f};
    const float sizes[] = {18.0f, 24.0f, 31.5f, 40.0f, 100.0f, 250.0f, 500.0f};
    for (int a = 1; a < argc; ++a) {
        std::ifstream in(argv[a], std::ios::binary);
        const std::vector<unsigned char> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int taken = 0, runs = 0;
        for (const int cache : caches)
            for (const float dpi_scale : dpi_scales)
                for (const float size : sizes) {
                    Params p;
                    p.cache = cache, p.dpi_scale = dpi_scale, p.size = size, p.every_glyph = true;
                    taken += exercise(font.data(), font.size(), p);
                    ++runs;
                }
        std::printf("%s: %s (%d runs)\n", argv[a],
                    taken == runs ? "taken"
                    : taken == 0  ? "refused"
                                  : "partly taken",
                    runs);
    }
    return 0;
}

#else

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    quiet_logging();
    std::uint64_t hash = 0xCBF29CE484222325u; // FNV-1a
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 0x100000001B3u;
    Params p;
    p.seed = hash;
    p.cache = next(hash) % 2 == 0 ? 512 : 1024;
    p.dpi_scale = 1.0f + static_cast<float>(next(hash) % 5) * 0.25f;
    p.size = 18.0f + static_cast<float>(next(hash) % 4821) / 10.0f;
    exercise(data, size, p);
    return 0;
}

#endif
