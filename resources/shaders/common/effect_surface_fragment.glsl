// The fragment side of the effects' surface programs: the interpolated vertex data and Blinn-Phong lighting in
// world space.
in Data {
    vec4 color;
    vec2 texcoord;
    vec3 normal;
    vec3 position;
    float removed;
} DataIn;

uniform vec4 wLightPos;
uniform vec3 wCamPos;
uniform bool smooth_shading;

#include lighting.glsl
#include selection.glsl

// The lit colour of the fragment; flat shading, and smooth shading without normals, take the face normal.
// With two_sides the back is lit as the front.
vec3 lit_color(vec3 color, bool two_sides) {
    vec3 N = DataIn.normal;
    if (!smooth_shading || dot(N, N) < 1e-24)
        N = cross(dFdx(DataIn.position), dFdy(DataIn.position));
    N = normalize(N);
    vec3 V = normalize(wCamPos - DataIn.position);
    if (dot(N, V) < 0.0 && (two_sides || !gl_FrontFacing))
        N = -N;
    vec3 L = light_direction(wLightPos, DataIn.position);
    return blinn_phong(color, N, L, V, two_sides);
}
