#version 430
// Pressure projection on a collocated grid. Stage 0 writes the central-difference divergence of the
// velocity; stage 1 is one Jacobi iteration of the Poisson equation whose Laplacian is the divergence of
// the central-difference gradient (neighbours two cells away), so that stage 2, which subtracts that
// gradient, removes the divergence stage 0 measured. Solid cells and the grid bottom are walls (zero
// normal pressure gradient, air at rest); the sides and the top are open (pressure 0, flow continues).
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

uniform float cellSize;
uniform int stage;
uniform sampler3D solid;
layout(rgba32f, binding = 0) uniform image3D velocity;
layout(r32f, binding = 1) uniform image3D divergence;
layout(r32f, binding = 2) readonly uniform image3D pressureIn;
layout(r32f, binding = 3) writeonly uniform image3D pressureOut;

ivec3 size;
const ivec3 kAxes[3] = ivec3[3](ivec3(1, 0, 0), ivec3(0, 1, 0), ivec3(0, 0, 1));

// 0 fluid, 1 wall (solid or below the bottom), 2 open (outside through a side or the top).
int kind(ivec3 c) {
    if (c.z < 0)
        return 1;
    if (any(lessThan(c, ivec3(0))) || any(greaterThanEqual(c, size)))
        return 2;
    return texelFetch(solid, c, 0).r > 0.5 ? 1 : 0;
}

vec3 velocityAt(ivec3 c, vec3 own) {
    int k = kind(c);
    if (k == 1)
        return vec3(0.0);
    return k == 2 ? own : imageLoad(velocity, c).xyz;
}

float pressureAt(ivec3 c, float own) {
    int k = kind(c);
    if (k == 1)
        return own;
    return k == 2 ? 0.0 : imageLoad(pressureIn, c).r;
}

// The pressure two cells away as seen through the cell between, chosen so that one Jacobi iteration solves
// exactly what stage 2 followed by stage 0 would measure: behind a wall the near cell keeps its own pressure;
// through an open side the flow continues with the cell's own corrected velocity.
float farPressure(ivec3 c, ivec3 step, float own) {
    ivec3 near = c + step;
    int nearKind = kind(near);
    if (nearKind == 1)
        return own;
    if (nearKind == 2)
        return own - pressureAt(c - step, own);
    float nearPressure = imageLoad(pressureIn, near).r;
    int farKind = kind(c + 2 * step);
    if (farKind == 1)
        return nearPressure;
    return farKind == 2 ? 0.0 : imageLoad(pressureIn, c + 2 * step).r;
}

void main() {
    size = imageSize(velocity);
    ivec3 c = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(c, size)))
        return;
    bool isSolid = texelFetch(solid, c, 0).r > 0.5;
    if (stage == 0) {
        float d = 0.0;
        if (!isSolid) {
            vec3 own = imageLoad(velocity, c).xyz;
            for (int a = 0; a < 3; ++a)
                d += velocityAt(c + kAxes[a], own)[a] - velocityAt(c - kAxes[a], own)[a];
            d /= 2.0 * cellSize;
        }
        imageStore(divergence, c, vec4(d));
    } else if (stage == 1) {
        float own = imageLoad(pressureIn, c).r;
        float p = 0.0;
        if (!isSolid) {
            float sum = 0.0;
            for (int a = 0; a < 3; ++a)
                sum += farPressure(c, kAxes[a], own) + farPressure(c, -kAxes[a], own);
            p = (sum - 4.0 * cellSize * cellSize * imageLoad(divergence, c).r) / 6.0;
        }
        imageStore(pressureOut, c, vec4(p));
    } else {
        if (isSolid)
            return;
        float own = imageLoad(pressureIn, c).r;
        vec3 gradient;
        for (int a = 0; a < 3; ++a)
            gradient[a] = (pressureAt(c + kAxes[a], own) - pressureAt(c - kAxes[a], own)) / (2.0 * cellSize);
        vec4 u = imageLoad(velocity, c);
        imageStore(velocity, c, vec4(u.xyz - gradient, u.w));
    }
}
