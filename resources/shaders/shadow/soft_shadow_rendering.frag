#version 430 core
// Soft shadows, percentage-closer soft shadows: the average depth of the blockers found around the fragment
// gives the penumbra width for an area light of size lightRadiusUV (map units at the near plane); the
// comparisons are averaged over a Poisson disc of that width.
#include shadow_surface.glsl

uniform sampler2D shadowMapDepth; // map depth, 1 where nothing was drawn
uniform sampler2DShadow shadowMapPCF;
uniform mat4 lightViewMatrix;
uniform vec2 lightRadiusUV;
uniform float lightZNear;
uniform float lightZFar;
uniform int samplePattern; // 0, 1, 2: 16, 25, 32 samples

uniform bool two_sides_lighting;
uniform bool distinct_back_color;
uniform vec4 backside_color;
uniform bool use_texture;
uniform sampler2D textureID;
uniform float texture_repeat;
uniform float fractional_repeat;

const vec2 poisson_disc[32] = vec2[](
    vec2(-0.975402, -0.0711386), vec2(-0.920347, -0.41142), vec2(-0.883908, 0.217872), vec2(-0.884518, 0.568041),
    vec2(-0.811945, 0.90521), vec2(-0.792474, -0.779962), vec2(-0.614856, 0.386578), vec2(-0.580859, -0.208777),
    vec2(-0.53795, 0.716666), vec2(-0.515427, 0.0899991), vec2(-0.454634, -0.707938), vec2(-0.420942, 0.991272),
    vec2(-0.261147, 0.588488), vec2(-0.211219, 0.114841), vec2(-0.146336, -0.259194), vec2(-0.139439, -0.888668),
    vec2(0.0116886, 0.326395), vec2(0.0380566, 0.625477), vec2(0.0625935, -0.50853), vec2(0.125584, 0.0469069),
    vec2(0.169469, -0.997253), vec2(0.320597, 0.291055), vec2(0.359172, -0.633717), vec2(0.435713, -0.250832),
    vec2(0.507797, -0.916562), vec2(0.545763, 0.730216), vec2(0.56859, 0.11655), vec2(0.743156, -0.505173),
    vec2(0.736442, -0.189734), vec2(0.843562, 0.357036), vec2(0.865413, -0.763726), vec2(0.872005, 0.794272));

int sample_count() {
    return samplePattern <= 0 ? 16 : (samplePattern == 1 ? 25 : 32);
}

// Map depth to distance from the light.
float light_distance(float depth) {
    float z = 2.0 * depth - 1.0;
    return 2.0 * lightZNear * lightZFar / (lightZFar + lightZNear - z * (lightZFar - lightZNear));
}

float soft_visibility(vec3 coord, float bias) {
    float receiver = -(lightViewMatrix * vec4(DataIn.position, 1.0)).z;
    int n = sample_count();
    vec2 search = lightRadiusUV * (receiver - lightZNear) / receiver;
    float blockers = 0.0;
    int found = 0;
    for (int i = 0; i < n; ++i) {
        float depth = texture(shadowMapDepth, coord.xy + poisson_disc[i] * search).r;
        if (depth < coord.z - bias) {
            blockers += light_distance(depth);
            ++found;
        }
    }
    if (found == 0)
        return 1.0;
    float blocker = blockers / float(found);
    vec2 width = lightRadiusUV * (receiver - blocker) / blocker * lightZNear / receiver;
    float lit = 0.0;
    for (int i = 0; i < n; ++i)
        lit += texture(shadowMapPCF, vec3(coord.xy + poisson_disc[i] * width, coord.z - bias));
    return lit / float(n);
}

vec4 surface_color() {
    vec4 color = DataIn.color;
    if (use_texture) {
        float repeat = texture_repeat + fractional_repeat / 100.0;
        color = texture(textureID, DataIn.texcoord * repeat);
    }
    if (!gl_FrontFacing && distinct_back_color)
        color = backside_color;
    return selection_color(color);
}

void main() {
    if (DataIn.removed > 0.0)
        discard;
    vec3 coord = shadow_coord.xyz / shadow_coord.w;
    float bias = shadow_bias(); // derivatives: outside the branch
    float visibility = in_map(coord) ? soft_visibility(coord, bias) : 1.0;
    FragColor = shadowed_color(surface_color(), visibility, two_sides_lighting);
}
