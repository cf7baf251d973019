#version 430 core
// Ambient occlusion, surface depth: the camera-space depth of the surface at each pixel (0 where nothing is
// drawn), the squares of points laid onto their surface.
in vec2 tcoord;

#include surface.glsl

out float FragColor;

void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec3 centre = texelFetch(gPosition, pixel, 0).xyz;
    if (centre.z >= 0.0) {
        FragColor = 0.0;
        return;
    }
    FragColor = min(surface_point(pixel, centre, surface_normal(pixel, centre)).z, -1e-30);
}
