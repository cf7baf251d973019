#version 430
// Pressure projection on a collocated grid. Stage 0 writes the central-difference divergence of the
// velocity and notes in the velocity's fourth channel what lies one and two cells away in each direction;
// stage 1 is one Jacobi iteration of the Poisson equation whose Laplacian is the divergence of the
// central-difference gradient (neighbours two cells away), so that stage 2, which subtracts that gradient,
// removes the divergence stage 0 measured. Solid cells and the grid bottom are walls (zero normal pressure
// gradient, air at rest); the sides and the top are open (pressure 0, the flow continues).
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

uniform float cellSize;
uniform int stage;
uniform sampler3D solid;
layout(rgba32f, binding = 0) uniform image3D velocity;
layout(r32f, binding = 1) uniform image3D divergence;
layout(r32f, binding = 2) readonly uniform image3D pressureIn;
layout(r32f, binding = 3) writeonly uniform image3D pressureOut;

const int FLUID = 0;
const int WALL = 1;
const int OPEN = 2;
// Directions +x, -x, +y, -y, +z, -z; two bits for the cell one step away, two for the cell two steps away.
const ivec3 kSteps[6] = ivec3[6](ivec3(1, 0, 0), ivec3(-1, 0, 0), ivec3(0, 1, 0), ivec3(0, -1, 0), ivec3(0, 0, 1),
                                 ivec3(0, 0, -1));
const float kSolidFlag = 16777215.0; // all bits: a solid cell

ivec3 size;

int kind(ivec3 c) {
    if (c.z < 0)
        return WALL;
    if (any(lessThan(c, ivec3(0))) || any(greaterThanEqual(c, size)))
        return OPEN;
    return texelFetch(solid, c, 0).r > 0.5 ? WALL : FLUID;
}

int nearKind(uint flags, int d) {
    return int((flags >> (4 * d)) & 3u);
}

int farKind(uint flags, int d) {
    return int((flags >> (4 * d + 2)) & 3u);
}

float pressureOf(ivec3 c, int k, float own) {
    if (k == WALL)
        return own;
    return k == OPEN ? 0.0 : imageLoad(pressureIn, c).r;
}

void main() {
    size = imageSize(velocity);
    ivec3 c = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(c, size)))
        return;
    if (stage == 0) {
        vec4 own = imageLoad(velocity, c);
        if (texelFetch(solid, c, 0).r > 0.5) {
            imageStore(velocity, c, vec4(own.xyz, kSolidFlag));
            imageStore(divergence, c, vec4(0.0));
            return;
        }
        uint flags = 0u;
        float d = 0.0;
        for (int i = 0; i < 6; ++i) {
            int nearK = kind(c + kSteps[i]);
            int farK = kind(c + 2 * kSteps[i]);
            flags |= uint(nearK | (farK << 2)) << (4 * i);
            // The neighbour's velocity: at rest behind a wall, the cell's own through an open side.
            vec3 u = nearK == WALL ? vec3(0.0) : (nearK == OPEN ? own.xyz : imageLoad(velocity, c + kSteps[i]).xyz);
            int axis = i / 2;
            d += (i % 2 == 0 ? 1.0 : -1.0) * u[axis];
        }
        imageStore(velocity, c, vec4(own.xyz, float(flags)));
        imageStore(divergence, c, vec4(d / (2.0 * cellSize)));
        return;
    }
    vec4 u = imageLoad(velocity, c);
    if (u.w == kSolidFlag) {
        if (stage == 1)
            imageStore(pressureOut, c, vec4(0.0));
        return;
    }
    uint flags = uint(u.w);
    float own = imageLoad(pressureIn, c).r;
    if (stage == 1) {
        // The pressure two cells away as seen through the cell between, so that the iteration solves exactly
        // what stage 2 followed by stage 0 would measure: behind a near wall the cell's own pressure, behind a
        // far wall the near cell's; through an open side the flow continues with the cell's own corrected
        // velocity.
        float sum = 0.0;
        for (int i = 0; i < 6; ++i) {
            int nearK = nearKind(flags, i);
            if (nearK == WALL) {
                sum += own;
            } else if (nearK == OPEN) {
                int back = i ^ 1;
                sum += own - pressureOf(c + kSteps[back], nearKind(flags, back), own);
            } else {
                int farK = farKind(flags, i);
                sum += farK == WALL ? imageLoad(pressureIn, c + kSteps[i]).r : pressureOf(c + 2 * kSteps[i], farK, own);
            }
        }
        imageStore(pressureOut, c, vec4((sum - 4.0 * cellSize * cellSize * imageLoad(divergence, c).r) / 6.0));
        return;
    }
    vec3 gradient;
    for (int axis = 0; axis < 3; ++axis) {
        float ahead = pressureOf(c + kSteps[2 * axis], nearKind(flags, 2 * axis), own);
        float behind = pressureOf(c + kSteps[2 * axis + 1], nearKind(flags, 2 * axis + 1), own);
        gradient[axis] = (ahead - behind) / (2.0 * cellSize);
    }
    imageStore(velocity, c, vec4(u.xyz - gradient, 0.0));
}
