#version 430 core
// Plain points coloured by texture coordinates (a colour map or an image).
in vec3 vtx_position;
in vec2 vtx_texcoord;
in vec3 vtx_normal;

uniform sampler2D textureID;

flat out vec4 point_color;

#include points_plain.glsl

void main() {
    point_color = place_point(vtx_position, vtx_normal, textureLod(textureID, vtx_texcoord, 0.0));
}
