// What the two shadowed surface programs share: the light as a world position, the surface colour and the
// darkening of shadowed fragments.
#include ../common/effect_surface_shading.glsl

in vec4 shadow_coord;

uniform vec3 wLightPos;
uniform float darkness;
uniform bool is_background;

out vec4 FragColor;

vec3 towards_light() {
    return normalize(wLightPos - DataIn.position);
}

// Depth offset against self-shadowing, in map depth: the depth a surface runs through across about one and a
// half map texels (the map spans about the scene's depth), more where the light grazes the surface.
float shadow_bias() {
    float cos_theta = clamp(abs(dot(shading_normal(false), towards_light())), 0.05, 1.0);
    float tan_theta = sqrt(1.0 - cos_theta * cos_theta) / cos_theta;
    return clamp(0.0005 + 0.0015 * tan_theta, 0.0005, 0.01);
}

// The background is its own colour, unlit; surfaces are lit from the light. Visibility 1: in the light.
vec4 shadowed_color(vec4 color, float visibility, bool two_sides) {
    vec3 rgb = is_background ? color.rgb : lit_color_towards(color.rgb, towards_light(), two_sides);
    return vec4(rgb * (1.0 - darkness * (1.0 - visibility)), color.a);
}

// The map position of the fragment; outside the map (z beyond the far plane included) nothing is shadowed.
bool in_map(vec3 coord) {
    return all(greaterThanEqual(coord, vec3(0.0))) && all(lessThanEqual(coord, vec3(1.0)));
}
