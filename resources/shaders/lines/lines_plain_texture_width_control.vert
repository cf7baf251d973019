#version 430 core
// Wide lines coloured by texture coordinates.
in vec3 vtx_position;
in vec2 vtx_texcoord;

uniform mat4 MV;
uniform mat4 MANIP;

out Data {
    vec2 texcoord;
} DataOut;

void main() {
    DataOut.texcoord = vtx_texcoord;
    gl_Position = MV * MANIP * vec4(vtx_position, 1.0);
}
