// The material shared by every program, and Blinn-Phong shading with it.
layout(std140) uniform Material {
    vec4 ambient;
    vec4 specular;
    float shininess;
};

// color: the surface colour; N, L, V: unit normal, direction to the light, direction to the viewer. With
// two_sides the side facing away from the light is lit as the front.
vec3 blinn_phong(vec3 color, vec3 N, vec3 L, vec3 V, bool two_sides) {
    float df = dot(N, L);
    df = two_sides ? abs(df) : max(df, 0.0);
    float sf = 0.0;
    if (df > 0.0) {
        vec3 H = normalize(L + V);
        float nh = dot(N, H);
        nh = two_sides ? abs(nh) : max(nh, 0.0);
        sf = pow(nh, shininess);
    }
    return ambient.rgb + color * df + specular.rgb * sf;
}

// The direction to a light given as a homogeneous position (w = 0: a direction).
vec3 light_direction(vec4 light, vec3 position) {
    return normalize(light.w == 0.0 ? light.xyz : light.xyz / light.w - position);
}
