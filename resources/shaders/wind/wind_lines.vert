#version 430
// Particle k becomes the streak from vertex 2k at its position to vertex 2k + 1 where it was streakSeconds
// earlier at its present velocity, coloured by speed on the wind legend's scale and faded in at birth, out
// before its end and towards the top of the particle layer.
struct Particle {
    vec4 positionAge;
    vec4 velocityLifetime;
};
layout(std430, binding = 0) readonly buffer Particles { Particle particles[]; };

uniform mat4 MVP;
uniform float streakSeconds;
uniform float maxSpeed;
uniform float particleTop;

out vec4 streakColor;

vec3 speedColor(float t) {
    const vec3 c0 = vec3(38.0, 89.0, 255.0) / 255.0;
    const vec3 c1 = vec3(26.0, 230.0, 255.0) / 255.0;
    const vec3 c2 = vec3(255.0, 230.0, 26.0) / 255.0;
    const vec3 c3 = vec3(255.0, 38.0, 26.0) / 255.0;
    if (t < 0.33)
        return mix(c0, c1, t / 0.33);
    if (t < 0.67)
        return mix(c1, c2, (t - 0.33) / 0.34);
    return mix(c2, c3, (t - 0.67) / 0.33);
}

void main() {
    Particle particle = particles[gl_VertexID / 2];
    bool tail = (gl_VertexID & 1) == 1;
    vec3 p = particle.positionAge.xyz;
    vec3 v = particle.velocityLifetime.xyz;
    float age = particle.positionAge.w;
    float lifetime = particle.velocityLifetime.w;
    float fade = clamp(age / 0.5, 0.0, 1.0) * clamp((lifetime - age) / 0.5, 0.0, 1.0) *
                 clamp((particleTop - p.z) / 2.0, 0.0, 1.0);
    streakColor = vec4(speedColor(clamp(length(v) / max(maxSpeed, 0.001), 0.0, 1.0)), (tail ? 0.15 : 0.95) * fade);
    gl_Position = MVP * vec4(tail ? p - v * streakSeconds : p, 1.0);
}
