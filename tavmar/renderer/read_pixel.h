#ifndef TAVMAR_RENDERER_READ_PIXEL_H
#define TAVMAR_RENDERER_READ_PIXEL_H

#include <string>
#include <vector>

#include <tavmar/renderer/export.h>

namespace tq {

// Read-back of whatever framebuffer is bound (the window's or a widget's), one pixel or the current
// viewport, and snapshots of the viewport as image files. Coordinates are window pixels with y from
// the bottom; buffers hold the viewport's rows bottom first unless flipped, 3 bytes a pixel for GL_RGB
// and GL_BGR, 4 for GL_RGBA and GL_BGRA. The _ms forms first resolve a bound multisampled framebuffer
// into a temporary one; they need a framebuffer object bound (not the default framebuffer 0). The other forms
// refuse a multisampled framebuffer object, which GL does not read pixels from.
// Every function waits for the queued drawing (glFinish) and leaves GL_PACK_ALIGNMENT at 1.
// A read that would reach off the image it reads (a pixel left of, right of, below or above it, a viewport
// larger than it) or that finds no image is refused. GL does not report the size of the default framebuffer,
// nor, before GL 4.5, that of a texture attachment: there only the left and bottom edges are checked.
// False, with an error record, when nothing could be read or written; the output is then untouched.
// GL thread only, with the context current.
namespace opengl {

TAV_RENDERER_EXPORT bool read_color(std::vector<unsigned char> &buffer, unsigned int format, bool flip_vertically);
TAV_RENDERER_EXPORT bool read_color(unsigned char buffer[4], int x, int y);
TAV_RENDERER_EXPORT bool read_color_ms(int index, std::vector<unsigned char> &buffer, unsigned int format,
                                       bool flip_vertically);
TAV_RENDERER_EXPORT bool read_color_ms(int index, unsigned char buffer[4], int x, int y);

TAV_RENDERER_EXPORT bool read_depth(float &depth, int x, int y);
TAV_RENDERER_EXPORT bool read_depth(std::vector<float> &buffer, bool flip_vertically);
TAV_RENDERER_EXPORT bool read_depth_ms(float &depth, int x, int y);
TAV_RENDERER_EXPORT bool read_depth_ms(std::vector<float> &buffer, bool flip_vertically);

// png, jpg, ppm, bmp or tga by the lower-cased extension, upright.
TAV_RENDERER_EXPORT bool snapshot_color(const std::string &file_name);
TAV_RENDERER_EXPORT bool snapshot_color_ms(int index, const std::string &file_name);
// Depth as grey (depth x 255): ppm, or any format of the image writer (".png" appended without one).
TAV_RENDERER_EXPORT bool snapshot_depth(const std::string &file_name);
TAV_RENDERER_EXPORT bool snapshot_depth_ms(const std::string &file_name);

} // namespace opengl

} // namespace tq

#endif
