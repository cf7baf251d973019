// The fragment side of the effects' surface programs lit by a homogeneous world light (w = 0: a direction).
#include effect_surface_shading.glsl

uniform vec4 wLightPos;

vec3 lit_color(vec3 color, bool two_sides) {
    return lit_color_towards(color, light_direction(wLightPos, DataIn.position), two_sides);
}
