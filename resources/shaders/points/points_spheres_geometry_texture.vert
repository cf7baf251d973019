#version 430 core
// Spheres around points, coloured by texture coordinates (looked up once per sphere by the geometry stage).
in vec3 vtx_position;
in vec2 vtx_texcoord;

uniform mat4 MV;
uniform mat4 MANIP;

out Data {
    vec2 texcoord;
    vec3 world;
} DataOut;

void main() {
    vec4 world = MANIP * vec4(vtx_position, 1.0);
    DataOut.texcoord = vtx_texcoord;
    DataOut.world = world.xyz;
    gl_Position = MV * world;
}
