#version 430 core
layout(lines) in;
layout(triangle_strip, max_vertices = 26) out;

in Data {
    vec4 color;
} DataIn[];

out Data {
    vec4 color;
    vec3 position;
    vec3 normal;
} DataOut;

void set_attribute(int end) {
    DataOut.color = DataIn[end].color;
}

#include tube.glsl

void main() {
    emit_tube(false);
}
