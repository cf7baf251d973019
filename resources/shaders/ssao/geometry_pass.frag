#version 430 core
// Ambient occlusion, geometry buffer. Flat shading takes the face normal; a normal is turned towards the
// viewer: towards the camera's position in a perspective projection, along +z in an orthographic one.
// Points and surfaces without normals leave the normal zero: the occlusion pass finds it from their
// neighbours.
in Data {
    vec3 position;
    vec3 normal;
    float removed;
} DataIn;

uniform bool smooth_shading;
uniform mat4 PROJ;

layout(location = 0) out vec3 gPosition;
layout(location = 1) out vec3 gNormal;

void main() {
    if (DataIn.removed > 0.0)
        discard;
    vec3 N = vec3(0.0);
    if (!smooth_shading)
        N = cross(dFdx(DataIn.position), dFdy(DataIn.position));
    if (dot(N, N) < 1e-24)
        N = DataIn.normal;
    if (dot(N, N) >= 1e-24) {
        N = normalize(N);
        vec3 towards_viewer = PROJ[3][3] == 1.0 ? vec3(0.0, 0.0, 1.0) : -DataIn.position;
        if (dot(N, towards_viewer) < 0.0)
            N = -N;
    } else {
        N = vec3(0.0);
    }
    gPosition = DataIn.position;
    gNormal = N;
}
