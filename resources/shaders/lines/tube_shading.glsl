// Shading of a tube point in eye space, lit from whichever side faces the eye.
uniform bool perspective;
uniform vec4 eLightPos;
uniform bool lighting;

#include ../common/lighting.glsl

vec4 shade_tube(vec4 color, vec3 position, vec3 normal) {
    if (!lighting)
        return color;
    vec3 V = perspective ? -normalize(position) : vec3(0.0, 0.0, 1.0);
    vec3 N = normalize(normal);
    if (dot(N, V) < 0.0)
        N = -N;
    return vec4(blinn_phong(color.rgb, N, light_direction(eLightPos, position), V, false), color.a);
}
