#version 430 core
// Dual depth peeling, back blending: this peel's back colour goes under the back layers so far (blending
// source alpha, one minus source alpha). Empty pixels pass no sample, which the occlusion query counts.
in vec2 tcoord;

uniform sampler2D TempTex;

out vec4 FragColor;

void main() {
    FragColor = texture(TempTex, tcoord);
    if (FragColor.a == 0.0)
        discard;
}
