#ifndef TAVMAR_RENDERER_GLYPH_RASTER_H
#define TAVMAR_RENDERER_GLYPH_RASTER_H

// Library-internal: the scan converter of the font stash. It draws a glyph's outline as stb_truetype
// gives it (stbtt_GetGlyphShape) the way stb_truetype's own rasteriser does: curves flattened to within
// 0.35 pixels by the same midpoint subdivision, then the exact area of the flattened outline in each
// pixel, signed by the edges' direction, and 255 times its magnitude (at most 255). It works in double
// precision and clips every edge to the bitmap, so an outline at any scale, inside or outside its box,
// is drawn without the rasteriser's assertions, in time and memory bounded by the budgets of
// glyph_raster.cpp. Pixels agree with stb_truetype's up to its float rounding (one step at most).

#include <stb/stb_truetype.h>

#include <tavmar/renderer/export.h>

namespace tq {
namespace internal {

// Draws glyph `glyph` of `info` at `scale` (pixels per font unit, > 0) into the `width` x `height`
// bytes at `pixels` (rows `width` bytes apart, top row first), whose top-left corner lies at (x0, y0)
// in pixels from the glyph's origin, y down (the box of stbtt_GetGlyphBitmapBoxSubpixel). Ink outside
// the bitmap is clipped. False, with the pixels left zero, when the scale is not a positive finite
// number or the outline needs more points or pixel steps than the budgets allow. Any thread.
TAV_RENDERER_EXPORT bool rasterise_glyph(const stbtt_fontinfo &info, int glyph, float scale, int x0, int y0, int width,
                                         int height, unsigned char *pixels);

} // namespace internal
} // namespace tq

#endif
