#version 430 core
// The glyph cache's red channel is the coverage; it becomes the alpha of the font colour.
in vec2 tex_coord;

uniform sampler2D textureID;
uniform vec3 font_color;

out vec4 frag_color;

void main() {
    float coverage = texture(textureID, tex_coord).r;
    frag_color = vec4(font_color, coverage);
}
