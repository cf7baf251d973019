#version 430 core
// Screen text: one quad per glyph, corners in normalised device coordinates.
in vec4 coords; // x, y: position; z, w: texture coordinates in the glyph cache

out vec2 tex_coord;

void main() {
    tex_coord = coords.zw;
    gl_Position = vec4(coords.xy, 0.0, 1.0);
}
