#version 430 core
// Eye-dome shading of one resolution: the 8 neighbours at distance d (pixels of this pass) that come nearer
// to the viewer than the pixel darken it, by how much nearer in log depth. Output: the shade in r, the pixel's
// depth-buffer value in g (the compose pass writes it back as the scene's depth).
in vec2 tcoord;

uniform sampler2D s2_depth;
uniform float d;
uniform float F_scale;
uniform float SX;
uniform float SY;
uniform vec3 L;
uniform vec4 N[8];
uniform float Znear;
uniform float Zfar;
uniform float SceneSize;

out vec4 FragColor;

// Distance from the eye of a depth-buffer value.
float eye_distance(float depth) {
    float z_ndc = 2.0 * depth - 1.0;
    return 2.0 * Znear * Zfar / (Zfar + Znear - z_ndc * (Zfar - Znear));
}

void main() {
    float depth = texture(s2_depth, tcoord).r;
    bool background = depth >= 1.0;
    float z = eye_distance(depth);
    float obscurance = 0.0;
    for (int k = 0; k < 8; ++k) {
        vec2 offset = d * N[k].xy * vec2(SX, SY);
        float neighbour_depth = texture(s2_depth, tcoord + offset).r;
        if (neighbour_depth >= 1.0)
            continue;
        float zn = eye_distance(neighbour_depth);
        // The background counts as one scene size behind what borders it, so that outlines stay moderate.
        float zp = background ? zn + SceneSize : z;
        float rise = max(0.0, log2(zp) - log2(zn));
        // A neighbour on the light's side weighs more; L = (0, 0, 1) weighs all alike.
        float weight = max(0.0, dot(normalize(vec3(N[k].xy, 1.0)), L)) * 1.41421356;
        obscurance += weight * rise;
    }
    float shade = exp(-F_scale * obscurance / d);
    FragColor = vec4(shade, depth, 0.0, 1.0);
}
