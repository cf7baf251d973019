#version 430
// The solid mask of the swaying canopy. Stage 0: one invocation per grid column clears it. Stage 1: one
// invocation per voxel marks the cell of its centre moved by its tree's lean; the share of the lean grows
// with the square of the voxel's relative height, none at the tree base and the whole lean at the top.
layout(local_size_x = 64) in;

uniform vec3 boundsMin;
uniform vec3 boundsMax;
uniform int stage;
layout(r32f, binding = 0) uniform image3D solid;
layout(std430, binding = 1) readonly buffer Voxels { vec4 voxelData[]; };
layout(std430, binding = 2) readonly buffer Leans { vec4 leanData[]; };

void main() {
    uint index = (gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x) * 64u + gl_LocalInvocationIndex;
    ivec3 size = imageSize(solid);
    if (stage == 0) {
        if (index >= uint(size.x * size.y))
            return;
        ivec2 column = ivec2(int(index) % size.x, int(index) / size.x);
        for (int z = 0; z < size.z; ++z)
            imageStore(solid, ivec3(column, z), vec4(0.0));
        return;
    }
    if (index >= uint(voxelData.length() / 2))
        return;
    vec4 centre = voxelData[2 * index];
    float relative = clamp(voxelData[2 * index + 1].x, 0.0, 1.0);
    vec3 p = centre.xyz;
    int tree = int(centre.w);
    if (tree >= 0 && tree < leanData.length())
        p.xy += leanData[tree].xy * (relative * relative);
    vec3 spacing = (boundsMax - boundsMin) / vec3(size);
    ivec3 cell = clamp(ivec3(floor((p - boundsMin) / spacing)), ivec3(0), size - 1);
    imageStore(solid, cell, vec4(1.0));
}
