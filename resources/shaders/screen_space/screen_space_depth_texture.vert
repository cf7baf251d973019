#version 430 core
// A depth texture shown in grey on a quad in normalised device coordinates.
in vec2 vtx_position;
in vec2 tex_coord;

uniform float depth;

out vec2 texcoord;

void main() {
    texcoord = tex_coord;
    gl_Position = vec4(vtx_position, depth, 1.0);
}
