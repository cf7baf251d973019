// Full-screen passes: the quad's position (x, y, depth) in normalised device coordinates and its texture
// coordinates pass straight through.
in vec3 vertexMC;
in vec2 tcoordMC;

out vec2 tcoord;

void main() {
    tcoord = tcoordMC;
    gl_Position = vec4(vertexMC, 1.0);
}
