// The surface seen at a pixel of the geometry buffer. Drawn pixels have a camera-space position with z < 0.
// A pixel without a normal (points drawn without normals) takes the plane through the nearest differing
// neighbours of the buffer; a point's square holds one position, so its pixels are moved onto that plane
// along their own view rays.
uniform sampler2D gPosition;
uniform sampler2D gNormal;
uniform mat4 PROJ;

// Pixels searched in each direction for a neighbour, across holes between points.
const int surface_reach = 8;

// The first drawn pixel from `pixel` along `step` whose position is not `centre`.
bool surface_neighbour(ivec2 pixel, ivec2 step, vec3 centre, out vec3 found) {
    ivec2 size = textureSize(gPosition, 0);
    for (int k = 1; k <= surface_reach; ++k) {
        ivec2 q = pixel + step * k;
        if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, size)))
            return false;
        vec3 p = texelFetch(gPosition, q, 0).xyz;
        if (p.z < 0.0 && p != centre) {
            found = p;
            return true;
        }
    }
    return false;
}

// The direction along the surface towards `axis`: to the neighbour on the side whose depth is nearer the
// centre's, so that a depth step on one side is not taken for the surface.
bool surface_tangent(ivec2 pixel, ivec2 axis, vec3 centre, out vec3 tangent) {
    vec3 a;
    vec3 b;
    bool has_a = surface_neighbour(pixel, axis, centre, a);
    bool has_b = surface_neighbour(pixel, -axis, centre, b);
    if (has_a && (!has_b || abs(a.z - centre.z) <= abs(b.z - centre.z))) {
        tangent = a - centre;
        return true;
    }
    tangent = centre - b;
    return has_b;
}

vec3 towards_viewer(vec3 position) {
    return PROJ[3][3] == 1.0 ? vec3(0.0, 0.0, 1.0) : -position;
}

// The unit normal from two tangents turned towards the viewer, or zero when they are (nearly) parallel.
vec3 surface_cross(vec3 u, vec3 v, vec3 viewer) {
    vec3 n = cross(u, v);
    float scale = length(u) * length(v);
    if (!(length(n) > 0.02 * scale))
        return vec3(0.0);
    n = normalize(n);
    return dot(n, viewer) < 0.0 ? -n : n;
}

// The unit normal at a drawn pixel, facing the viewer.
vec3 surface_normal(ivec2 pixel, vec3 centre) {
    vec3 viewer = towards_viewer(centre);
    vec3 n = texelFetch(gNormal, pixel, 0).xyz;
    if (dot(n, n) > 1e-12)
        return normalize(n);
    vec3 sum = vec3(0.0);
    vec3 u;
    vec3 v;
    if (surface_tangent(pixel, ivec2(1, 0), centre, u) && surface_tangent(pixel, ivec2(0, 1), centre, v))
        sum += surface_cross(u, v, viewer);
    if (surface_tangent(pixel, ivec2(1, 1), centre, u) && surface_tangent(pixel, ivec2(-1, 1), centre, v))
        sum += surface_cross(u, v, viewer);
    // A lone point faces the viewer.
    return dot(sum, sum) > 1e-12 ? normalize(sum) : normalize(viewer);
}

// Where the view ray through the pixel's centre meets the plane through `centre` with normal `n`; `centre`
// itself where the ray grazes the plane.
vec3 surface_point(ivec2 pixel, vec3 centre, vec3 n) {
    vec2 ndc = (vec2(pixel) + 0.5) / vec2(textureSize(gPosition, 0)) * 2.0 - 1.0;
    mat4 unproject = inverse(PROJ);
    vec4 near = unproject * vec4(ndc, -1.0, 1.0);
    vec4 far = unproject * vec4(ndc, 0.0, 1.0);
    vec3 origin = near.xyz / near.w;
    vec3 direction = normalize(far.xyz / far.w - origin);
    float along = dot(n, direction);
    if (abs(along) < 0.1)
        return centre;
    return origin + direction * (dot(centre - origin, n) / along);
}
