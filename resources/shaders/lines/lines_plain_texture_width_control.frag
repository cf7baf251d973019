#version 430 core
in Data {
    vec2 texcoord;
} DataIn;

uniform sampler2D textureID;

out vec4 FragColor;

#include ../common/selection.glsl

void main() {
    FragColor = selection_color(texture(textureID, DataIn.texcoord));
}
