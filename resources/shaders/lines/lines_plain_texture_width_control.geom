#version 430 core
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;

in Data {
    vec2 texcoord;
} DataIn[];

out Data {
    vec2 texcoord;
} DataOut;

void set_attribute(int end) {
    DataOut.texcoord = DataIn[end].texcoord;
}

#include wide_line.glsl

void main() {
    // This program is told no projection type: a perspective matrix has -1 in its last row.
    emit_wide_line(PROJ[2][3] != 0.0);
}
