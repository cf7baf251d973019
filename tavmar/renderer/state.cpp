/*
 * Holds the copying and the colouring setters of a drawable's rendering state. Each colouring
 * setter writes the method, location and property name together, so the three always describe one
 * source. They change fields only and touch no GPU data, and a field a setter doesn't mention,
 * such as the texture in set_property_coloring, keeps its old value.
 */
#include <tavmar/renderer/state.h>

namespace tq {

// The range -1..-1 matches no primitive index, so switching highlight on before a range is set
// marks nothing.
State::State()
    : color_(0.8f, 0.8f, 0.8f, 1.0f), property_name_("uniform color"), back_color_(1.0f, 0.0f, 0.0f, 1.0f),
      highlight_range_(-1, -1) {}

State::State(const State &other) {
    *this = other;
    // Undoes the one field the assignment copies too much, so two drawables don't start out
    // sharing a texture name.
    ssao_texture_ = 0;
}

// Lists the fields by hand: a new member must be added here too, or both kinds of copy silently
// lose it. The colour map or image is shared, since only its pointer is copied.
State &State::operator=(const State &other) {
    if (this == &other)
        return *this;
    visible_ = other.visible_;
    selected_ = other.selected_;
    coloring_method_ = other.coloring_method_;
    color_ = other.color_;
    property_location_ = other.property_location_;
    property_name_ = other.property_name_;
    lighting_ = other.lighting_;
    lighting_two_sides_ = other.lighting_two_sides_;
    distinct_back_color_ = other.distinct_back_color_;
    back_color_ = other.back_color_;
    texture_ = other.texture_;
    texture_repeat_ = other.texture_repeat_;
    texture_fractional_repeat_ = other.texture_fractional_repeat_;
    ssao_enabled_ = other.ssao_enabled_;
    ssao_texture_ = other.ssao_texture_;
    clamp_range_ = other.clamp_range_;
    clamp_lower_ = other.clamp_lower_;
    clamp_upper_ = other.clamp_upper_;
    fixed_scalar_range_ = other.fixed_scalar_range_;
    fixed_scalar_min_ = other.fixed_scalar_min_;
    fixed_scalar_max_ = other.fixed_scalar_max_;
    material_ = other.material_;
    plane_clip_discard_primitive_ = other.plane_clip_discard_primitive_;
    highlight_ = other.highlight_;
    highlight_range_ = other.highlight_range_;
    return *this;
}

void State::set_uniform_coloring(const Vec4f &color) {
    coloring_method_ = UNIFORM_COLOR;
    color_ = color;
    property_location_ = VERTEX;
    property_name_ = "uniform color";
}

void State::set_property_coloring(Location location, const std::string &name) {
    coloring_method_ = COLOR_PROPERTY;
    property_location_ = location;
    property_name_ = name;
}

void State::set_scalar_coloring(Location location, const std::string &name, const Texture *texture, float clamp_lower,
                                float clamp_upper) {
    coloring_method_ = SCALAR_FIELD;
    property_location_ = location;
    property_name_ = name;
    clamp_lower_ = clamp_lower;
    clamp_upper_ = clamp_upper;
    // Because of this reset, set_fixed_scalar_range has to be called after this method, not
    // before.
    fixed_scalar_range_ = false;
    texture_ = texture;
    texture_repeat_ = 1.0f;
    texture_fractional_repeat_ = 0.0f;
}

void State::set_fixed_scalar_range(float min, float max) {
    fixed_scalar_range_ = true;
    fixed_scalar_min_ = min;
    fixed_scalar_max_ = max;
}

// Leaves the clamp and fixed-range fields alone, as they concern scalar colouring.
void State::set_texture_coloring(Location location, const std::string &name, const Texture *texture, float repeat,
                                 float repeat_fraction) {
    coloring_method_ = TEXTURE;
    property_location_ = location;
    property_name_ = name;
    texture_repeat_ = repeat;
    texture_fractional_repeat_ = repeat_fraction;
    texture_ = texture;
}

void State::set_coloring(Method method, Location location, const std::string &name) {
    coloring_method_ = method;
    property_location_ = location;
    property_name_ = name;
}

} // namespace tq
