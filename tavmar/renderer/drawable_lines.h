#ifndef TAVMAR_RENDERER_DRAWABLE_LINES_H
#define TAVMAR_RENDERER_DRAWABLE_LINES_H

#include <string>

#include <tavmar/renderer/drawable.h>

namespace tq {

// Line segments (index pairs into the vertex buffer, or consecutive vertex pairs) drawn as plain lines, shaded
// cylinders or shaded cones. New ones are uniformly black, plain, one pixel wide. Plain lines of width up to 1
// are one pixel wide; wider ones, cylinders and cones are expanded by a geometry stage with a radius of half
// the width in pixels at the depth of the camera's pivot point. GL thread only.
class TAV_RENDERER_EXPORT LinesDrawable : public Drawable {
public:
    enum ImpostorType { PLAIN = 0, CYLINDER = 1, CONE = 2 };

    explicit LinesDrawable(const std::string &name, Model *model = nullptr);

    Type type() const override { return DT_LINES; }
    // An impostor type outside the three draws nothing (after the refresh).
    void draw(const Camera *camera) const override;

    // Pixels; take effect at the next draw.
    float line_width() const { return line_width_; }
    void set_line_width(float width) { line_width_ = width; }
    ImpostorType impostor_type() const { return impostor_type_; }
    void set_impostor_type(ImpostorType type) { impostor_type_ = type; }

protected:
    void draw_plain_lines(const Camera *camera) const;
    void draw_plain_lines_with_texture(const Camera *camera) const;
    void draw_cylinders(const Camera *camera) const;
    void draw_cylinders_with_texture(const Camera *camera) const;
    void draw_cones(const Camera *camera) const;
    void draw_cones_with_texture(const Camera *camera) const;

private:
    // Cylinders and cones share their uniforms; only the program differs.
    void draw_impostors(const Camera *camera, const char *program_name, bool textured) const;

    float line_width_ = 1.0f;
    ImpostorType impostor_type_ = PLAIN;
};

} // namespace tq

#endif
