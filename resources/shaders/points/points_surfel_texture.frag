#version 430 core
in Data {
    vec2 texcoord;
    vec3 normal;
    vec3 position;
    vec2 local;
} DataIn;

uniform sampler2D textureID;

out vec4 FragColor;

#include surfel_shading.glsl
#include ../common/highlight.glsl

void main() {
    if (dot(DataIn.local, DataIn.local) > 1.0)
        discard;
    vec4 color = texture(textureID, DataIn.texcoord);
    FragColor = shade_surfel(highlight_or(color), DataIn.normal, DataIn.position);
}
