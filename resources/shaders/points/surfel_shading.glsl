// Shading of a surfel in world space: the back side in its own colour when asked.
uniform bool lighting;
uniform bool two_sides_lighting;
uniform bool distinct_back_color;
uniform vec4 backside_color;
uniform vec4 wLightPos;
uniform vec3 wCamPos;

#include ../common/lighting.glsl

vec4 shade_surfel(vec4 color, vec3 normal, vec3 position) {
    if (!lighting)
        return color;
    vec3 N = normalize(normal);
    vec3 V = normalize(wCamPos - position);
    if (dot(N, V) < 0.0) {
        if (distinct_back_color)
            color = backside_color;
        if (two_sides_lighting)
            N = -N;
    }
    vec3 L = light_direction(wLightPos, position);
    return vec4(blinn_phong(color.rgb, N, L, V, two_sides_lighting), color.a);
}
