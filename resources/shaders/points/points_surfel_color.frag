#version 430 core
in Data {
    vec4 color;
    vec3 normal;
    vec3 position;
    vec2 local;
} DataIn;

out vec4 FragColor;

#include surfel_shading.glsl
#include ../common/highlight.glsl

void main() {
    if (dot(DataIn.local, DataIn.local) > 1.0)
        discard;
    FragColor = shade_surfel(highlight_or(DataIn.color), DataIn.normal, DataIn.position);
}
