#ifndef TAVMAR_RENDERER_SHAPE_H
#define TAVMAR_RENDERER_SHAPE_H

#include <vector>

#include <tavmar/core/types.h>
#include <tavmar/renderer/export.h>

namespace tq {

class LinesDrawable;

namespace shape {

// ---- Generators: vertex data of simple shapes, for a drawable's update_*_buffer. No OpenGL; any thread.
// Triangle shapes come as independent triples of consecutive points, line shapes as consecutive pairs, unless
// said otherwise. create_box and create_circle clear their vectors first; every other generator appends.
// Normals are unit vectors (zero for a degenerate direction). A count below the stated minimum appends
// nothing and logs a warning.

// The unit cube centred at the origin as lines, each segment coloured by its axis (x red, y green, z blue):
// the 12 edges (24 points), or with corners_only the 24 stubs of length 0.2 at the corners (48 points).
TAV_RENDERER_EXPORT void create_box(std::vector<Vec3f> &points, std::vector<Vec3f> &colors, bool corners_only);

// A camera glyph in camera coordinates (eye at the origin looking down -z, y up): the image rectangle of the
// given width at the depth where the vertical field of view fov (radians) spans its height width x hw_ratio,
// the four rays from the eye, and an up arrow. Line form: 30 points (15 segments).
TAV_RENDERER_EXPORT void create_camera(std::vector<Vec3f> &points, float width, float fov, float hw_ratio);
// Indexed form: 12 points and 21 triangle indices counted from 0, whatever the vectors held before.
TAV_RENDERER_EXPORT void create_camera(std::vector<Vec3f> &points, std::vector<unsigned int> &indices, float width,
                                       float fov, float hw_ratio);

// A sphere (z the polar axis) of slices x stacks patches, coloured color1 and color2 in a checker of
// checker_size patches; slices x (6 stacks - 6) points, normals and colours. Needs slices >= 1, stacks >= 2
// and checker_size >= 1.
TAV_RENDERER_EXPORT void create_checker_sphere(const Vec3f &center, double radius, int slices, int stacks,
                                               int checker_size, const Vec3f &color1, const Vec3f &color2,
                                               std::vector<Vec3f> &points, std::vector<Vec3f> &normals,
                                               std::vector<Vec3f> &colors);
// create_checker_sphere with one colour.
TAV_RENDERER_EXPORT void create_sphere(const Vec3f &center, double radius, int slices, int stacks, const Vec3f &color,
                                       std::vector<Vec3f> &points, std::vector<Vec3f> &normals,
                                       std::vector<Vec3f> &colors);

// The unit circle in the xy plane: `slices` points and 2 x slices indices of its segments.
TAV_RENDERER_EXPORT void create_circle(int slices, std::vector<Vec3f> &points, std::vector<unsigned int> &indices);

// The mantle of a cone with base centre s, tip t and base radius `radius` (no base disc): 3 x slices points.
TAV_RENDERER_EXPORT void create_cone(double radius, int slices, const Vec3f &s, const Vec3f &t, const Vec3f &color,
                                     std::vector<Vec3f> &points, std::vector<Vec3f> &normals,
                                     std::vector<Vec3f> &colors);
// The mantle of a cylinder from s to t (no end discs): 6 x slices points.
TAV_RENDERER_EXPORT void create_cylinder(double radius, int slices, const Vec3f &s, const Vec3f &t, const Vec3f &color,
                                         std::vector<Vec3f> &points, std::vector<Vec3f> &normals,
                                         std::vector<Vec3f> &colors);

// A grid of lines in the plane z = depth centred on the origin, `scale` apart: 2 (x_steps + y_steps) points.
TAV_RENDERER_EXPORT void create_grid(int x_steps, int y_steps, std::vector<Vec3f> &points, float depth, float scale);

// A torus around the y axis: 6 x major_slices x minor_slices points and normals. Needs major_slices >= 1.
TAV_RENDERER_EXPORT void create_torus(double major_radius, double minor_radius, int major_slices, int minor_slices,
                                      std::vector<Vec3f> &points, std::vector<Vec3f> &normals);

// ---- Immediate drawing, with the OpenGL context current. Rectangles, lines and polygons are in window
// pixels of a width x height viewport (origin top-left, y down); depth is the NDC depth drawn at. Depth
// test and blending are the caller's. A missing program draws nothing (logged, at most 3 times a site).

TAV_RENDERER_EXPORT void draw_quad_wire(const Rectf &rect, const Vec4f &color, int width, int height, float depth);
TAV_RENDERER_EXPORT void draw_quad_filled(const Rectf &rect, const Vec4f &color, int width, int height, float depth);
TAV_RENDERER_EXPORT void draw_quad_filled(const Rectf &rect, unsigned int texture, int width, int height, float depth);
// The texture's first coordinate runs from the bottom edge up: a colour map becomes an upright bar.
TAV_RENDERER_EXPORT void draw_quad_filled_vertical(const Rectf &rect, unsigned int texture, int width, int height,
                                                   float depth);
TAV_RENDERER_EXPORT void draw_depth_texture(const Rectf &rect, unsigned int texture, int width, int height,
                                            float depth);
TAV_RENDERER_EXPORT void draw_line_wire(const Vec2f &from, const Vec2f &to, const Vec4f &color, int width, int height,
                                        float depth);
// Fewer than 3 vertices draw nothing.
TAV_RENDERER_EXPORT void draw_polygon_wire(const Polygon2f &polygon, const Vec4f &color, int width, int height,
                                           float depth);
// Filled by the odd winding rule.
TAV_RENDERER_EXPORT void draw_polygon_filled(const Polygon2f &polygon, const Vec4f &color, int width, int height,
                                             float depth);
// The texture over the whole viewport.
TAV_RENDERER_EXPORT void draw_full_screen_quad(unsigned int texture, float depth);

// With the caller's bound program: positions (x, y, depth) to position_attrib and texture coordinates to
// texcoord_attrib, drawn as one triangle strip. The whole viewport, or the rectangle (x, y, w, h) in GL
// window pixels (origin bottom-left) of a vpw x vph viewport.
TAV_RENDERER_EXPORT void draw_full_screen_quad(unsigned int position_attrib, unsigned int texcoord_attrib, float depth);
TAV_RENDERER_EXPORT void draw_quad(unsigned int position_attrib, unsigned int texcoord_attrib, int x, int y, int w,
                                   int h, int vpw, int vph, float depth);

// Gizmos drawn through a caller-owned lines drawable, whose geometry is built at the first call only (a null
// drawable draws nothing): the unit cube (or its corner stubs), and three great circles of the unit sphere
// (with the three diameters when `axes`).
TAV_RENDERER_EXPORT void draw_box_wire(LinesDrawable *drawable, const Mat4f &mvp, const Mat4f &manip,
                                       bool corners_only);
TAV_RENDERER_EXPORT void draw_sphere_big_circles(LinesDrawable *drawable, const Mat4f &mvp, const Mat4f &manip,
                                                 bool axes);

} // namespace shape

} // namespace tq

#endif
