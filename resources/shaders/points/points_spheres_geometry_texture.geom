#version 430 core
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

uniform mat4 PROJ;
uniform bool perspective;
uniform float sphere_radius;

in Data {
    vec2 texcoord;
    vec3 world;
} DataIn[];

out Data {
    vec2 texcoord;
    vec3 world_center;
    vec3 eye_center;
    vec3 eye_point;
} DataOut;

#include spheres_billboard.glsl

void main() {
    DataOut.texcoord = DataIn[0].texcoord;
    emit_billboard(gl_in[0].gl_Position.xyz, DataIn[0].world);
}
