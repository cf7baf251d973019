#version 430 core
// Average colour blending, resolve: n fragments of average colour C and average opacity a cover the
// background as n layers of (C, a) would: the background shows through with (1 - a)^n.
in vec2 tcoord;

uniform sampler2D ColorTex0; // sum of colour x opacity, sum of opacity
uniform sampler2D ColorTex1; // number of fragments
uniform vec4 BackgroundColor;

out vec4 FragColor;

void main() {
    vec4 sum = texture(ColorTex0, tcoord);
    float n = texture(ColorTex1, tcoord).r;
    if (n < 0.5 || sum.a <= 0.0) {
        FragColor = vec4(BackgroundColor.rgb, 1.0);
        return;
    }
    vec3 average_color = sum.rgb / sum.a;
    float average_alpha = sum.a / n;
    float through = pow(max(1.0 - average_alpha, 0.0), n);
    FragColor = vec4(average_color * (1.0 - through) + BackgroundColor.rgb * through, 1.0);
}
