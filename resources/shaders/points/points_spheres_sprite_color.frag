#version 430 core
in Data {
    vec4 color;
    vec3 world_center;
    vec3 eye_center;
} DataIn;

uniform mat4 PROJ;
uniform bool perspective;
uniform float sphere_radius;
uniform vec4 eLightPos;
uniform bool lighting;

out vec4 FragColor;

#include ../common/lighting.glsl
#include ../common/highlight.glsl

void main() {
    vec2 p = gl_PointCoord * 2.0 - 1.0;
    p.y = -p.y;
    float r2 = dot(p, p);
    if (r2 > 1.0)
        discard;
    vec3 normal = vec3(p, sqrt(1.0 - r2));
    vec3 hit = DataIn.eye_center + normal * sphere_radius;
    vec4 clip = PROJ * vec4(hit, 1.0);
    gl_FragDepth = (gl_DepthRange.diff * clip.z / clip.w + gl_DepthRange.near + gl_DepthRange.far) * 0.5;
    vec4 color = highlight_or(DataIn.color);
    if (lighting) {
        vec3 V = perspective ? -normalize(hit) : vec3(0.0, 0.0, 1.0);
        color.rgb = blinn_phong(color.rgb, normal, light_direction(eLightPos, hit), V, false);
    }
    FragColor = color;
}
