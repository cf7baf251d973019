#version 430 core
layout(lines) in;
layout(triangle_strip, max_vertices = 26) out;

in Data {
    vec2 texcoord;
} DataIn[];

out Data {
    vec2 texcoord;
    vec3 position;
    vec3 normal;
} DataOut;

void set_attribute(int end) {
    DataOut.texcoord = DataIn[end].texcoord;
}

#include tube.glsl

void main() {
    emit_tube(true);
}
