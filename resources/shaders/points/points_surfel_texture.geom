#version 430 core
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

in Data {
    vec2 texcoord;
    vec3 normal;
} DataIn[];

out Data {
    vec2 texcoord;
    vec3 normal;
    vec3 position;
    vec2 local;
} DataOut;

#include surfel_disc.glsl

void main() {
    DataOut.texcoord = DataIn[0].texcoord;
    emit_disc(gl_in[0].gl_Position.xyz, DataIn[0].normal);
}
