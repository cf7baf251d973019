#version 430 core
in Data {
    vec2 texcoord;
    vec3 normal;
    vec3 position;
} DataIn;

uniform sampler2D textureID;

out vec4 FragColor;

#include points_plain.glsl
#include ../common/highlight.glsl

void main() {
    vec4 color = texture(textureID, DataIn.texcoord);
    FragColor = shade_point(highlight_or(color), DataIn.normal, DataIn.position);
}
