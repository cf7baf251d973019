#ifndef TAVMAR_RENDERER_DRAWABLE_TRIANGLES_H
#define TAVMAR_RENDERER_DRAWABLE_TRIANGLES_H

#include <string>

#include <tavmar/renderer/drawable.h>

namespace tq {

// Filled triangles (indexed, or a plain triangle list) drawn with one program for every case: texturing,
// per-vertex colour, two-sided lighting, highlighting and ambient occlusion are switched by uniforms. New ones
// take the surface-mesh face colour of the settings. Depth test, blending and culling are the caller's.
// GL thread only.
class TAV_RENDERER_EXPORT TrianglesDrawable : public Drawable {
public:
    explicit TrianglesDrawable(const std::string &name, Model *model = nullptr);

    Type type() const override { return DT_TRIANGLES; }
    void draw(const Camera *camera) const override;

    bool smooth_shading() const { return smooth_shading_; }
    void set_smooth_shading(bool b) { smooth_shading_ = b; }
    // Used by the transparency techniques only.
    float opacity() const { return opacity_; }
    void set_opacity(float opacity) { opacity_ = opacity; }

private:
    bool smooth_shading_ = false;
    float opacity_ = 0.6f;
};

} // namespace tq

#endif
