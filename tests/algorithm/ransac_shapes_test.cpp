// Cone, cylinder, sphere and torus: construction from exact samples, least-squares refits against an
// independent fit, parametrisations, and guards against non-finite values.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include <tavmar/algorithm/shape_detection/cone_shape.h>
#include <tavmar/algorithm/shape_detection/cylinder_shape.h>
#include <tavmar/algorithm/shape_detection/random.h>
#include <tavmar/algorithm/shape_detection/solvers.h>
#include <tavmar/algorithm/shape_detection/sphere_shape.h>
#include <tavmar/algorithm/shape_detection/torus_shape.h>

namespace {

using namespace shape_detection;

constexpr float kPi = 3.14159265f;

// Takes its argument by value, so the caller's vector keeps its length and expressions can be
// passed directly.
Vec3f Unit(Vec3f v) {
    NormalizePositive(v);
    return v;
}

// The tolerance bounds the length of the difference vector, not each coordinate on its own. Both
// vectors are printed on failure because the length alone would not show which way they differ.
void ExpectNear(const Vec3f &a, const Vec3f &b, float tolerance, const char *what) {
    EXPECT_NEAR(Length(a - b), 0.0f, tolerance)
        << what << ": (" << a[0] << " " << a[1] << " " << a[2] << ") vs (" << b[0] << " " << b[1] << " " << b[2] << ")";
}

// Sample lists of n oriented points of a surface given by a point-and-normal generator.
using Generator = std::function<void(float s, float t, Vec3f *p, Vec3f *n)>;
// The list holds all positions first and then all normals: two pairs give p0, p1, n0, n1. The
// hand-written initialiser lists in the tests follow the same order, and mixing points with
// normals would feed the shapes wrong samples.
MiscLib::Vector<Vec3f> Samples(const Generator &g, const std::vector<std::pair<float, float>> &at) {
    MiscLib::Vector<Vec3f> out(2 * at.size());
    for (std::size_t i = 0; i < at.size(); ++i)
        g(at[i].first, at[i].second, &out[i], &out[at.size() + i]);
    return out;
}

// The axis is normalised in the initialiser list, before the constructor body passes it to
// MakeFrame to fill x and y.
struct Frame {
    Vec3f a, x, y;
    explicit Frame(Vec3f axis) : a(Unit(axis)) { MakeFrame(a, &x, &y); }
};

// s is the polar angle from +z and t the longitude, so s = 0 gives the normal (0, 0, 1) for any t.
// The lambda captures by value, which lets the generator outlive this call's arguments.
Generator SphereSurface(Vec3f c, float r) {
    return [=](float s, float t, Vec3f *p, Vec3f *n) {
        *n = Vec3f(std::sin(s) * std::cos(t), std::sin(s) * std::sin(t), std::cos(s));
        *p = c + r * *n;
    };
}

// s is the angle about the axis and t the signed height above base along it. The axis may have any
// non-zero length because Frame normalises it, so t stays a true distance.
Generator CylinderSurface(Vec3f base, Vec3f axis, float r) {
    const Frame f(axis);
    return [=](float s, float t, Vec3f *p, Vec3f *n) {
        *n = std::cos(s) * f.x + std::sin(s) * f.y;
        *p = base + t * f.a + r * *n;
    };
}

// s: angle about the axis, t: distance from the apex along the surface.
Generator ConeSurface(Vec3f apex, Vec3f axis, float alpha) {
    const Frame f(axis);
    // A point at slant distance t lies t cos(alpha) along the axis and t sin(alpha) away from it.
    // The normal is perpendicular to that line: sin(alpha) cos(alpha) - cos(alpha) sin(alpha) = 0.
    // At t = 0 the point is the apex for any s, while the normal still depends on s.
    return [=](float s, float t, Vec3f *p, Vec3f *n) {
        const Vec3f radial = std::cos(s) * f.x + std::sin(s) * f.y;
        *p = apex + t * std::cos(alpha) * f.a + t * std::sin(alpha) * radial;
        *n = std::cos(alpha) * radial - std::sin(alpha) * f.a;
    };
}

// s: major angle, t: minor angle.
Generator TorusSurface(Vec3f c, Vec3f axis, float major, float minor) {
    const Frame f(axis);
    // The point sits minor away from a circle of radius major, in the direction of the normal. At
    // t = 0 it is on the outer rim, major + minor from the axis.
    return [=](float s, float t, Vec3f *p, Vec3f *n) {
        const Vec3f radial = std::cos(s) * f.x + std::sin(s) * f.y;
        *n = std::cos(t) * radial + std::sin(t) * f.a;
        *p = c + major * radial + minor * *n;
    };
}

// Exact points are fed to the constructions and the results compared with the parameters that
// generated them. Where a shape has both a minimal and a many-sample form, the two must agree with
// the same truth.
TEST(RansacShapes, ExactSamplesRecoverParameters) {
    const Vec3f c(1, -2, 3);
    {
        const auto g = SphereSurface(c, 2.5f);
        Sphere two, many;
        const auto s = Samples(g, {{0.3f, 0.1f}, {1.9f, 2.2f}, {2.5f, 4.0f}});
        Vec3f p1, p2, n1, n2;
        // The two-sample form takes points and normals as separate arguments, so the first two
        // pairs of s are generated again outside the list.
        g(0.3f, 0.1f, &p1, &n1);
        g(1.9f, 2.2f, &p2, &n2);
        ASSERT_TRUE(two.InitFromTwoSamples(p1, p2, n1, n2));
        ASSERT_TRUE(many.InitFromManySamples(s));
        for (const Sphere *sphere : {&two, &many}) {
            ExpectNear(sphere->Center(), c, 1e-4f, "sphere centre");
            EXPECT_NEAR(sphere->Radius(), 2.5f, 1e-4f);
        }
    }
    {
        const Vec3f axis = Unit(Vec3f(0.2f, 1, 0.4f));
        const auto g = CylinderSurface(c, axis, 0.8f);
        Cylinder two, many;
        ASSERT_TRUE(two.InitFromTwoSamples(Samples(g, {{0.2f, 0.5f}, {1.7f, -1.0f}})));
        ASSERT_TRUE(many.InitFromManySamples(Samples(g, {{0.2f, 0.5f}, {1.7f, -1.0f}, {3.0f, 2.0f}, {4.5f, 0.0f}})));
        for (const Cylinder *cyl : {&two, &many}) {
            // A cylinder looks the same with its axis reversed, so the sign of the direction is
            // left free.
            EXPECT_NEAR(std::abs(Dot(cyl->AxisDirection(), axis)), 1.0f, 1e-5f);
            EXPECT_NEAR(cyl->Radius(), 0.8f, 1e-4f);
            EXPECT_NEAR(cyl->Distance(c), 0.8f, 1e-4f); // c lies on the axis
            // The stored axis position must be the point of the axis nearest the origin, which
            // makes it perpendicular to the direction. Without this rule any point along the axis
            // would describe the same cylinder.
            EXPECT_NEAR(Dot(cyl->AxisPosition(), cyl->AxisDirection()), 0.0f, 1e-5f);
        }
    }
    {
        const Vec3f axis = Unit(Vec3f(0.1f, -0.3f, 1));
        const float alpha = 0.5f;
        const auto g = ConeSurface(c, axis, alpha);
        Cone three, many;
        ASSERT_TRUE(three.InitFromSampleList(Samples(g, {{0.1f, 1.0f}, {2.0f, 2.0f}, {4.0f, 1.5f}})));
        // The axis from the directions' second moments is exact for samples spread evenly about it.
        std::vector<std::pair<float, float>> around;
        // Eight angles 45 degrees apart, with slant distances cycling through 1, 1.25 and 1.5 so
        // that the points do not all lie on one circle.
        for (int i = 0; i < 8; ++i)
            around.emplace_back(0.3f + static_cast<float>(i) * 2 * kPi / 8, 1.0f + 0.25f * static_cast<float>(i % 3));
        ASSERT_TRUE(many.InitFromManySamples(Samples(g, around)));
        for (const Cone *cone : {&three, &many}) {
            ExpectNear(cone->Apex(), c, 1e-3f, "cone apex");
            // Compared with its sign, unlike the cylinder's axis: a cone's direction points from
            // the apex into the cone, and a flipped one would describe the opposite half.
            ExpectNear(cone->AxisDirection(), axis, 1e-4f, "cone axis");
            EXPECT_NEAR(cone->HalfAngle(), alpha, 1e-4f);
        }
    }
    {
        const Vec3f axis = Unit(Vec3f(0.3f, 0.2f, 1));
        const auto g = TorusSurface(c, axis, 3.0f, 0.7f);
        Torus torus;
        ASSERT_TRUE(
            torus.InitFromSamples(Samples(g, {{0.1f, 0.3f}, {1.5f, 2.0f}, {3.0f, -1.0f}, {4.2f, 0.8f}, {5.5f, 2.8f}})));
        // The torus is symmetric about its equatorial plane, so either direction of the axis is
        // right.
        EXPECT_NEAR(std::abs(Dot(torus.AxisDirection(), axis)), 1.0f, 1e-3f);
        ExpectNear(torus.Center(), c, 1e-2f, "torus centre");
        EXPECT_NEAR(torus.MajorRadius(), 3.0f, 1e-2f);
        EXPECT_NEAR(torus.MinorRadius(), 0.7f, 1e-2f);
        EXPECT_FALSE(torus.IsSpindle());
    }
}

TEST(RansacShapes, RefusedSamples) {
    // Parallel normals give no cylinder axis and no sphere centre; a cone of 86 degrees is refused.
    Cylinder cylinder;
    // Two positions followed by two equal normals; their cross product is zero and leaves no axis
    // direction.
    EXPECT_FALSE(cylinder.InitFromTwoSamples({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}}));
    Sphere sphere;
    EXPECT_FALSE(sphere.InitFromTwoSamples(Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 0, 1), Vec3f(0, 0, 1)));
    EXPECT_FALSE(sphere.InitFromManySamples({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}}));
    // Normal lines meeting at the origin at distances 1 and 1.25: the two-sample form refuses, the other not.
    EXPECT_FALSE(sphere.InitFromTwoSamples(Vec3f(1, 0, 0), Vec3f(0, 1.25f, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0)));
    ASSERT_TRUE(sphere.InitFromManySamples({{1, 0, 0}, {0, 1.25f, 0}, {1, 0, 0}, {0, 1, 0}}));
    // The radius is the mean distance from the centre: (1 + 1.25) / 2 = 1.125.
    EXPECT_NEAR(sphere.Radius(), 1.125f, 1e-6f);
    Cone cone;
    const auto wide = ConeSurface(Vec3f(0, 0, 0), Vec3f(0, 0, 1), 86.0f * kPi / 180.0f);
    EXPECT_FALSE(cone.InitFromSampleList(Samples(wide, {{0.1f, 1.0f}, {2.0f, 2.0f}, {4.0f, 1.5f}})));
    // Three points with normals need six vectors, so a list of five is too short to be a sample.
    EXPECT_FALSE(cone.InitFromSampleList(MiscLib::Vector<Vec3f>(5)));
    // Normals without z component: the tangent planes have no common apex.
    EXPECT_FALSE(cone.InitFromSampleList({{1, 0, 0}, {0, 1, 0}, {-1, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}));
    Torus torus;
    // Six vectors make only three oriented points, fewer than the four that the agreement test
    // below uses as the torus's sample size.
    EXPECT_FALSE(torus.InitFromSamples(MiscLib::Vector<Vec3f>(6)));
}

// Independent least squares in double precision: Levenberg-Marquardt with central-difference derivatives on
// the geometric residuals of the test's own parametrisation.
std::vector<double> IndependentFit(const std::vector<Vec3f> &points, std::vector<double> x,
                                   const std::function<double(const std::vector<double> &, const Vec3f &)> &residual) {
    const std::size_t k = x.size();
    // Sum of squared residuals, the quantity that decides whether a step is accepted.
    const auto cost = [&](const std::vector<double> &y) {
        double sum = 0;
        for (const Vec3f &p : points)
            sum += residual(y, p) * residual(y, p);
        return sum;
    };
    double lambda = 1e-3, current = cost(x);
    // Rejected steps count towards the 200 rounds too. Running out of rounds is not reported; the
    // caller gets the best parameters reached.
    for (int iteration = 0; iteration < 200; ++iteration) {
        // Accumulates the normal equations point by point, so the full Jacobian is not stored: jtj
        // is J^T J by rows and jtr is J^T r.
        std::vector<double> jtj(k * k, 0.0), jtr(k, 0.0);
        for (const Vec3f &p : points) {
            const double r = residual(x, p);
            std::vector<double> row(k);
            for (std::size_t j = 0; j < k; ++j) {
                // Fresh copies for each parameter, so that only the j-th one is shifted while its
                // derivative is taken.
                std::vector<double> up = x, down = x;
                up[j] += 1e-6;
                down[j] -= 1e-6;
                // The two evaluations lie 1e-6 either side of x, hence the division by 2e-6.
                row[j] = (residual(up, p) - residual(down, p)) / 2e-6;
            }
            for (std::size_t a = 0; a < k; ++a) {
                jtr[a] += row[a] * r;
                for (std::size_t b = 0; b < k; ++b)
                    jtj[a * k + b] += row[a] * row[b];
            }
        }
        // Column-major with one extra column for the right-hand side: entry (a, b) is at a + k *
        // b.
        std::vector<double> system((k + 1) * k);
        for (std::size_t a = 0; a < k; ++a) {
            // The damping adds lambda * (1 + diagonal), not just lambda * diagonal. The one keeps
            // the system solvable when a parameter has no effect on the residuals, such as the
            // length of an axis vector that AxisDistance normalises away.
            for (std::size_t b = 0; b < k; ++b)
                system[a + k * b] = jtj[a * k + b] + (a == b ? lambda * (1.0 + jtj[a * k + a]) : 0.0);
            // The negated gradient makes the solved step point downhill.
            system[a + k * k] = -jtr[a];
        }
        // plain Gaussian elimination with partial pivoting
        std::vector<double> m(system);
        std::vector<double> step(k);
        std::vector<std::vector<double>> rows(k, std::vector<double>(k + 1));
        // Unpacked into separate row vectors so that a pivot exchange is a single swap.
        for (std::size_t a = 0; a < k; ++a)
            for (std::size_t b = 0; b <= k; ++b)
                rows[a][b] = m[a + k * b];
        for (std::size_t c = 0; c < k; ++c) {
            std::size_t pivot = c;
            // Taking the largest remaining entry of the column as pivot avoids dividing by a zero
            // or tiny one and keeps rounding errors small.
            for (std::size_t r = c + 1; r < k; ++r)
                if (std::abs(rows[r][c]) > std::abs(rows[pivot][c]))
                    pivot = r;
            std::swap(rows[c], rows[pivot]);
            for (std::size_t r = c + 1; r < k; ++r) {
                const double f = rows[r][c] / rows[c][c];
                for (std::size_t b = c; b <= k; ++b)
                    rows[r][b] -= f * rows[c][b];
            }
        }
        // Back substitution from the last unknown to the first. The test-and-decrement form runs c
        // from k - 1 down to 0 without the unsigned counter wrapping inside the loop.
        for (std::size_t c = k; c-- > 0;) {
            double s = rows[c][k];
            for (std::size_t b = c + 1; b < k; ++b)
                s -= rows[c][b] * step[b];
            step[c] = s / rows[c][c];
        }
        std::vector<double> trial(x);
        for (std::size_t j = 0; j < k; ++j)
            trial[j] += step[j];
        const double trialCost = cost(trial);
        // A cost that is NaN compares false here, so such a step is rejected like one that makes
        // the fit worse.
        if (trialCost < current) {
            x = trial;
            lambda /= 10;
            // Tested before current is overwritten, since it needs the old cost. x already holds
            // the accepted step, so leaving the loop loses nothing.
            if (current - trialCost < 1e-14 * (1 + current))
                break;
            current = trialCost;
        } else {
            // x stays where it was; the next round solves the same equations with ten times the
            // damping and so tries a shorter step.
            lambda *= 10;
        }
    }
    return x;
}

// Reads an axis direction from x[axist..] and a point on the axis from x[point..]. Returns the
// distance of p from that line and stores the signed height of p along it in h. The direction may
// have any non-zero length, which lets the fit vary its three components freely.
double AxisDistance(const std::vector<double> &x, std::size_t axis, std::size_t point, const Vec3f &p, double *h) {
    double a[3] = {x[axis], x[axis + 1], x[axis + 2]};
    const double len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    double q[3];
    for (int i = 0; i < 3; ++i) {
        a[i] /= len;
        q[i] = p[static_cast<std::size_t>(i)] - x[point + static_cast<std::size_t>(i)];
    }
    *h = q[0] * a[0] + q[1] * a[1] + q[2] * a[2];
    // By Pythagoras the squared distance is |q|^2 - h^2. For a point on the axis rounding can make
    // this slightly negative, and the clamp keeps the square root from returning NaN.
    return std::sqrt(std::max(0.0, q[0] * q[0] + q[1] * q[1] + q[2] * q[2] - *h * *h));
}

// Noisy points of a surface.
std::vector<Vec3f> NoisyPoints(const Generator &g, std::size_t n, float sRange, float t0, float t1, float noise,
                               std::uint32_t seed) {
    // The generator is local and seeded by the caller, so a test sees the same points on each run.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> us(0.0f, sRange), ut(t0, t1);
    std::normal_distribution<float> gauss(0.0f, noise);
    std::vector<Vec3f> out;
    for (std::size_t i = 0; i < n; ++i) {
        Vec3f p, nrm;
        g(us(rng), ut(rng), &p, &nrm);
        // The noise moves the point along the surface normal, so for small noise it is the point's
        // distance from the surface, the quantity the fits minimise.
        out.push_back(p + gauss(rng) * nrm);
    }
    return out;
}

// Sets positions only and leaves the normals at Point's default, so it suits refits from
// positions. Indices are appended as 0, 1, 2 and so on; they match the cloud only if the vector
// arrives empty.
PointCloud CloudOf(const std::vector<Vec3f> &positions, MiscLib::Vector<std::size_t> *indices) {
    PointCloud cloud;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        Point p;
        p.position = positions[i];
        cloud.push_back(p);
        indices->push_back(i);
    }
    return cloud;
}

// Both fits start from a disturbed guess and are compared mainly with each other: noise moves the
// least-squares optimum slightly off the generating parameters, so agreement with the optimum can
// be checked more tightly.
TEST(RansacShapes, RefitsAgreeWithAnIndependentLeastSquaresFit) {
    const Vec3f c(0.5f, 1.0f, -0.5f);
    {
        const auto pts = NoisyPoints(SphereSurface(c, 2.0f), 2000, kPi, 0.0f, 2 * kPi, 0.02f, 1);
        MiscLib::Vector<std::size_t> idx;
        const PointCloud cloud = CloudOf(pts, &idx);
        SpherePrimitiveShape shape(Sphere(c + Vec3f(0.1f, -0.1f, 0.05f), 2.1f));
        ASSERT_TRUE(shape.Refit(cloud, 0, 0, idx.begin(), idx.end()));
        // The start values are the same guess written out: (0.5 + 0.1, 1 - 0.1, -0.5 + 0.05) and
        // radius 2.1.
        const auto x = IndependentFit(pts, {0.6, 0.9, -0.45, 2.1}, [](const std::vector<double> &y, const Vec3f &p) {
            return std::sqrt((p[0] - y[0]) * (p[0] - y[0]) + (p[1] - y[1]) * (p[1] - y[1]) +
                             (p[2] - y[2]) * (p[2] - y[2])) -
                   y[3];
        });
        ExpectNear(shape.Internal().Center(), Vec3f(float(x[0]), float(x[1]), float(x[2])), 2e-3f, "sphere refit");
        EXPECT_NEAR(shape.Internal().Radius(), x[3], 2e-3);
    }
    // Near the origin and tens of metres away, as scan coordinates relative to their first point are.
    for (const Vec3f &cc : {c, Vec3f(40, -30, 10)}) {
        const Vec3f axis = Unit(Vec3f(0.3f, 0.1f, 1));
        const auto pts = NoisyPoints(CylinderSurface(cc, axis, 0.6f), 2000, 2 * kPi, 0.0f, 4.0f, 0.01f, 2);
        MiscLib::Vector<std::size_t> idx;
        const PointCloud cloud = CloudOf(pts, &idx);
        Cylinder guess;
        // n0 and Cross(axis, n0) are unit vectors perpendicular to the axis and to each other,
        // giving two normals a quarter turn apart.
        const Vec3f n0 = Unit(Cross(axis, Vec3f(1, 0, 0)));
        // Both points lie 0.65 from the true axis, so the guess has the right axis but a radius
        // 0.05 too large.
        ASSERT_TRUE(guess.InitFromTwoSamples({cc + 0.65f * n0, cc + 0.65f * Cross(axis, n0), n0, Cross(axis, n0)}));
        CylinderPrimitiveShape shape(guess);
        ASSERT_TRUE(shape.Refit(cloud, 0, 0, idx.begin(), idx.end()));
        const Vec3f gp = guess.AxisPosition(), ga = guess.AxisDirection();
        // Seven numbers describe a cylinder that has five degrees of freedom: the point can slide
        // along the axis and the direction can change length. The damping in IndependentFit
        // absorbs both.
        const auto x = IndependentFit(pts, {gp[0], gp[1], gp[2], ga[0], ga[1], ga[2], 0.65},
                                      [](const std::vector<double> &y, const Vec3f &p) {
                                          double h;
                                          return AxisDistance(y, 3, 0, p, &h) - y[6];
                                      });
        const Cylinder &fitted = shape.Internal();
        EXPECT_NEAR(fitted.Radius(), x[6], 2e-3) << "centre " << cc[0];
        EXPECT_NEAR(fitted.Radius(), 0.6f, 5e-3) << "centre " << cc[0];
        double h;
        // Distances at sample points are compared instead of axis parameters, because two equal
        // cylinders may store different axis points or opposite directions.
        for (const Vec3f &p : {pts[10], pts[500], pts[1500]}) {
            std::vector<double> y = x;
            EXPECT_NEAR(fitted.SignedDistance(p), AxisDistance(y, 3, 0, p, &h) - y[6], 2e-3);
        }
    }
    {
        const Vec3f axis = Unit(Vec3f(0, 0.2f, 1));
        const auto pts = NoisyPoints(ConeSurface(c, axis, 0.4f), 2000, 2 * kPi, 1.0f, 4.0f, 0.01f, 3);
        MiscLib::Vector<std::size_t> idx;
        const PointCloud cloud = CloudOf(pts, &idx);
        Cone guess;
        // Exact samples of a cone with its apex shifted by 0.05 and a half angle of 0.43 instead
        // of 0.4 give the disturbed guess.
        ASSERT_TRUE(guess.InitFromSampleList(
            Samples(ConeSurface(c + Vec3f(0.05f, 0, 0), axis, 0.43f), {{0.1f, 1.0f}, {2.0f, 2.0f}, {4.0f, 1.5f}})));
        ConePrimitiveShape shape(guess);
        ASSERT_TRUE(shape.Refit(cloud, 0, 0, idx.begin(), idx.end()));
        const Vec3f ga = guess.Apex(), gd = guess.AxisDirection();
        const auto x = IndependentFit(pts, {ga[0], ga[1], ga[2], gd[0], gd[1], gd[2], guess.HalfAngle()},
                                      [](const std::vector<double> &y, const Vec3f &p) {
                                          double h;
                                          const double rho = AxisDistance(y, 3, 0, p, &h);
                                          // Signed distance from the cone's line in the plane
                                          // through the axis. On the surface rho = t sin(alpha)
                                          // and h = t cos(alpha), so the terms cancel. The
                                          // absolute height treats both sides of the apex alike.
                                          return rho * std::cos(y[6]) - std::abs(h) * std::sin(y[6]);
                                      });
        ExpectNear(shape.Internal().Apex(), Vec3f(float(x[0]), float(x[1]), float(x[2])), 5e-3f, "cone refit");
        EXPECT_NEAR(shape.Internal().HalfAngle(), x[6], 2e-3);
    }
    {
        const Vec3f axis = Unit(Vec3f(0.2f, 0, 1));
        const auto pts = NoisyPoints(TorusSurface(c, axis, 2.0f, 0.5f), 3000, 2 * kPi, 0.0f, 2 * kPi, 0.01f, 4);
        MiscLib::Vector<std::size_t> idx;
        const PointCloud cloud = CloudOf(pts, &idx);
        Torus guess;
        // Set takes the minor radius before the major one, while TorusSurface and the parameter
        // list of the independent fit put the major radius first.
        guess.Set(Unit(Vec3f(0.25f, 0.05f, 1)), c + Vec3f(0.05f, 0.05f, 0), 0.55f, 1.9f);
        TorusPrimitiveShape shape(guess);
        ASSERT_TRUE(shape.Refit(cloud, 0, 0, idx.begin(), idx.end()));
        const Vec3f gc = guess.Center(), ga = guess.AxisDirection();
        const auto x = IndependentFit(pts, {gc[0], gc[1], gc[2], ga[0], ga[1], ga[2], 1.9, 0.55},
                                      [](const std::vector<double> &y, const Vec3f &p) {
                                          double h;
                                          const double rho = AxisDistance(y, 3, 0, p, &h);
                                          // Distance from the circle of radius y[6] about the
                                          // axis, less the minor radius y[7].
                                          return std::sqrt(h * h + (rho - y[6]) * (rho - y[6])) - y[7];
                                      });
        ExpectNear(shape.Internal().Center(), Vec3f(float(x[0]), float(x[1]), float(x[2])), 5e-3f, "torus refit");
        EXPECT_NEAR(shape.Internal().MajorRadius(), x[6], 3e-3);
        EXPECT_NEAR(shape.Internal().MinorRadius(), x[7], 3e-3);
    }
}

TEST(RansacShapes, CylinderAndSphereParameters) {
    CylinderPrimitiveShapeConstructor cylinders;
    MiscLib::RefCountPtr<PrimitiveShape> cylinder =
        MiscLib::Adopt(cylinders.FromSamples({{1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}}));
    ASSERT_TRUE(cylinder);
    Vec2f uv;
    // u is the height along the axis and v the angle about it: (0, 1, 5) is at height 5, a quarter
    // turn from the first sample.
    cylinder->SurfaceParameters(Vec3f(0, 1, 5), &uv);
    EXPECT_NEAR(uv.u, 5.0f, 1e-6f);
    EXPECT_NEAR(uv.v, kPi / 2, 1e-5f);
    EXPECT_NEAR(cylinder->SurfaceDistance(Vec3f(0, 0, 3)), 1.0f, 1e-6f);

    SpherePrimitiveShape sphere(Sphere(Vec3f(0, 0, 0), 1.0f));
    // u is the polar angle from +z and v the longitude from +x, so (-1, 0, 0) has u = pi/2 and v =
    // pi.
    const struct {
        Vec3f p;
        float u, v;
    } cases[] = {{{0, 0, 1}, 0, 0}, {{1, 0, 0}, kPi / 2, 0}, {{0, 1, 0}, kPi / 2, kPi / 2}, {{-1, 0, 0}, kPi / 2, kPi}};
    for (const auto &c : cases) {
        sphere.SurfaceParameters(c.p, &uv);
        EXPECT_NEAR(uv.u, c.u, 1e-5f);
        EXPECT_NEAR(uv.v, c.v, 1e-5f);
    }
    Vec3f p, n;
    ASSERT_TRUE(sphere.PointAtParameters(kPi / 2, kPi / 2, &p, &n));
    ExpectNear(p, Vec3f(0, 1, 0), 1e-5f, "sphere point");
    // The poles have no longitude but a point.
    ASSERT_TRUE(sphere.PointAtParameters(0.0f, 0.3f, &p, &n));
    ExpectNear(p, Vec3f(0, 0, 1), 1e-5f, "sphere pole");

    std::ostringstream raw;
    sphere.WriteTo(&raw, true);
    // Pins the size and first byte of the raw form, so a change to the stored layout shows up
    // here.
    EXPECT_EQ(raw.str().size(), 33u);
    EXPECT_EQ(raw.str()[0], 1);
}

TEST(RansacShapes, ConeAndTorusParametrisationsRoundTrip) {
    for (const float alpha : {0.4f, 1.1f}) { // narrow and wide
        Cone cone;
        const auto g = ConeSurface(Vec3f(1, 2, 3), Unit(Vec3f(0.3f, -0.2f, 1)), alpha);
        ASSERT_TRUE(cone.InitFromSampleList(Samples(g, {{0.1f, 1.0f}, {2.0f, 2.0f}, {4.0f, 1.5f}})));
        ConePrimitiveShape shape(cone);
        for (const auto &at : std::vector<std::pair<float, float>>{{0.5f, 1.0f}, {2.5f, 3.0f}, {5.9f, 0.7f}}) {
            Vec3f p, n, q, m;
            g(at.first, at.second, &p, &n);
            Vec2f uv;
            // The parameters are not compared with the generator's angle and distance, since the
            // shape may measure its angle from another zero direction. Only the mapping there and
            // back has to agree.
            shape.SurfaceParameters(p, &uv);
            ASSERT_TRUE(shape.PointAtParameters(uv.u, uv.v, &q, &m));
            ExpectNear(q, p, 1e-4f, "cone round trip");
            // A dot product near +1 also fixes the side of the normal; a flipped one would give
            // -1.
            EXPECT_NEAR(Dot(m, n), 1.0f, 1e-4f);
        }
        // The apex has parameters and maps back without NaN.
        Vec3f q, m;
        ASSERT_TRUE(shape.PointAtParameters(0.0f, 0.0f, &q, &m));
        ExpectNear(q, cone.Apex(), 1e-5f, "cone apex point");
    }
    Torus torus;
    torus.Set(Unit(Vec3f(0.2f, 0.1f, 1)), Vec3f(1, 1, 1), 0.5f, 2.0f);
    TorusPrimitiveShape shape(torus);
    const auto g = TorusSurface(Vec3f(1, 1, 1), torus.AxisDirection(), 2.0f, 0.5f);
    for (const auto &at : std::vector<std::pair<float, float>>{{0.5f, 1.0f}, {2.5f, -2.0f}, {-2.0f, 0.3f}}) {
        Vec3f p, n, q, m;
        g(at.first, at.second, &p, &n);
        Vec2f uv;
        shape.SurfaceParameters(p, &uv);
        ASSERT_TRUE(shape.PointAtParameters(uv.u, uv.v, &q, &m));
        ExpectNear(q, p, 1e-4f, "torus round trip");
    }
    std::string name;
    Torus named;
    named.Set(Vec3f(0, 0, 1), Vec3f(), 0.5f, 2.0f);
    TorusPrimitiveShape(named).KindName(&name);
    EXPECT_EQ(name, "Torus (minor=0.5 major=2)");
    // Spindle data: equal radii are no spindle; minor > major is.
    named.Set(Vec3f(0, 0, 1), Vec3f(), 1.0f, 1.0f);
    EXPECT_FALSE(named.IsSpindle());
    // The arguments are minor 1 and major 0.7, so the tube reaches across the axis.
    named.Set(Vec3f(0, 0, 1), Vec3f(), 1.0f, 0.7f);
    EXPECT_TRUE(named.IsSpindle());
    EXPECT_TRUE(std::isfinite(named.SpindleAngle()));
}

TEST(RansacShapes, DegenerateInputStaysFinite) {
    // Six zeros leave no direction to normalise, and the last value, 3.5, is larger than pi.
    ConeParameters x{{0, 0, 0, 0, 0, 0, 3.5f}};
    NormalizeConeParameters(&x);
    for (const float v : x.v)
        EXPECT_TRUE(std::isfinite(v));
    CylinderParameters y{{1, 2, 3, 0, 0, 0, 1}};
    NormalizeCylinderParameters(&y);
    for (const float v : y.v)
        EXPECT_TRUE(std::isfinite(v));
    // A fit whose every step is rejected ends without the damping overflowing.
    struct Stubborn {
        // The residuals are smallest at x = 0, where the fit starts, so a move in either direction
        // raises the cost and is refused. The return value is the sum of the squared residuals.
        float Residuals(const float *x, std::size_t count, float *r) const {
            for (std::size_t i = 0; i < count; ++i)
                r[i] = 1.0f + std::abs(x[0]);
            return static_cast<float>(count) * (1.0f + std::abs(x[0])) * (1.0f + std::abs(x[0]));
        }
        void Jacobian(const float *, std::size_t count, float *j) const {
            for (std::size_t i = 0; i < count; ++i)
                j[i] = -1.0f; // points the wrong way
        }
        void Normalize(float *) const {}
    } stubborn;
    float parameter = 0.0f;
    EXPECT_FALSE(StagedLevenbergMarquardt<1>(100, &parameter, stubborn));
    EXPECT_TRUE(std::isfinite(parameter));
    // Points on the axis of a cylinder or cone and at the centre of a sphere give finite fits.
    std::vector<Vec3f> pts = NoisyPoints(CylinderSurface(Vec3f(), Vec3f(0, 0, 1), 1.0f), 200, 2 * kPi, 0, 2, 0.01f, 5);
    // This point lies on the axis, where the direction away from the axis is undefined and a plain
    // division by the distance would give NaN.
    pts.push_back(Vec3f(0, 0, 1));
    MiscLib::Vector<std::size_t> idx;
    const PointCloud cloud = CloudOf(pts, &idx);
    Cylinder cylinder;
    ASSERT_TRUE(cylinder.InitFromTwoSamples({{1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}}));
    // The result of the refit is not checked; only a finite radius is required.
    cylinder.RefitToIndexedPoints(cloud, idx.begin(), idx.end());
    EXPECT_TRUE(std::isfinite(cylinder.Radius()));
}

} // namespace

namespace {

// Points of the shape's own surface pass every agreement test; lists no longer than a sample fail all.
TEST(RansacShapes, RandomAgreementTests) {
    // The agreement tests draw random samples, so a fixed seed keeps the failure counts
    // repeatable.
    SeedRandom(1);
    const Vec3f c(1, 2, 3);
    // Unlike CloudOf this also fills in the normals. The first parameter runs evenly from 0.3 to
    // just under 6.3, and the second cycles through seven values from 0.2 to 2.0.
    const auto cloudOf = [](const Generator &g, std::size_t n, MiscLib::Vector<std::size_t> *idx) {
        PointCloud cloud;
        for (std::size_t i = 0; i < n; ++i) {
            Point p;
            g(0.3f + 6.0f * static_cast<float>(i) / static_cast<float>(n), 0.2f + static_cast<float>(i % 7) * 0.3f,
              &p.position, &p.normal);
            cloud.push_back(p);
            idx->push_back(i);
        }
        return cloud;
    };
    struct Case {
        const char *name;
        Generator surface;
        // The vector copies each Case out of the initialiser list, so the shape is held by a
        // pointer that can be copied and shared.
        MiscLib::RefCountPtr<PrimitiveShape> shape;
        std::size_t minimal;
        unsigned allowed; // failures allowed on exact points
    };
    Sphere sphere(c, 2.0f);
    Cylinder cylinder;
    ASSERT_TRUE(cylinder.InitFromTwoSamples({{1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}}));
    Torus torus;
    torus.Set(Vec3f(0, 0, 1), c, 0.5f, 2.0f);
    const std::vector<Case> cases = {
        {"sphere", SphereSurface(c, 2.0f), MiscLib::Adopt<PrimitiveShape>(new SpherePrimitiveShape(sphere)), 2, 0},
        {"cylinder", CylinderSurface(Vec3f(0, 0, 0), Vec3f(0, 0, 1), 1.0f),
         MiscLib::Adopt<PrimitiveShape>(new CylinderPrimitiveShape(cylinder)), 2, 0},
        {"torus", TorusSurface(c, Vec3f(0, 0, 1), 2.0f, 0.5f),
         MiscLib::Adopt<PrimitiveShape>(new TorusPrimitiveShape(torus)), 4,
         // four samples can leave the two roots of the axis equation equally good
         5},
    };
    for (const Case &k : cases) {
        MiscLib::Vector<std::size_t> idx;
        const PointCloud cloud = cloudOf(k.surface, 300, &idx);
        // The return value is the number of failed tests out of ten, so low is good here.
        EXPECT_LE(k.shape->RandomAgreementTests(10, 0.01f, 0.9f, cloud, idx), k.allowed) << k.name;
        // Only the index list is cut; the cloud keeps its 300 points. With no index left beyond
        // the sample itself, all ten tests must fail.
        idx.resize(k.minimal);
        EXPECT_EQ(k.shape->RandomAgreementTests(10, 0.01f, 0.9f, cloud, idx), 10u) << k.name;
    }
}

} // namespace
