#version 430 core
in Data {
    vec4 color;
    vec3 position;
    vec3 normal;
} DataIn;

out vec4 FragColor;

#include tube_shading.glsl
#include ../common/selection.glsl

void main() {
    FragColor = shade_tube(selection_color(DataIn.color), DataIn.position, DataIn.normal);
}
