#version 430 core
in Data {
    vec4 color;
    float removed;
} DataIn;

out vec4 FragColor;

#include ../common/highlight.glsl

void main() {
    if (DataIn.removed > 0.0)
        discard;
    FragColor = highlight_or(DataIn.color);
}
