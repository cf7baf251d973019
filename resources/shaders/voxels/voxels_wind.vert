#version 430 core
// Tree voxels that lean with the wind. vtx_texcoord holds the voxel's tree index and the relative height of its
// centre in the tree (0 at the base, 1 at the top). Texel i of "leans" (row after row) holds tree i's lean of
// the top towards east and north in metres and its height. A voxel moves as one block by the share of the lean
// that a bending stem gives at its height: none at the base, the whole lean at the top, and drops a little so
// that the stem keeps its length.
in vec3 vtx_position;
in vec3 vtx_color;
in vec3 vtx_normal;
in vec2 vtx_texcoord;

uniform mat4 MVP;
uniform sampler2D leans;

out vec3 vPosition;
out vec3 vColor;
out vec3 vNormal;

void main() {
    int tree = int(vtx_texcoord.x + 0.5);
    int width = max(textureSize(leans, 0).x, 1);
    vec3 lean = texelFetch(leans, ivec2(tree % width, tree / width), 0).xyz;
    float h = clamp(vtx_texcoord.y, 0.0, 1.0);
    vec2 shift = lean.xy * (h * h);
    // A point at height z pushed aside by s drops by about s^2 / (2 z).
    float drop = lean.z > 0.001 ? dot(shift, shift) / (2.0 * max(h * lean.z, 0.001)) : 0.0;
    vec3 p = vtx_position + vec3(shift, -drop);
    vPosition = p;
    vColor = vtx_color;
    vNormal = vtx_normal;
    gl_Position = MVP * vec4(p, 1.0);
}
