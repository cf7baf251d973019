#version 430 core
// Ambient occlusion: the share of the 64 hemisphere samples around the pixel's normal (turned by the noise
// tile, scaled by radius) that lie behind the drawn surface by more than bias, weighted down where that
// surface is far outside the radius. 1: open; pixels with nothing drawn (position z = 0) are open.
in vec2 tcoord;

uniform sampler2D gPosition;
uniform sampler2D gNormal;
uniform sampler2D texNoise;
uniform vec3 samples[64];
uniform mat4 PROJ;
uniform float radius;
uniform float bias;

out float FragColor;

void main() {
    ivec2 size = textureSize(gPosition, 0);
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec3 position = texelFetch(gPosition, pixel, 0).xyz;
    if (position.z >= 0.0) {
        FragColor = 1.0;
        return;
    }
    vec3 normal = normalize(texelFetch(gNormal, pixel, 0).xyz);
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
        float surface_z = texelFetch(gPosition, ivec2(uv * vec2(size)), 0).z;
        if (surface_z >= 0.0)
            continue;
        float range = smoothstep(0.0, 1.0, radius / abs(position.z - surface_z));
        occlusion += (surface_z >= sample_position.z + bias ? 1.0 : 0.0) * range;
    }
    FragColor = 1.0 - occlusion / 64.0;
}
