// One triangle facing the eye whose inscribed circle is the outline of the sphere of radius sphere_radius
// around the eye-space centre (one primitive a sphere: a square would take two); nothing when the eye is
// inside the sphere. The fragments cast their rays at the sphere and test the clipping plane on the
// surface they find. DataOut's other members are set by the caller.
// ORTHOGRAPHIC: the same triangle made in clip space (w = 1), carrying the corners' offsets from the centre in
// sphere radii, from which the fragments find the surface without casting rays.
#ifdef ORTHOGRAPHIC
void emit_billboard(vec3 c, vec3 world) {
    vec4 center = PROJ * vec4(c, 1.0);
    vec2 radius = vec2(PROJ[0][0], PROJ[1][1]) * sphere_radius;
    const vec2 corners[3] = vec2[](vec2(0.0, 2.0), vec2(-1.7320508, -1.0), vec2(1.7320508, -1.0));
    for (int i = 0; i < 3; ++i) {
        DataOut.world_center = world;
        DataOut.eye_center = c;
        DataOut.q = corners[i];
        gl_Position = vec4(center.xy + corners[i] * radius, center.zw);
        gl_PrimitiveID = gl_PrimitiveIDIn;
        EmitVertex();
    }
    EndPrimitive();
}
#else
void emit_billboard(vec3 c, vec3 world) {
    float r = sphere_radius;
    vec3 u = vec3(1.0, 0.0, 0.0);
    vec3 v = vec3(0.0, 1.0, 0.0);
    float half_size = r;
    if (perspective) {
        float d2 = dot(c, c);
        if (d2 <= r * r)
            return;
        vec3 dir = c / sqrt(d2);
        vec3 up = abs(dir.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
        u = normalize(cross(up, dir));
        v = cross(dir, u);
        half_size = r * sqrt(d2 / (d2 - r * r));
    }
    // An equilateral triangle around the unit circle: its corners lie at distance 2.
    const vec2 corners[3] = vec2[](vec2(0.0, 2.0), vec2(-1.7320508, -1.0), vec2(1.7320508, -1.0));
    for (int i = 0; i < 3; ++i) {
        vec3 p = c + (u * corners[i].x + v * corners[i].y) * half_size;
        DataOut.world_center = world;
        DataOut.eye_center = c;
        DataOut.eye_point = p;
        gl_Position = PROJ * vec4(p, 1.0);
        gl_PrimitiveID = gl_PrimitiveIDIn;
        EmitVertex();
    }
    EndPrimitive();
}
#endif
