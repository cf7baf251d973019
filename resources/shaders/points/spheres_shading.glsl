// Shading of a sphere point in eye space.
uniform vec4 eLightPos;
uniform bool lighting;

#include ../common/lighting.glsl

vec4 shade_sphere(vec4 color, vec3 hit, vec3 normal) {
    if (!lighting)
        return color;
#ifdef ORTHOGRAPHIC
    vec3 V = vec3(0.0, 0.0, 1.0);
#else
    vec3 V = perspective ? -normalize(hit) : vec3(0.0, 0.0, 1.0);
#endif
    vec3 L = light_direction(eLightPos, hit);
    return vec4(blinn_phong(color.rgb, normal, L, V, false), color.a);
}
