#version 430 core
in Data {
    vec2 texcoord;
    vec3 position;
    vec3 normal;
} DataIn;

uniform sampler2D textureID;

out vec4 FragColor;

#include tube_shading.glsl
#include ../common/selection.glsl

void main() {
    FragColor = shade_tube(selection_color(texture(textureID, DataIn.texcoord)), DataIn.position, DataIn.normal);
}
