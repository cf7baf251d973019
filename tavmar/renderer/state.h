#ifndef TAVMAR_RENDERER_STATE_H
#define TAVMAR_RENDERER_STATE_H

#include <string>
#include <utility>

#include <tavmar/core/types.h>
#include <tavmar/renderer/export.h>

namespace tq {

class Texture;

// The rendering state every drawable carries: visibility and selection, how it is coloured (one colour, a
// colour property, a scalar property through a colour map, or texture coordinates with a texture), lighting,
// material, clipping behaviour and the highlighted primitive range. No GPU objects. A change of the colouring
// reaches the GPU only after the drawable is marked for update (Drawable::update).
class TAV_RENDERER_EXPORT State {
public:
    enum Method { UNIFORM_COLOR = 0, COLOR_PROPERTY = 1, SCALAR_FIELD = 2, TEXTURE = 3 };
    // Element kind of the colouring property: "v:", "f:", "e:", "h:".
    enum Location { VERTEX = 0, FACE = 1, EDGE = 2, HALFEDGE = 3 };

    struct Material {
        Material() = default;
        Material(const Vec4f &ambient_color, const Vec4f &specular_color, float shininess_value)
            : ambient(ambient_color), specular(specular_color), shininess(shininess_value) {}
        Vec4f ambient;
        Vec4f specular;
        float shininess = 0.0f;
    };

    State();
    // Copies everything but the SSAO texture, which starts at 0.
    State(const State &other);
    // Copies everything, the SSAO texture included.
    State &operator=(const State &other);
    virtual ~State() = default;

    bool is_visible() const { return visible_; }
    void set_visible(bool v) { visible_ = v; }
    bool is_selected() const { return selected_; }
    void set_selected(bool b) { selected_ = b; }

    // Method UNIFORM_COLOR on VERTEX with the name "uniform color".
    void set_uniform_coloring(const Vec4f &color);
    void set_property_coloring(Location location, const std::string &name);
    // Texture repeat 1 and fraction 0; the clamp-range flag is left as it is and a fixed range is dropped. The
    // texture may be null.
    void set_scalar_coloring(Location location, const std::string &name, const Texture *texture, float clamp_lower,
                             float clamp_upper);
    void set_texture_coloring(Location location, const std::string &name, const Texture *texture, float repeat,
                              float repeat_fraction);
    // The three fields only.
    void set_coloring(Method method, Location location, const std::string &name);

    Method coloring_method() const { return coloring_method_; }
    Location property_location() const { return property_location_; }
    const std::string &property_name() const { return property_name_; }

    // Changes the colour only, not the method.
    const Vec4f &color() const { return color_; }
    void set_color(const Vec4f &c) { color_ = c; }

    bool lighting() const { return lighting_; }
    void set_lighting(bool l) { lighting_ = l; }
    bool lighting_two_sides() const { return lighting_two_sides_; }
    void set_lighting_two_sides(bool b) { lighting_two_sides_ = b; }
    bool distinct_back_color() const { return distinct_back_color_; }
    void set_distinct_back_color(bool b) { distinct_back_color_ = b; }
    const Vec4f &back_color() const { return back_color_; }
    void set_back_color(const Vec4f &c) { back_color_ = c; }

    // Not owned (the texture manager's).
    const Texture *texture() const { return texture_; }
    void set_texture(const Texture *tex) { texture_ = tex; }
    float texture_repeat() const { return texture_repeat_; }
    void set_texture_repeat(float r) { texture_repeat_ = r; }
    float texture_fractional_repeat() const { return texture_fractional_repeat_; }
    void set_texture_fractional_repeat(float r) { texture_fractional_repeat_ = r; }

    bool is_ssao_enabled() const { return ssao_enabled_; }
    void enable_ssao(bool b) { ssao_enabled_ = b; }
    // A GL texture name owned by whoever sets it.
    unsigned int ssao_texture() const { return ssao_texture_; }
    void set_ssao_texture(unsigned int tex) { ssao_texture_ = tex; }

    // Scalar colouring clips the sorted values at these fractions; both count as 0 when clamp_range is off.
    bool clamp_range() const { return clamp_range_; }
    void set_clamp_range(bool b) { clamp_range_ = b; }
    float clamp_lower() const { return clamp_lower_; }
    void set_clamp_lower(float v) { clamp_lower_ = v; }
    float clamp_upper() const { return clamp_upper_; }
    void set_clamp_upper(float v) { clamp_upper_ = v; }
    // Scalar colouring maps [min, max] onto the colour map whatever the field holds (drawables that show
    // parts of one field in the same colours); the clamp fractions are then not used.
    void set_fixed_scalar_range(float min, float max);
    bool has_fixed_scalar_range() const { return fixed_scalar_range_; }
    float fixed_scalar_min() const { return fixed_scalar_min_; }
    float fixed_scalar_max() const { return fixed_scalar_max_; }

    const Material &material() const { return material_; }
    void set_material(const Material &m) { material_ = m; }

    // A primitive cut by the clipping plane is dropped whole instead of being cut.
    bool plane_clip_discard_primitive() const { return plane_clip_discard_primitive_; }
    void set_plane_clip_discard_primitive(bool b) { plane_clip_discard_primitive_ = b; }

    // Primitives first..second (inclusive) are drawn in the highlight colour while highlight is on.
    bool highlight() const { return highlight_; }
    void set_highlight(bool b) { highlight_ = b; }
    const std::pair<int, int> &highlight_range() const { return highlight_range_; }
    void set_highlight_range(const std::pair<int, int> &range) { highlight_range_ = range; }

protected:
    bool visible_ = true;
    bool selected_ = false;
    Method coloring_method_ = UNIFORM_COLOR;
    Vec4f color_;
    Location property_location_ = VERTEX;
    std::string property_name_;
    bool lighting_ = true;
    bool lighting_two_sides_ = false;
    bool distinct_back_color_ = true;
    Vec4f back_color_;
    const Texture *texture_ = nullptr;
    float texture_repeat_ = 1.0f;
    float texture_fractional_repeat_ = 0.0f;
    bool ssao_enabled_ = false;
    unsigned int ssao_texture_ = 0;
    bool clamp_range_ = true;
    float clamp_lower_ = 0.05f;
    float clamp_upper_ = 0.05f;
    bool fixed_scalar_range_ = false;
    float fixed_scalar_min_ = 0.0f;
    float fixed_scalar_max_ = 0.0f;
    Material material_;
    bool plane_clip_discard_primitive_ = false;
    bool highlight_ = false;
    std::pair<int, int> highlight_range_;
};

} // namespace tq

#endif
