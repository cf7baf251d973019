#version 430 core
in Data {
    vec2 texcoord;
    float removed;
} DataIn;

uniform sampler2D textureID;

out vec4 FragColor;

#include ../common/highlight.glsl

void main() {
    if (DataIn.removed > 0.0)
        discard;
    FragColor = highlight_or(texture(textureID, DataIn.texcoord));
}
