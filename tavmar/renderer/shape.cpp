// Vertex data of simple shapes.

#include <tavmar/renderer/shape.h>

#include <cmath>

#include <tavmar/util/logging.h>

namespace tq {

namespace shape {

namespace {

constexpr double two_pi = 6.28318530717958647692;
constexpr double pi = 3.14159265358979323846;

// Adds one line segment as two points with matching colours, which keeps both vectors the same
// length.
void append_stub(std::vector<Vec3f> &points, std::vector<Vec3f> &colors, const Vec3f &corner, const Vec3f &offset,
                 const Vec3f &color) {
    points.push_back(corner);
    points.push_back(corner + offset);
    colors.push_back(color);
    colors.push_back(color);
}

// A unit vector perpendicular to axis: the component of smallest magnitude zeroed, the other two swapped and
// one negated; ties go to the earlier case.
Vec3f perpendicular(const Vec3f &v) {
    // Dropping the smallest component keeps the remaining pair well away from zero for a unit
    // input. For (0, 0, 1), x and y tie, the first case wins and the result is (0, -1, 0).
    const float ax = std::abs(v.x), ay = std::abs(v.y), az = std::abs(v.z);
    Vec3f p;
    if (ax <= ay && ax <= az)
        p = Vec3f(0.0f, -v.z, v.y);
    else if (ay <= ax && ay <= az)
        p = Vec3f(-v.z, 0.0f, v.x);
    else
        p = Vec3f(-v.y, v.x, 0.0f);
    return p.normalize();
}

// theta turns around the z axis and phi is the latitude, from -pi/2 at the bottom pole to pi/2 at
// the top. The point is relative to the origin; callers add the centre.
Vec3f sphere_point(double radius, double theta, double phi) {
    return Vec3f(static_cast<float>(radius * std::cos(phi) * std::cos(theta)),
                 static_cast<float>(radius * std::cos(phi) * std::sin(theta)),
                 static_cast<float>(radius * std::sin(phi)));
}

} // namespace

// Builds a unit cube around the origin as line segments, replacing whatever the vectors held. Full
// edges give 24 points; corner stubs give 24 segments, so 48 points. Red runs along x, green along
// y and blue along z.
void create_box(std::vector<Vec3f> &points, std::vector<Vec3f> &colors, bool corners_only) {
    points.clear();
    colors.clear();
    const Vec3f c[8] = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f},
                        {-0.5f, -0.5f, 0.5f},  {0.5f, -0.5f, 0.5f},  {0.5f, 0.5f, 0.5f},  {-0.5f, 0.5f, 0.5f}};
    const Vec3f red(1.0f, 0.0f, 0.0f), green(0.0f, 1.0f, 0.0f), blue(0.0f, 0.0f, 1.0f);
    if (!corners_only) {
        static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                         {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
        for (int e = 0; e < 12; ++e) {
            // The first eight edges alternate between x and y around the two z faces, and the last
            // four join those faces. Reordering the edge table would break this colouring.
            const Vec3f &color = e >= 8 ? blue : (e % 2 == 0 ? red : green);
            points.push_back(c[edges[e][0]]);
            points.push_back(c[edges[e][1]]);
            colors.push_back(color);
            colors.push_back(color);
        }
        return;
    }
    // Each stub covers 0.2 of an edge of length 1 from either end, leaving a gap of 0.6 in the
    // middle.
    const Vec3f dx(0.2f, 0.0f, 0.0f), dy(0.0f, 0.2f, 0.0f), dz(0.0f, 0.0f, 0.2f);
    for (int face = 0; face < 2; ++face) {
        // Corners 0 to 3 lie on the lower z face and 4 to 7 on the upper one in the same order, so
        // the same inward offsets serve both.
        const Vec3f *f = c + 4 * face;
        append_stub(points, colors, f[0], dx, red);
        append_stub(points, colors, f[1], -dx, red);
        append_stub(points, colors, f[1], dy, green);
        append_stub(points, colors, f[2], -dy, green);
        append_stub(points, colors, f[2], -dx, red);
        append_stub(points, colors, f[3], dx, red);
        append_stub(points, colors, f[3], -dy, green);
        append_stub(points, colors, f[0], dy, green);
    }
    for (int i = 0; i < 4; ++i)
        append_stub(points, colors, c[i], dz, blue);
    for (int i = 4; i < 8; ++i)
        append_stub(points, colors, c[i], -dz, blue);
}

namespace {

// The twelve reference points of the camera glyph.
void camera_points(float width, float fov, float hw_ratio, Vec3f p[12]) {
    const float hw = width / 2.0f;
    const float hh = hw * hw_ratio;
    // The apex is at the origin and the view runs along negative z. fov is the full vertical angle
    // in radians: width 2, ratio 0.5 and fov pi/2 give hw 1, hh 0.5 and d -0.5.
    const float d = static_cast<float>(-(hh / std::tan(static_cast<double>(fov) / 2.0)));
    p[0] = Vec3f(0.0f, 0.0f, 0.0f);
    p[1] = Vec3f(-hw, -hh, d);
    p[2] = Vec3f(hw, -hh, d);
    p[3] = Vec3f(hw, hh, d);
    p[4] = Vec3f(-hw, hh, d);
    // Points 5 to 8 form a small bar on the top edge and 9 to 11 a triangle above it, together an
    // arrow that shows which way is up.
    p[5] = Vec3f(-0.3f * hw, hh, d);
    p[6] = Vec3f(0.3f * hw, hh, d);
    p[7] = Vec3f(0.3f * hw, 1.2f * hh, d);
    p[8] = Vec3f(-0.3f * hw, 1.2f * hh, d);
    p[9] = Vec3f(0.0f, 2.0f * hh, d);
    p[10] = Vec3f(-0.5f * hw, 1.2f * hh, d);
    p[11] = Vec3f(0.5f * hw, 1.2f * hh, d);
}

} // namespace

// Line version: appends 15 segments as 30 points without clearing the vector first. The first
// eight are the base rectangle and the edges to the apex, the rest the arrow's outline.
void create_camera(std::vector<Vec3f> &points, float width, float fov, float hw_ratio) {
    Vec3f p[12];
    camera_points(width, fov, hw_ratio, p);
    static const int segments[15][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {0, 1},  {0, 2},   {0, 3}, {0, 4},
                                        {5, 6}, {6, 7}, {7, 8}, {8, 5}, {9, 10}, {10, 11}, {11, 9}};
    for (const auto &s : segments) {
        points.push_back(p[s[0]]);
        points.push_back(p[s[1]]);
    }
}

void create_camera(std::vector<Vec3f> &points, std::vector<unsigned int> &indices, float width, float fov,
                   float hw_ratio) {
    Vec3f p[12];
    camera_points(width, fov, hw_ratio, p);
    points.insert(points.end(), p, p + 12);
    // Four sides of the pyramid, two triangles for the bar and one for the arrow head; the base
    // stays open. The indices count from 0, so points should be empty on entry.
    static const unsigned int triangles[21] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 5, 6, 7, 5, 7, 8, 9, 10, 11};
    indices.insert(indices.end(), triangles, triangles + 21);
}

// Appends unindexed triangles, slice by slice and from the bottom pole to the top. A slice has two
// caps of 3 points and stacks - 2 quads of 6, so 8 slices and 4 stacks give 8 x 18 = 144 points.
void create_checker_sphere(const Vec3f &center, double radius, int slices, int stacks, int checker_size,
                           const Vec3f &color1, const Vec3f &color2, std::vector<Vec3f> &points,
                           std::vector<Vec3f> &normals, std::vector<Vec3f> &colors) {
    if (slices <= 0 || stacks <= 0)
        return;
    // With a single stack, both pole cases below would apply to the same cell and leave two
    // corners, too few for a triangle. checker_size is a divisor and so cannot be 0.
    if (stacks < 2 || checker_size < 1) {
        LOG_FIRST_N(3, WARNING,
                    "create_checker_sphere: " << stacks << " stacks and checker size " << checker_size
                                              << " refused (at least 2 and 1). ");
        return;
    }
    for (int v = 0; v < slices; ++v) {
        const double theta0 = v * two_pi / slices;
        const double theta1 = (v + 1) * two_pi / slices;
        for (int k = 0; k < stacks; ++k) {
            const double phi0 = k * pi / stacks - pi / 2.0;
            const double phi1 = (k + 1) * pi / stacks - pi / 2.0;
            Vec3f corners[4];
            int n = 0;
            corners[n++] = sphere_point(radius, theta0, phi0);
            // At the bottom pole both lower corners coincide, and at the top pole both upper ones
            // do. Skipping the duplicate leaves a triangle instead of a quad with a collapsed
            // side.
            if (k != 0)
                corners[n++] = sphere_point(radius, theta1, phi0);
            corners[n++] = sphere_point(radius, theta1, phi1);
            if (k != stacks - 1)
                corners[n++] = sphere_point(radius, theta0, phi1);
            // The parity of the two block numbers picks the colour. With checker size 2, stack 2
            // and slice 1 give 1 ^ 0 = 1, so color1; stack 2 and slice 2 give 1 ^ 1 = 0, so
            // color2.
            const Vec3f &color = (((k / checker_size) ^ (v / checker_size)) % 2 != 0) ? color1 : color2;
            static const int quad[6] = {0, 1, 2, 0, 2, 3};
            static const int cap[3] = {0, 1, 2};
            const int *order = n == 4 ? quad : cap;
            const int count = n == 4 ? 6 : 3;
            for (int i = 0; i < count; ++i) {
                const Vec3f &p = corners[order[i]];
                points.push_back(center + p);
                // p is still relative to the origin here, so its direction is the outward normal
                // wherever the centre lies.
                normals.push_back(normalize(p));
                colors.push_back(color);
            }
        }
    }
}

void create_sphere(const Vec3f &center, double radius, int slices, int stacks, const Vec3f &color,
                   std::vector<Vec3f> &points, std::vector<Vec3f> &normals, std::vector<Vec3f> &colors) {
    // Equal colours make the checker pattern vanish. The limits on slices and stacks apply here
    // too.
    create_checker_sphere(center, radius, slices, stacks, 1, color, color, points, normals, colors);
}

void create_circle(int slices, std::vector<Vec3f> &points, std::vector<unsigned int> &indices) {
    // Cleared before the check, so a refused slice count yields empty vectors rather than old
    // data.
    points.clear();
    indices.clear();
    if (slices <= 0)
        return;
    const float step = static_cast<float>(two_pi / slices);
    for (int i = 0; i < slices; ++i) {
        const float angle = static_cast<float>(i) * step;
        points.emplace_back(std::cos(angle), std::sin(angle), 0.0f);
        indices.push_back(static_cast<unsigned int>(i));
        // The modulo joins the last point back to the first: 3 slices give the line indices 0 1, 1
        // 2, 2 0.
        indices.push_back(static_cast<unsigned int>((i + 1) % slices));
    }
}

// Appends the side of a cone with its base centred at s and its apex at t, one triangle per slice
// and no base disc. s and t must differ, since the axis is the direction between them.
void create_cone(double radius, int slices, const Vec3f &s, const Vec3f &t, const Vec3f &color,
                 std::vector<Vec3f> &points, std::vector<Vec3f> &normals, std::vector<Vec3f> &colors) {
    if (slices <= 0)
        return;
    const Vec3f axis = normalize(t - s);
    const Vec3f q = s + perpendicular(axis) * static_cast<float>(radius);
    const double step = two_pi / slices;
    for (int i = 0; i < slices; ++i) {
        const Vec3f a = s + Mat3f::rotation(axis, static_cast<float>(i * step)) * (q - s);
        const Vec3f b = s + Mat3f::rotation(axis, static_cast<float>((i + 1) * step)) * (q - s);
        const Vec3f ua = normalize(a - t);
        const Vec3f ub = normalize(b - t);
        points.push_back(a);
        points.push_back(b);
        points.push_back(t);
        // Drops a perpendicular from s onto the side line through t; the foot minus s is the
        // outward normal. With s at the origin, t = (0, 0, 1) and a = (1, 0, 0), the foot is (0.5,
        // 0, 0.5) and the normal about (0.71, 0, 0.71).
        normals.push_back(normalize(t + ua * dot(s - t, ua) - s));
        normals.push_back(normalize(t + ub * dot(s - t, ub) - s));
        // The apex has no single normal, so each triangle uses its own face normal there.
        normals.push_back(normalize(cross(a - t, b - t)));
        colors.insert(colors.end(), 3, color);
    }
}

// Appends an open tube from s to t, two triangles and so 6 points per slice. As in create_cone(),
// s and t must differ.
void create_cylinder(double radius, int slices, const Vec3f &s, const Vec3f &t, const Vec3f &color,
                     std::vector<Vec3f> &points, std::vector<Vec3f> &normals, std::vector<Vec3f> &colors) {
    if (slices <= 0)
        return;
    const Vec3f axis = normalize(t - s);
    const Vec3f q = s + perpendicular(axis) * static_cast<float>(radius);
    const Vec3f e = t - s;
    const double step = two_pi / slices;
    for (int i = 0; i < slices; ++i) {
        const Vec3f b0 = s + Mat3f::rotation(axis, static_cast<float>(i * step)) * (q - s);
        const Vec3f b1 = s + Mat3f::rotation(axis, static_cast<float>((i + 1) * step)) * (q - s);
        const Vec3f t0 = b0 + e;
        const Vec3f t1 = b1 + e;
        // Normals point straight away from the axis, so neighbouring slices agree along their
        // shared edge and the side shades smoothly.
        const Vec3f nb0 = normalize(b0 - s), nb1 = normalize(b1 - s);
        const Vec3f nt0 = normalize(t0 - t), nt1 = normalize(t1 - t);
        points.push_back(b0);
        points.push_back(b1);
        points.push_back(t0);
        points.push_back(b1);
        points.push_back(t1);
        points.push_back(t0);
        normals.push_back(nb0);
        normals.push_back(nb1);
        normals.push_back(nt0);
        normals.push_back(nb1);
        normals.push_back(nt1);
        normals.push_back(nt0);
        colors.insert(colors.end(), 6, color);
    }
}

// The step counts are numbers of lines, not cells, and the grid is centred on the origin at z =
// depth. Five x steps at scale 0.5 give hx = 1 and lines at -1, -0.5, 0, 0.5 and 1. Points are
// appended in pairs, one pair per line.
void create_grid(int x_steps, int y_steps, std::vector<Vec3f> &points, float depth, float scale) {
    const float hx = static_cast<float>(x_steps - 1) * scale / 2.0f;
    const float hy = static_cast<float>(y_steps - 1) * scale / 2.0f;
    float y = -hy;
    for (int i = 0; i < y_steps; ++i, y += scale) {
        points.emplace_back(-hx, y, depth);
        points.emplace_back(hx, y, depth);
    }
    float x = -hx;
    for (int i = 0; i < x_steps; ++i, x += scale) {
        points.emplace_back(x, -hy, depth);
        points.emplace_back(x, hy, depth);
    }
}

// Appends a torus around the y axis as plain triangles. Each minor slice is first built as a strip
// running once around the ring, then unrolled, for 6 x major_slices x minor_slices points.
void create_torus(double major_radius, double minor_radius, int major_slices, int minor_slices,
                  std::vector<Vec3f> &points, std::vector<Vec3f> &normals) {
    if (minor_slices <= 0)
        return;
    if (major_slices < 1) {
        LOG_FIRST_N(3, WARNING, "create_torus: " << major_slices << " major slices refused (at least 1). ");
        return;
    }
    const auto point_at = [&](int j, int i, Vec3f &p, Vec3f &n) {
        // The modulo makes the closing column and row repeat the first ones exactly, without
        // rounding gaps at the seam.
        const double theta = (j % major_slices) * two_pi / major_slices;
        const double phi = ((i % minor_slices) + 0.5) * two_pi / minor_slices;
        const double ring = major_radius + minor_radius * std::cos(phi);
        p = Vec3f(static_cast<float>(ring * std::cos(theta)), static_cast<float>(minor_radius * std::sin(phi)),
                  static_cast<float>(ring * std::sin(theta)));
        // The centre of the tube at this angle; the normal points from there to the surface.
        const Vec3f c(static_cast<float>(major_radius * std::cos(theta)), 0.0f,
                      static_cast<float>(major_radius * std::sin(theta)));
        n = normalize(p - c);
    };
    std::vector<Vec3f> strip_points, strip_normals;
    for (int i = 0; i < minor_slices; ++i) {
        strip_points.clear();
        strip_normals.clear();
        // One column more than major_slices closes the ring. With 3 major slices the strip has 8
        // points and yields 6 triangles.
        for (int j = 0; j <= major_slices; ++j) {
            Vec3f p, n;
            point_at(j, i + 1, p, n);
            strip_points.push_back(p);
            strip_normals.push_back(n);
            point_at(j, i, p, n);
            strip_points.push_back(p);
            strip_normals.push_back(n);
        }
        const auto emit = [&](std::size_t k) {
            points.push_back(strip_points[k]);
            normals.push_back(strip_normals[k]);
        };
        // The first three points are one triangle, and each later point forms another with the two
        // before it. Odd and even points take those two in opposite order to keep the winding the
        // same: point 3 gives 3 2 1, point 4 gives 4 2 3.
        for (std::size_t n = 0; n < strip_points.size(); ++n) {
            if (n < 3) {
                emit(n);
            } else if (n % 2 == 1) {
                emit(n);
                emit(n - 1);
                emit(n - 2);
            } else {
                emit(n);
                emit(n - 2);
                emit(n - 1);
            }
        }
    }
}

} // namespace shape

} // namespace tq
