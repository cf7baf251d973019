#version 430 core
// Discs oriented by the point normals, coloured by texture coordinates.
in vec3 vtx_position;
in vec3 vtx_normal;
in vec2 vtx_texcoord;

uniform mat4 MANIP;
uniform mat3 NORMAL;

out Data {
    vec2 texcoord;
    vec3 normal;
} DataOut;

void main() {
    DataOut.texcoord = vtx_texcoord;
    DataOut.normal = NORMAL * vtx_normal;
    gl_Position = MANIP * vec4(vtx_position, 1.0);
}
