#version 430
// The air acting on each tree: the mean velocity at twelve points just outside its crown, upwind and on
// both sides at 40, 60, 80 and 100 % of its height, and one point above its top. The crown itself is solid
// and holds no air.
layout(local_size_x = 16) in;

uniform vec3 boundsMin;
uniform vec3 boundsMax;
uniform vec2 windDirection;
uniform float cellSize;
uniform sampler3D velocity;
layout(std430, binding = 1) readonly buffer Trees { vec4 treeData[]; };
layout(std430, binding = 2) writeonly buffer Flow { vec4 flowData[]; };

vec3 airAt(vec3 p) {
    return texture(velocity, (p - boundsMin) / (boundsMax - boundsMin)).xyz;
}

void main() {
    uint index = (gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x) * 16u + gl_LocalInvocationIndex;
    if (index >= uint(treeData.length() / 2))
        return;
    vec4 tree = treeData[2 * index]; // x, y, base, height
    float radius = treeData[2 * index + 1].x;
    vec2 wind = dot(windDirection, windDirection) > 0.0 ? normalize(windDirection) : vec2(0.0, 1.0);
    vec2 side = vec2(-wind.y, wind.x);
    float reach = radius + 1.5 * cellSize;
    vec3 sum = vec3(0.0);
    for (int level = 0; level < 4; ++level) {
        float z = tree.z + tree.w * (0.4 + 0.2 * float(level));
        sum += airAt(vec3(tree.xy - wind * reach, z));
        sum += airAt(vec3(tree.xy + side * reach, z));
        sum += airAt(vec3(tree.xy - side * reach, z));
    }
    sum += airAt(vec3(tree.xy, tree.z + tree.w + 1.5 * cellSize));
    flowData[index] = vec4(sum / 13.0, 0.0);
}
