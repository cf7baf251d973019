#version 430 core
// Ambient occlusion: the share of the 64 hemisphere samples around the pixel's surface normal (turned by the
// noise tile, scaled by radius) that lie behind the surface depth of their pixel by more than bias, weighted
// down where that surface is far outside the radius. 1: open; pixels with nothing drawn are open.
in vec2 tcoord;

#include surface.glsl

uniform sampler2D texNoise;
uniform sampler2D surfaceDepth; // camera-space depth of the surface, 0 where nothing is drawn
uniform vec3 samples[64];
uniform float radius;
uniform float bias;

out float FragColor;

// The surface depth at a point of the viewport (texture coordinates), interpolated between the four nearest
// pixel centres where all four are drawn, so that a slanted surface is not taken in steps; else the
// pixel's own.
float surface_depth_at(vec2 uv, ivec2 size) {
    vec2 f = uv * vec2(size) - 0.5;
    ivec2 low = clamp(ivec2(floor(f)), ivec2(0), size - 1);
    ivec2 high = min(low + 1, size - 1);
    vec2 t = clamp(f - vec2(low), 0.0, 1.0);
    float a = texelFetch(surfaceDepth, low, 0).r;
    float b = texelFetch(surfaceDepth, ivec2(high.x, low.y), 0).r;
    float c = texelFetch(surfaceDepth, ivec2(low.x, high.y), 0).r;
    float d = texelFetch(surfaceDepth, high, 0).r;
    if (max(max(a, b), max(c, d)) < 0.0)
        return mix(mix(a, b, t.x), mix(c, d, t.x), t.y);
    return texelFetch(surfaceDepth, ivec2(uv * vec2(size)), 0).r;
}

void main() {
    ivec2 size = textureSize(gPosition, 0);
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec3 centre = texelFetch(gPosition, pixel, 0).xyz;
    if (centre.z >= 0.0) {
        FragColor = 1.0;
        return;
    }
    vec3 normal = surface_normal(pixel, centre);
    vec3 position = surface_point(pixel, centre, normal);
    vec3 random = texelFetch(texNoise, pixel % textureSize(texNoise, 0), 0).xyz;
    vec3 tangent = random - normal * dot(random, normal);
    if (dot(tangent, tangent) < 1e-12)
        tangent = abs(normal.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
    tangent = normalize(tangent - normal * dot(tangent, normal));
    mat3 TBN = mat3(tangent, cross(normal, tangent), normal);

    float occlusion = 0.0;
    for (int i = 0; i < 64; ++i) {
        vec3 sample_position = position + TBN * samples[i] * radius;
        vec4 clip = PROJ * vec4(sample_position, 1.0);
        vec2 uv = clip.xy / clip.w * 0.5 + 0.5;
        if (any(lessThan(uv, vec2(0.0))) || any(greaterThanEqual(uv, vec2(1.0))))
            continue;
        float surface_z = surface_depth_at(uv, size);
        if (surface_z >= 0.0)
            continue;
        float range = smoothstep(0.0, 1.0, radius / abs(position.z - surface_z));
        occlusion += (surface_z >= sample_position.z + bias ? 1.0 : 0.0) * range;
    }
    FragColor = 1.0 - occlusion / 64.0;
}
