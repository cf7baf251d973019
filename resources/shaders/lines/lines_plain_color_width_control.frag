#version 430 core
in Data {
    vec4 color;
} DataIn;

out vec4 FragColor;

#include ../common/selection.glsl

void main() {
    FragColor = selection_color(DataIn.color);
}
