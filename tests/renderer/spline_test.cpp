/*
 * Checks a banded linear solver, a cubic spline over scalar samples, its counterpart for 3D
 * points, and a B-spline curve with its arc-length resampling. Expected values come from hand
 * calculation or from two slower oracles defined here: a dense solve for the spline's second
 * derivatives and the recursive basis functions. Where end conditions matter, they are set on the
 * spline before its samples are. Refused input is followed through captured log records together
 * with the validity flag and the value returned afterwards.
 */
#include <cmath>
#include <random>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <tavmar/core/band_matrix.h>
#include <tavmar/core/spline_curve_fitting.h>
#include <tavmar/core/spline_curve_interpolation.h>
#include <tavmar/core/spline_interpolation.h>
#include <tavmar/core/types.h>

#include <tests/common/log_records.h>
#include <tests/renderer/camera_test_support.h>

namespace {

using Spline = tq::SplineInterpolation<float>;
using cam_test::vec_near;

// Each test that uses it starts its own generator from this seed, so its data does not depend on
// which tests ran before.
constexpr unsigned kSeed = 20270127u;

// The cubic spline by its second derivatives M (the textbook formulation), solved densely in double: an
// independent oracle. slopes: clamped ends with these first derivatives; otherwise natural ends.
struct OracleSpline {
    // m[i] is the second derivative at sample i; between samples it varies linearly, which makes
    // each piece a cubic.
    std::vector<double> x, y, m;

    // Expects strictly increasing xs, at least two of them, and as many ys. slopes is either null
    // or points to two values, the start slope and the end slope.
    OracleSpline(const std::vector<double> &xs, const std::vector<double> &ys, const double *slopes) : x(xs), y(ys) {
        const int n = static_cast<int>(x.size());
        Eigen::MatrixXd A = Eigen::MatrixXd::Zero(n, n);
        Eigen::VectorXd r = Eigen::VectorXd::Zero(n);
        const auto h = [&](int i) { return x[i + 1] - x[i]; };
        // Each inner row demands that the slopes of the two pieces meeting at sample i agree. For
        // x = 0, 1, 2 and y = 0, 1, 0 with natural ends the middle row reads 4 * M = 6 * (-1 - 1),
        // so M = -3.
        for (int i = 1; i < n - 1; ++i) {
            A(i, i - 1) = h(i - 1);
            A(i, i) = 2 * (h(i - 1) + h(i));
            A(i, i + 1) = h(i);
            r(i) = 6 * ((y[i + 1] - y[i]) / h(i) - (y[i] - y[i - 1]) / h(i - 1));
        }
        // The inner rows leave two unknowns free. Clamped ends fill the first and last row by
        // setting the end piece's slope equal to the given one.
        if (slopes) {
            A(0, 0) = 2 * h(0);
            A(0, 1) = h(0);
            r(0) = 6 * ((y[1] - y[0]) / h(0) - slopes[0]);
            A(n - 1, n - 2) = h(n - 2);
            A(n - 1, n - 1) = 2 * h(n - 2);
            r(n - 1) = 6 * (slopes[1] - (y[n - 1] - y[n - 2]) / h(n - 2));
        } else {
            // The right side of these two rows is still zero, so both end second derivatives come
            // out as 0.
            A(0, 0) = A(n - 1, n - 1) = 1;
        }
        const Eigen::VectorXd sol = A.fullPivLu().solve(r);
        m.assign(sol.data(), sol.data() + n);
    }

    double operator()(double v) const {
        // Finds the piece by linear search. The bound i + 2 stops at the last piece, so a value
        // beyond either end would continue the cubic of the end piece, and a value exactly on an
        // inner sample uses the piece to its left.
        std::size_t i = 0;
        while (i + 2 < x.size() && v > x[i + 1])
            ++i;
        // a and b are the weights of the two ends and add up to 1. At a sample the cubic terms
        // vanish and y is returned exactly. For samples 0, 1, 0 at v = 0.5: 0.5 + (0.125 - 0.5) *
        // -3 / 6 = 0.6875.
        const double h = x[i + 1] - x[i], a = (x[i + 1] - v) / h, b = (v - x[i]) / h;
        return a * y[i] + b * y[i + 1] + ((a * a * a - a) * m[i] + (b * b * b - b) * m[i + 1]) * h * h / 6;
    }
    // First derivative at sample k.
    double slope_at(std::size_t k) const {
        // The last sample has no piece to its right, so its slope is taken at the right end of the
        // piece before it; the return line picks the matching formula by k == i.
        const std::size_t i = k + 1 < x.size() ? k : k - 1;
        const double h = x[i + 1] - x[i];
        const double d = (y[i + 1] - y[i]) / h;
        return k == i ? d - h * (2 * m[i] + m[i + 1]) / 6 : d + h * (m[i] + 2 * m[i + 1]) / 6;
    }
};

TEST(BandMatrix, SolvesLikeADenseSolver) {
    std::mt19937 rng(kSeed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const int n = 9, upper = 2, lower = 1;
    // The upper bandwidth is passed before the lower one; swapped, the loop below would write
    // outside the band.
    tq::BandMatrix<float> band(n, upper, lower);
    Eigen::MatrixXd dense = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = std::max(0, i - lower); j <= std::min(n - 1, i + upper); ++j) {
            // The diagonal is at least 3, and at most three neighbours in the row have size 1 or
            // less.
            const float v = i == j ? 4.0f + u(rng) : u(rng); // diagonally dominant: no pivoting needed
            // Both matrices receive the same float, so rounding of the input cannot make the two
            // solutions differ.
            band(i, j) = v;
            dense(i, j) = v;
        }
    std::vector<float> b(n);
    Eigen::VectorXd eb(n);
    for (int i = 0; i < n; ++i)
        eb(i) = b[static_cast<std::size_t>(i)] = u(rng);
    const std::vector<float> x = band.lu_solve(b);
    const Eigen::VectorXd ex = dense.fullPivLu().solve(eb);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(x[static_cast<std::size_t>(i)], ex(i), 1e-5) << "seed " << kSeed << " row " << i;
    // Decomposed once, solved again.
    const std::vector<float> again = band.lu_solve(b, true);
    // Exact equality is fair here: with the flag set, the same factors go through the same
    // substitutions.
    EXPECT_EQ(again, x);
}

TEST(SplineInterpolation, NaturalSplineThroughThreeSamples) {
    Spline s;
    s.set_data({0, 1, 2}, {0, 1, 0});
    ASSERT_TRUE(s.is_valid());
    // On [0, 1] the spline is 1.5 x - 0.5 x^3, which gives 0.75 - 0.0625 = 0.6875; the samples are
    // symmetric, so 1.5 gives the same.
    EXPECT_NEAR(s(0.5f), 0.6875f, 1e-6f);
    EXPECT_NEAR(s(1.5f), 0.6875f, 1e-6f);
    EXPECT_FLOAT_EQ(s(1.0f), 1.0f);
    // Second derivative 2b: 0 at the ends, -3 in the middle (b = (0, -1.5, 0)).
    const float h = 1e-2f;
    // The third derivative jumps at the middle sample, so this difference quotient is -3 + h =
    // -2.99 before rounding, which the tolerance of 0.02 has to cover.
    EXPECT_NEAR((s(1.0f + h) - 2 * s(1.0f) + s(1.0f - h)) / (h * h), -3.0f, 2e-2f);
}

TEST(SplineInterpolation, MatchesAnIndependentSolveForBothEndConditions) {
    std::mt19937 rng(kSeed);
    // Steps of at least 0.3 keep x strictly increasing even after the conversion to float.
    std::uniform_real_distribution<double> step(0.3, 2.0), val(-3.0, 3.0);
    std::vector<double> x{0.0}, y{val(rng)};
    for (int i = 1; i < 12; ++i) {
        x.push_back(x.back() + step(rng));
        y.push_back(val(rng));
    }
    const std::vector<float> xf(x.begin(), x.end()), yf(y.begin(), y.end());
    const double slopes[2] = {0.7, -1.3};
    for (const bool clamped : {false, true}) {
        Spline s;
        if (clamped)
            s.set_boundary(Spline::FIRST_DERIV, static_cast<float>(slopes[0]), Spline::FIRST_DERIV,
                           static_cast<float>(slopes[1]));
        // The samples are handed over after the end conditions, since the coefficients are solved
        // for with those conditions.
        s.set_data(xf, yf);
        const OracleSpline oracle(x, y, clamped ? slopes : nullptr);
        for (double v = x.front(); v <= x.back(); v += 0.05)
            EXPECT_NEAR(s(static_cast<float>(v)), oracle(v), 2e-4) << "clamped " << clamped << " at " << v;
        if (clamped) { // the end slopes are the ones asked for
            const float e = 1e-3f;
            // Only the start slope is measured directly, by a one-sided difference; the end slope
            // is covered by the comparison with the oracle above.
            EXPECT_NEAR((s(xf.front() + e) - s(xf.front())) / e, slopes[0], 1e-2);
        }
    }
}

TEST(SplineInterpolation, ExtrapolatesQuadraticallyOrAlongTheEndTangents) {
    const std::vector<double> x{0, 1, 2.5, 3}, y{1, -1, 2, 0};
    const OracleSpline oracle(x, y, nullptr);
    const std::vector<float> xf(x.begin(), x.end()), yf(y.begin(), y.end());
    Spline linear;
    // The last argument asks for straight continuation beyond the samples; both second derivatives
    // of 0 are the natural ends the oracle uses.
    linear.set_boundary(Spline::SECOND_DERIV, 0, Spline::SECOND_DERIV, 0, true);
    linear.set_data(xf, yf);
    // -2 lies 2 to the left of the first sample and 5 lies 2 to the right of the last, so each
    // expected value is the end sample moved by twice the end slope.
    EXPECT_NEAR(linear(-2.0f), y[0] - 2 * oracle.slope_at(0), 1e-4);
    EXPECT_NEAR(linear(5.0f), y[3] + 2 * oracle.slope_at(3), 1e-4);

    // Without the flag the extrapolation keeps the end curvature b: with clamped ends it is not zero.
    const double slopes[2] = {0.0, 0.0};
    // Zero end slopes remove the linear term, leaving y + M / 2 * d^2 outside the samples.
    const OracleSpline clamped_oracle(x, y, slopes);
    Spline clamped;
    clamped.set_boundary(Spline::FIRST_DERIV, 0, Spline::FIRST_DERIV, 0);
    clamped.set_data(xf, yf);
    // The first sample is at x = 0, so the distance d is also the position to evaluate.
    for (const float d : {-1.0f, -2.0f})
        EXPECT_NEAR(clamped(d), y[0] + clamped_oracle.m[0] / 2 * d * d, 1e-4);
    for (const float d : {0.5f, 2.0f})
        EXPECT_NEAR(clamped(3.0f + d), y[3] + clamped_oracle.m[3] / 2 * d * d, 1e-4);
}

TEST(SplineInterpolation, RefusedDataIsNeverEvaluated) {
    tav_test::LogRecords log;
    Spline s;
    // Three samples are the minimum. With nothing accepted before, the spline stays invalid and
    // evaluates to 0.
    s.set_data({0, 1}, {0, 1});
    EXPECT_TRUE(log.contains(el::Level::Error, "Too few data (size of x: 2)"));
    EXPECT_FALSE(s.is_valid());
    EXPECT_EQ(s(0.5f), 0.0f);

    s.set_data({0, 1, 2}, {0, 1});
    EXPECT_TRUE(log.contains(el::Level::Error, "Sizes of x (3) and y (2) do not match"));

    s.set_data({0, 1, 2}, {0, 1, 0});
    ASSERT_TRUE(s.is_valid());
    s.set_data({0, 1}, {5, 5}); // refused: the previous spline stays
    EXPECT_NEAR(s(0.5f), 0.6875f, 1e-6f);

    // Unlike a wrong count or size, a repeated x costs the previous spline: the object turns
    // invalid and returns 0 below, on, between and beyond the samples.
    s.set_data({0, 1, 1}, {0, 1, 2}); // samples copied, no coefficients
    EXPECT_TRUE(log.contains(el::Level::Error, "x has to be monotonously increasing (x[1]=1, x[2]=1). "));
    EXPECT_FALSE(s.is_valid());
    for (const float v : {-1.0f, 0.0f, 0.5f, 1.0f, 3.0f})
        EXPECT_EQ(s(v), 0.0f);
}

TEST(SplineCurveInterpolation, DropsNonIncreasingParametersWithAWarning) {
    tav_test::LogRecords log;
    tq::SplineCurveInterpolation<tq::Vec3f> curve;
    EXPECT_EQ(curve.eval_f(0.5f), tq::Vec3f(0, 0, 0)); // nothing set yet
    // The second pair with parameter 1 is dropped, point (9, 9, 9) included, which leaves
    // parameters 0, 1, 2.
    curve.set_points({0, 1, 1, 2}, {tq::Vec3f(0, 0, 0), tq::Vec3f(1, 1, 0), tq::Vec3f(9, 9, 9), tq::Vec3f(2, 0, 0)});
    EXPECT_TRUE(log.contains(el::Level::Warning,
                             "1 data points discarded because the input has to be monotonously increasing"));
    ASSERT_TRUE(curve.is_valid());
    // eval_f takes a fraction of the parameter range, so 0.25 means parameter 0.5. There x,
    // running 0, 1, 2, is 0.5, and y, running 0, 1, 0, is 0.6875.
    EXPECT_TRUE(vec_near(curve.eval_f(0.25f), tq::Vec3f(0.5f, 0.6875f, 0), 1e-5f)); // the natural spline
    EXPECT_TRUE(vec_near(curve.eval_f(1.0f), tq::Vec3f(2, 0, 0), 1e-6f));

    // Fewer than three pairs left: each coordinate refuses and the curve is not valid.
    curve.set_points({0, 1, 1}, {tq::Vec3f(0, 0, 0), tq::Vec3f(1, 1, 0), tq::Vec3f(2, 0, 0)});
    EXPECT_FALSE(curve.is_valid());
    EXPECT_EQ(curve.eval_f(0.5f), tq::Vec3f(0, 0, 0));
}

// Cox-de Boor basis functions, the oracle of the de Boor evaluation (u in [0, 1)).
double basis(int i, int k, double u, const std::vector<float> &nodes) {
    // k is the order, one more than the degree. The interval is half open, so at u = 1 with end
    // nodes of 1 every function would be 0, which is why the range stops short of 1.
    if (k == 1)
        return nodes[i] <= u && u < nodes[i + 1] ? 1.0 : 0.0;
    double v = 0;
    // Repeated nodes give an interval of zero length; its term counts as 0 instead of dividing by
    // zero. For nodes 0, 0, 0, 1, 1, 1 with i = 1, k = 3 and u = 0.5 both terms give 0.25, and the
    // sum 0.5 equals 2 u (1 - u).
    if (nodes[i + k - 1] > nodes[i])
        v += (u - nodes[i]) / (nodes[i + k - 1] - nodes[i]) * basis(i, k - 1, u, nodes);
    if (nodes[i + k] > nodes[i + 1])
        v += (nodes[i + k] - u) / (nodes[i + k] - nodes[i + 1]) * basis(i + 1, k - 1, u, nodes);
    return v;
}

TEST(SplineCurveFitting, NodesAndDeBoorAgreeWithTheBasisFunctions) {
    using Curve = tq::SplineCurveFitting<tq::Vec3f>;
    Curve bezier(3, Curve::OPEN_UNIFORM);
    const tq::Vec3f p0(0, 0, 0), p1(1, 2, 0), p2(3, 0, 1);
    bezier.set_ctrl_points({p0, p1, p2});
    // Three points of order 3 need 3 + 3 = 6 nodes. Repeating each end 3 times uses them all up,
    // so no inner node remains and the curve is a single Bezier piece through its end points.
    EXPECT_EQ(bezier.get_nodal_vector(), (std::vector<float>{0, 0, 0, 1, 1, 1}));
    for (const float u : {0.0f, 0.3f, 0.5f, 0.9f, 1.0f}) // the quadratic Bezier curve
        EXPECT_TRUE(
            vec_near(bezier.eval_f(u), p0 * ((1 - u) * (1 - u)) + p1 * (2 * u * (1 - u)) + p2 * (u * u), 1e-6f));
    // Parameters outside [0, 1] are clamped to the ends of the curve.
    EXPECT_EQ(bezier.eval_f(-1.0f), p0);
    EXPECT_EQ(bezier.eval_f(2.0f), p2);

    Curve uniform(3, Curve::UNIFORM);
    uniform.set_ctrl_points({p0, p1, p2, tq::Vec3f(4, 1, 1)});
    // Four points of order 3 give 7 evenly spaced nodes. The range 0 to 1 runs from node 2 to node
    // 4, and the nodes outside it still shape the basis functions near the ends.
    EXPECT_EQ(uniform.get_nodal_vector(), (std::vector<float>{-1, -0.5f, 0, 0.5f, 1, 1.5f, 2}));

    std::mt19937 rng(kSeed);
    std::uniform_real_distribution<float> c(-5.0f, 5.0f);
    std::vector<tq::Vec3f> points(7);
    for (auto &p : points)
        p = tq::Vec3f(c(rng), c(rng), c(rng));
    for (const int order : {2, 3, 4}) {
        for (const auto type : {Curve::OPEN_UNIFORM, Curve::UNIFORM}) {
            Curve curve(order, type);
            curve.set_ctrl_points(points);
            const std::vector<float> &nodes = curve.get_nodal_vector();
            // The step is 1/16, exact in float, so u takes 16 values up to 0.9375 and never
            // reaches 1, where the basis functions would all vanish.
            for (float u = 0.0f; u < 0.999f; u += 0.0625f) {
                tq::Vec3f expected;
                for (int i = 0; i < static_cast<int>(points.size()); ++i)
                    expected += points[static_cast<std::size_t>(i)] * static_cast<float>(basis(i, order, u, nodes));
                EXPECT_TRUE(vec_near(curve.eval_f(u), expected, 1e-4f))
                    << "order " << order << " type " << type << " u " << u << " seed " << kSeed;
            }
        }
    }
}

TEST(SplineCurveFitting, EquallySpacedParametersGiveEqualArcSteps) {
    using Curve = tq::SplineCurveFitting<tq::Vec3f>;
    Curve straight(3, Curve::OPEN_UNIFORM);
    // With these evenly spaced points the curve reduces to x = 2u, so arc length is proportional
    // to u and the 11 parameters are multiples of 0.1.
    straight.set_ctrl_points({tq::Vec3f(0, 0, 0), tq::Vec3f(1, 0, 0), tq::Vec3f(2, 0, 0)});
    const std::vector<float> even = straight.get_equally_spaced_parameters(11);
    ASSERT_EQ(even.size(), 11u);
    for (std::size_t i = 0; i < even.size(); ++i)
        EXPECT_NEAR(even[i], static_cast<float>(i) / 10.0f, 1e-5f);
    // One parameter has no interval to divide, so it is the start of the curve; a count of zero
    // gives an empty vector.
    EXPECT_EQ(straight.get_equally_spaced_parameters(1), std::vector<float>{0.0f});
    EXPECT_TRUE(straight.get_equally_spaced_parameters(0).empty());

    // Bunched control points: the curve runs slowly near the first ones; the resampled steps are even.
    Curve curved(3, Curve::OPEN_UNIFORM);
    curved.set_ctrl_points(
        {tq::Vec3f(0, 0, 0), tq::Vec3f(0.1f, 0, 0), tq::Vec3f(0.2f, 0.1f, 0), tq::Vec3f(5, 5, 0), tq::Vec3f(9, 0, 0)});
    const std::size_t steps = 200;
    const std::vector<float> u = curved.get_equally_spaced_parameters(steps);
    float shortest = 1e9f, longest = 0.0f;
    for (std::size_t i = 1; i < steps; ++i) {
        // The chord stands in for the arc between neighbouring parameters; with 199 steps the two
        // are close enough for the 5 percent allowed below.
        const float d = (curved.eval_f(u[i]) - curved.eval_f(u[i - 1])).length();
        shortest = std::min(shortest, d);
        longest = std::max(longest, d);
    }
    EXPECT_LT(longest / shortest, 1.05f);
    // Resampling must keep both ends of the curve: the first parameter is exactly 0, the last may
    // carry rounding error.
    EXPECT_EQ(u.front(), 0.0f);
    EXPECT_NEAR(u.back(), 1.0f, 1e-6f);
}

} // namespace
