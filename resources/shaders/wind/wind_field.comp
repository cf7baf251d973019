#version 430
// The field pass: one invocation per grid cell writes the new velocity of the cell.
// model 1: the previous field carried by itself (semi-Lagrangian) and relaxed towards the free stream, so
//          the calm air behind solid cells drifts downwind as wakes;
// model 2: the free stream, made divergence-free around the solid cells by the projection that follows;
// model 3: as model 1 with a slower relaxation, followed by the projection;
// model 4: the imported velocity (while the continuous wind blows) plus the gust pulses.
// Solid cells hold zero velocity in every model.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

#include wind_common.glsl

uniform int model;
uniform float seconds;
uniform sampler3D velocity;
uniform sampler3D solid;
layout(rgba32f, binding = 0) writeonly uniform image3D result;

const float kWakeRecovery = 3.0;    // s for a wake's deficit to fall to 1/e
const float kSolverRecovery = 4.0;  // s, the fluid solver's pull towards the free stream
const float kEddyViscosity = 0.3;   // m^2/s, spreads wakes sideways

// The previous field at a point; air coming in through the sides or the top of the grid is free stream.
vec3 previousAt(vec3 p) {
    if (any(lessThan(p.xy, boundsMin.xy)) || any(greaterThan(p.xy, boundsMax.xy)) || p.z > boundsMax.z)
        return freeStream(p);
    return texture(velocity, gridCoord(p)).xyz;
}

vec3 advected(ivec3 cell, vec3 p, float h) {
    vec3 back = p - texelFetch(velocity, cell, 0).xyz * seconds;
    vec3 centre = previousAt(back);
    vec3 around = previousAt(back + vec3(h, 0, 0)) + previousAt(back - vec3(h, 0, 0)) +
                  previousAt(back + vec3(0, h, 0)) + previousAt(back - vec3(0, h, 0)) +
                  previousAt(back + vec3(0, 0, h)) + previousAt(back - vec3(0, 0, h));
    float spread = min(0.5, 6.0 * kEddyViscosity * seconds / (h * h));
    return mix(centre, around / 6.0, spread);
}

void main() {
    ivec3 size = imageSize(result);
    ivec3 cell = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(cell, size)))
        return;
    if (texelFetch(solid, cell, 0).r > 0.5) {
        imageStore(result, cell, vec4(0.0));
        return;
    }
    vec3 spacing = (boundsMax - boundsMin) / vec3(size);
    vec3 p = boundsMin + (vec3(cell) + 0.5) * spacing;
    vec3 u;
    if (model == 4) {
        vec3 measured = meanSpeed > 0.0 ? texelFetch(velocity, cell, 0).xyz : vec3(0.0);
        u = measured + vec3(windDirection * (gustAt(p.xy) * heightProfile(p.z)), 0.0);
    } else if (model == 2) {
        u = freeStream(p);
    } else {
        float recovery = model == 1 ? kWakeRecovery : kSolverRecovery;
        u = mix(advected(cell, p, spacing.x), freeStream(p), 1.0 - exp(-seconds / recovery));
    }
    imageStore(result, cell, vec4(u, 0.0));
}
