#version 430 core
in Data {
    vec4 color;
    vec3 normal;
    vec3 position;
} DataIn;

out vec4 FragColor;

#include points_plain.glsl
#include ../common/highlight.glsl

void main() {
    FragColor = shade_point(highlight_or(DataIn.color), DataIn.normal, DataIn.position);
}
