// Full-screen passes of the transparency techniques: position (x, y, depth) in normalised device coordinates
// and texture coordinates pass straight through.
in vec3 vtx_position;
in vec2 vtx_texcoord;

out vec2 tcoord;

void main() {
    tcoord = vtx_texcoord;
    gl_Position = vec4(vtx_position, 1.0);
}
