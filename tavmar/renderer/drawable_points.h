#ifndef TAVMAR_RENDERER_DRAWABLE_POINTS_H
#define TAVMAR_RENDERER_DRAWABLE_POINTS_H

#include <string>

#include <tavmar/renderer/drawable.h>

namespace tq {

class ShaderProgram;

// A set of points drawn as GL points, shaded spheres (expanded by a geometry stage) or discs oriented by the
// normals (surfels). New ones are uniformly green, plain, one pixel. The program is chosen at every draw
// from the impostor type and whether the colouring reads a texture; sphere and disc radii are half the
// point size in pixels at the depth of the camera's pivot point. Plain points are coloured and lit once per
// point, their highlighted range counts vertex ids, and the clipping plane removes them whole. GL thread only.
class TAV_RENDERER_EXPORT PointsDrawable : public Drawable {
public:
    enum ImpostorType { PLAIN = 0, SPHERE = 1, SURFEL = 2 };

    explicit PointsDrawable(const std::string &name, Model *model = nullptr);

    Type type() const override { return DT_POINTS; }
    // An impostor type outside the three draws nothing (after the refresh).
    void draw(const Camera *camera) const override;

    // Pixels; take effect at the next draw.
    float point_size() const { return point_size_; }
    void set_point_size(float size) { point_size_ = size; }
    ImpostorType impostor_type() const { return impostor_type_; }
    void set_impostor_type(ImpostorType type) { impostor_type_ = type; }

protected:
    void draw_plain_points(const Camera *camera) const;
    void draw_plain_points_with_texture(const Camera *camera) const;
    void draw_spheres_geometry(const Camera *camera) const;
    void draw_spheres_with_texture_geometry(const Camera *camera) const;
    void draw_surfels(const Camera *camera) const;
    void draw_surfels_with_texture(const Camera *camera) const;
    // Point-sprite spheres; draw never selects them.
    void draw_spheres_sprite(const Camera *camera) const;
    void draw_spheres_with_texture_sprite(const Camera *camera) const;

private:
    // The three families, each with its colour and its texture program.
    void draw_plain(const Camera *camera, bool textured) const;
    void draw_spheres(const Camera *camera, bool textured) const;
    void draw_surfel_discs(const Camera *camera, bool textured) const;
    // "per_vertex_color" and "default_color".
    void set_colour(ShaderProgram *program) const;
    // Highlight, selection, clipping, the texture, the draw call and the release of the bound program.
    // clips_itself: the program removes clipped points itself (plain points whole, spheres on their surface);
    // clipping_uniforms false: the program was built without the clipping test.
    void finish_draw(ShaderProgram *program, bool textured, bool clips_itself, bool clipping_uniforms = true) const;
    // The texture, the draw call and the release of the bound program.
    void issue_draw(ShaderProgram *program, bool textured, bool clips_itself) const;
    // Half the point size in world units at the pivot point's depth.
    float world_radius(const Camera *camera) const;

    float point_size_ = 1.0f;
    ImpostorType impostor_type_ = PLAIN;
};

} // namespace tq

#endif
