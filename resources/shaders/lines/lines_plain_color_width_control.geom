#version 430 core
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;

uniform bool perspective;

in Data {
    vec4 color;
} DataIn[];

out Data {
    vec4 color;
} DataOut;

void set_attribute(int end) {
    DataOut.color = DataIn[end].color;
}

#include wide_line.glsl

void main() {
    emit_wide_line(perspective);
}
