#version 430
// Carries the particles through the wind by one sub-step (midpoint rule). With useField the air is the
// GPU field; otherwise the free stream, weakened inside the canopy layer by the shelter map. Solid canopy
// cells hold the air back. A particle that outlives its lifetime, leaves the grid or ends in a solid cell
// starts again at a random place of the particle layer.
layout(local_size_x = 256) in;

#include wind_common.glsl

uniform float seconds;
uniform float time;
uniform float particleTop;
uniform int useField;
uniform sampler2D shelter;
uniform sampler3D canopy;
uniform sampler3D field;

struct Particle {
    vec4 positionAge;       // x, y, z (m), age (s)
    vec4 velocityLifetime;  // velocity (m/s), lifetime (s)
};
layout(std430, binding = 0) buffer Particles { Particle particles[]; };

uint hash(uint x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

float uniformNumber(inout uint state) {
    state = hash(state);
    return float(state >> 8) * (1.0 / 16777216.0);
}

bool inCanopy(vec3 p) {
    return texture(canopy, gridCoord(p)).r > 0.5;
}

vec3 airAt(vec3 p) {
    if (useField == 1)
        return texture(field, gridCoord(p)).xyz;
    vec3 u = freeStream(p);
    if (p.z < boundsMin.z + canopyHeight)
        u *= texture(shelter, (p.xy - boundsMin.xy) / (boundsMax.xy - boundsMin.xy)).r;
    return u * (1.0 - 0.85 * texture(canopy, gridCoord(p)).r);
}

void main() {
    uint index = (gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x) * 256u + gl_LocalInvocationIndex;
    if (index >= uint(particles.length()))
        return;
    Particle particle = particles[index];
    vec3 p = particle.positionAge.xyz;
    float age = particle.positionAge.w + seconds;
    float lifetime = particle.velocityLifetime.w;

    vec3 v = airAt(p + 0.5 * seconds * airAt(p));
    p += v * seconds;

    bool outside = any(lessThan(p, boundsMin)) || any(greaterThan(p, boundsMax));
    if (age > lifetime || outside || inCanopy(p)) {
        uint state = hash(index ^ hash(floatBitsToUint(time)));
        p.x = boundsMin.x + uniformNumber(state) * (boundsMax.x - boundsMin.x);
        p.y = boundsMin.y + uniformNumber(state) * (boundsMax.y - boundsMin.y);
        p.z = boundsMin.z + uniformNumber(state) * (particleTop - boundsMin.z);
        age = 0.0;
        v = airAt(p);
    }
    particles[index].positionAge = vec4(p, age);
    particles[index].velocityLifetime = vec4(v, lifetime);
}
