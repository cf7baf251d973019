#version 430 core
layout(points) in;
layout(triangle_strip, max_vertices = 3) out;

uniform mat4 PROJ;
uniform bool perspective;
uniform float sphere_radius;

in Data {
    vec4 color;
    vec3 world;
} DataIn[];

out Data {
    flat vec4 color;
    flat vec3 world_center;
    flat vec3 eye_center;
#ifdef ORTHOGRAPHIC
    noperspective vec2 q;
#else
    vec3 eye_point;
#endif
} DataOut;

#include ../common/highlight_geometry.glsl
#include spheres_billboard.glsl

void main() {
    DataOut.color = highlight_or(DataIn[0].color);
    emit_billboard(gl_in[0].gl_Position.xyz, DataIn[0].world);
}
