/*
 * Checks the vector, matrix, quaternion, box, line, plane and polygon types against values worked
 * out by hand and, for random input, against Eigen. Each random test seeds its own generator with
 * kSeed plus an offset and puts the seed in its failure trace, so a failure repeats whatever tests
 * run before it. Matrices go to Eigen through to_eigen(), and quaternions are compared through
 * expect_same_rotation() where either sign is correct. Tests that expect error records hold a
 * LogRecords object from their start.
 */
#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <tavmar/core/types.h>

#include <tests/common/log_records.h>

namespace {

using tq::Mat3f;
using tq::Mat4f;
using tq::Quatf;
using tq::Vec3f;

// The random tests use this value plus 0 to 5. Changing it changes the input of all of them, and
// tolerances that hold now may then be exceeded.
constexpr unsigned kSeed = 20261217u;

// Copies by row and column rather than by memory, so the comparison does not depend on how either
// library stores its entries.
Eigen::Matrix4f to_eigen(const Mat4f &m) {
    Eigen::Matrix4f e;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            e(r, c) = m(r, c);
    return e;
}

Eigen::Matrix3f to_eigen(const Mat3f &m) {
    Eigen::Matrix3f e;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            e(r, c) = m(r, c);
    return e;
}

// The entries lie between -2 and 2 with no check of the determinant, so a caller that inverts the
// matrix must reject nearly singular ones itself.
Mat4f random_mat4(std::mt19937 &rng) {
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    Mat4f m;
    for (int i = 0; i < 16; ++i)
        m[i] = u(rng);
    return m;
}

// Three independent normal values give a direction with no preferred axis, unlike uniform values,
// which favour the corners of a cube. Very short vectors are drawn again, because normalising them
// would magnify rounding or give zero.
Vec3f random_unit(std::mt19937 &rng) {
    std::normal_distribution<float> n(0.0f, 1.0f);
    Vec3f v;
    do {
        v = Vec3f(n(rng), n(rng), n(rng));
    } while (v.length() < 1e-3f);
    return tq::normalize(v);
}

// Same rotation: q equals r or -r.
void expect_same_rotation(const Quatf &q, const Quatf &r, float tol) {
    // A negative dot product means that the two lie on opposite sides. For q = (0, 0, 0, 1) and r
    // = (0, 0, 0, -1) it is -1, so r is negated and the two compare equal.
    const float sign = Quatf::dot(q, r) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(q.x, sign * r.x, tol);
    EXPECT_NEAR(q.y, sign * r.y, tol);
    EXPECT_NEAR(q.z, sign * r.z, tol);
    EXPECT_NEAR(q.w, sign * r.w, tol);
}

TEST(MathVec, LayoutIsContiguousValues) {
    static_assert(sizeof(tq::Vec<3, float>) == 3 * sizeof(float), "no padding");
    static_assert(sizeof(tq::Vec<4, unsigned char>) == 4, "no padding");
    static_assert(sizeof(tq::Mat<3, 4, float>) == 12 * sizeof(float), "no padding");
    static_assert(sizeof(tq::Quat<float>) == 4 * sizeof(float), "no padding");
    // Two corners of three floats leave no room for a validity flag, so an empty box has to be
    // recognised by its corner values.
    static_assert(sizeof(tq::GenericBox<3, float>) == 6 * sizeof(float), "two corners");
    const Vec3f v(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(v.data()[0], v.x);
    EXPECT_EQ(v.data()[2], v.z);
    EXPECT_EQ(Vec3f(), Vec3f(0.0f, 0.0f, 0.0f));
}

// Runs each row through both the free function and the member, which must agree. The member
// changes its object and returns a reference to that same object, which the address comparison
// checks.
TEST(MathVec, NormalizeTable) {
    struct Case {
        Vec3f in, expected;
    };
    const Case cases[] = {
        {Vec3f(0, 0, 0), Vec3f(0, 0, 0)},
        {Vec3f(3, 4, 0), Vec3f(0.6f, 0.8f, 0)},
        {Vec3f(3, 0, 4), Vec3f(0.6f, 0, 0.8f)},
        {Vec3f(1e-39f, 0, 0), Vec3f(0, 0, 0)}, // below the smallest normal float: zero
        {Vec3f(0, -2, 0), Vec3f(0, -1, 0)},
    };
    for (const Case &c : cases) {
        const Vec3f copy = tq::normalize(c.in);
        Vec3f in_place = c.in;
        const Vec3f &returned = in_place.normalize();
        EXPECT_EQ(&returned, &in_place);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(copy[i], c.expected[i], 1e-6f) << c.in;
            EXPECT_NEAR(in_place[i], c.expected[i], 1e-6f) << c.in;
        }
    }
}

TEST(MathVec, AngleTable) {
    struct Case {
        Vec3f a, b;
        double expected;
    };
    // The arccosine is steep near 1: a cosine one float step below it, about 6e-8 less, already
    // gives an angle of 3.5e-4. The parallel and opposite rows therefore need more than a plain
    // float arccosine to stay within 1e-6. A zero vector has no direction, and its angle is
    // defined as 0.
    const Case cases[] = {
        {Vec3f(1, 0, 0), Vec3f(0, 2, 0), M_PI / 2}, {Vec3f(1, 2, 3), Vec3f(1, 2, 3), 0.0},
        {Vec3f(1, 2, 3), Vec3f(-1, -2, -3), M_PI},  {Vec3f(0, 0, 0), Vec3f(1, 0, 0), 0.0},
        {Vec3f(1, 0, 0), Vec3f(1, 1, 0), M_PI / 4},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(tq::geom::angle(c.a, c.b), c.expected, 1e-6) << c.a << " / " << c.b;
}

TEST(MathVec, CrossIsRightHandedAndStreamsWithBlanks) {
    EXPECT_EQ(tq::cross(Vec3f(1, 0, 0), Vec3f(0, 1, 0)), Vec3f(0, 0, 1));
    EXPECT_EQ(tq::cross(Vec3f(0, 1, 0), Vec3f(0, 0, 1)), Vec3f(1, 0, 0));
    std::ostringstream out;
    out << Vec3f(1.5f, -2.0f, 3.0f);
    // The default stream format drops trailing zeros, so -2.0 is written as -2. Blanks between the
    // values let the extraction below read the same form back.
    EXPECT_EQ(out.str(), "1.5 -2 3");
    std::istringstream in("4 5 6");
    Vec3f back;
    in >> back;
    EXPECT_EQ(back, Vec3f(4, 5, 6));
}

TEST(MathMat, StorageIsColumnMajor) {
    tq::Mat<3, 4, float> m;
    m(1, 2) = 7.0f;
    // The index is column times the number of rows, plus row: 2 * 3 + 1 = 7.
    EXPECT_EQ(m[2 * 3 + 1], 7.0f);
    Mat4f t = Mat4f::translation(1, 2, 3);
    // The fourth column starts at 3 * 4 = 12, so the translation occupies entries 12 to 14.
    EXPECT_EQ(t[12], 1.0f);
    EXPECT_EQ(t[13], 2.0f);
    EXPECT_EQ(t[14], 3.0f);
    Mat3f s;
    s.set_col(1, Vec3f(4, 5, 6));
    EXPECT_EQ(s[3], 4.0f);
    EXPECT_EQ(s[5], 6.0f);
    EXPECT_EQ(s.col(1), Vec3f(4, 5, 6));
}

TEST(MathMat, ProductsAgreeWithEigen) {
    std::mt19937 rng(kSeed);
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    for (int trial = 0; trial < 50; ++trial) {
        const Mat4f a = random_mat4(rng), b = random_mat4(rng);
        const Mat4f p = a * b;
        const Eigen::Matrix4f e = to_eigen(a) * to_eigen(b);
        // An entry is the sum of four products of at most 4 each, so it stays within 16, where
        // neighbouring floats are about 1e-6 apart. The tolerance leaves room for several
        // roundings.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(p(r, c), e(r, c), 1e-4f);
        const tq::Vec4f v(1.0f, -2.0f, 0.5f, 3.0f);
        const tq::Vec4f av = a * v;
        const Eigen::Vector4f ev = to_eigen(a) * Eigen::Vector4f(1.0f, -2.0f, 0.5f, 3.0f);
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(av[r], ev(r), 1e-4f);
    }
    // The vectors passed here are destroyed at the end of each declaration, so the matrices have
    // to hold copies of the values.
    const tq::Mat<3, 1, float> col(std::vector<float>{1, 2, 3}.data());
    const tq::Mat<1, 3, float> row(std::vector<float>{4, 5, 6}.data());
    const tq::Mat<3, 3, float> outer = col * row;
    // Row 2 of the column times column 1 of the row is 3 * 5 = 15. With the indices swapped it
    // would be 2 * 6 = 12, so a transposed result fails.
    EXPECT_EQ(outer(2, 1), 15.0f);
    EXPECT_EQ(outer(0, 2), 6.0f);
    // Camera calibration shapes: 3x3 * 3x4 and 3x4 * 4x4.
    tq::Mat<3, 4, float> p34(0.0f);
    p34(0, 3) = 1.0f;
    p34(2, 2) = 2.0f;
    const tq::Mat<3, 4, float> k = Mat3f::scale(2.0f) * p34;
    EXPECT_EQ(k(0, 3), 2.0f);
    EXPECT_EQ(k(2, 2), 4.0f);
    const tq::Mat<3, 4, float> kt = k * Mat4f::translation(1, 0, 0);
    // The new last column is column 0 of k times 1 plus the old last column. Column 0 is zero, so
    // the 2 stays, and row 2 stays 0.
    EXPECT_EQ(kt(0, 3), 2.0f);
    EXPECT_EQ(kt(2, 3), 0.0f);
}

TEST(MathMat, InverseAndDeterminantAgreeWithEigen) {
    std::mt19937 rng(kSeed + 1);
    SCOPED_TRACE("seed " + std::to_string(kSeed + 1));
    int tested = 0;
    // Counts only matrices that pass the determinant check, so there are 200 real comparisons
    // however many draws are skipped. The determinant itself is compared for the skipped ones too.
    while (tested < 200) {
        const Mat4f m = random_mat4(rng);
        const Eigen::Matrix4f e = to_eigen(m);
        EXPECT_NEAR(tq::determinant(m), e.determinant(), 1e-3f * std::max(1.0f, std::abs(e.determinant())));
        if (std::abs(e.determinant()) < 0.1f)
            continue; // badly conditioned: float round-off dominates
        ++tested;
        const Mat4f inv = tq::inverse(m);
        const Eigen::Matrix4f einv = e.inverse();
        const Mat4f id = inv * m;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                // The allowed error is relative for entries above 1 and absolute below, since the
                // entries of an inverse can grow large when the determinant is small.
                EXPECT_NEAR(inv(r, c), einv(r, c), 1e-3f * std::max(1.0f, std::abs(einv(r, c))));
                // Checks the inverse by its definition, without relying on Eigen.
                EXPECT_NEAR(id(r, c), r == c ? 1.0f : 0.0f, 1e-3f);
            }
        const Mat3f m3(m);
        const Eigen::Matrix3f e3 = to_eigen(m3);
        // A well conditioned 4x4 matrix can still give a nearly singular 3x3 one, so this needs
        // its own check. The trial has already been counted, so skipping here only leaves out the
        // 3x3 part.
        if (std::abs(e3.determinant()) < 0.1f)
            continue;
        EXPECT_NEAR(tq::determinant(m3), e3.determinant(), 1e-4f * std::max(1.0f, std::abs(e3.determinant())));
        const Mat3f inv3 = tq::inverse(m3);
        const Eigen::Matrix3f einv3 = e3.inverse();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(inv3(r, c), einv3(r, c), 1e-3f * std::max(1.0f, std::abs(einv3(r, c))));
    }
}

// A rotation with a translation is well conditioned, so the tolerance can be a hundred times
// tighter than for the random matrices above.
TEST(MathMat, RigidTransformInverseGivesIdentity) {
    const Mat4f m = Mat4f::translation(3, -4, 5) * Mat4f::rotation(tq::normalize(Vec3f(1, 2, 3)), 0.7f);
    const Mat4f id = tq::inverse(m) * m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(id(r, c), r == c ? 1.0f : 0.0f, 1e-5f);
}

TEST(MathMat, RotationAgreesWithEigenAngleAxis) {
    std::mt19937 rng(kSeed + 2);
    SCOPED_TRACE("seed " + std::to_string(kSeed + 2));
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
    for (int trial = 0; trial < 50; ++trial) {
        const Vec3f axis = random_unit(rng);
        const float a = angle(rng);
        const Mat3f r = Mat3f::rotation(axis, a);
        const Eigen::Matrix3f e = Eigen::AngleAxisf(a, Eigen::Vector3f(axis.x, axis.y, axis.z)).toRotationMatrix();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(r(i, j), e(i, j), 1e-5f);
        const Mat4f r4 = Mat4f::rotation(axis, a);
        EXPECT_EQ(r4(3, 3), 1.0f);
        EXPECT_EQ(r4(0, 3), 0.0f);
        EXPECT_EQ(r4(3, 0), 0.0f);
    }
    // Fixes the sense of rotation without Eigen: a quarter turn about z takes x to y, where the
    // transposed matrix would give -y.
    const Vec3f y = Mat4f::rotation(Vec3f(0, 0, 1), static_cast<float>(M_PI / 2)) * Vec3f(1, 0, 0);
    EXPECT_NEAR(y.x, 0.0f, 1e-6f);
    EXPECT_NEAR(y.y, 1.0f, 1e-6f);
}

// Only the lower right entry differs from the identity, so w becomes 2 and (2, 4, 6) is halved.
TEST(MathMat, PointProductDividesByW) {
    Mat4f m;
    m(3, 3) = 2.0f;
    const Vec3f p = m * Vec3f(2, 4, 6);
    EXPECT_EQ(p, Vec3f(1, 2, 3));
}

TEST(MathQuat, AxisAngleRotationAgreesWithEigenAndMatrix) {
    std::mt19937 rng(kSeed + 3);
    SCOPED_TRACE("seed " + std::to_string(kSeed + 3));
    // Starts at 0 because angle() reports the smaller turn, between 0 and pi. A negative angle
    // would come back positive with the axis reversed and fail the checks below.
    std::uniform_real_distribution<float> angle(0.0f, 3.14f);
    for (int trial = 0; trial < 100; ++trial) {
        const Vec3f axis = random_unit(rng);
        const float a = angle(rng);
        const Quatf q(axis * 2.5f, a); // the axis is normalised
        const Eigen::Quaternionf e(Eigen::AngleAxisf(a, Eigen::Vector3f(axis.x, axis.y, axis.z)));
        expect_same_rotation(q, Quatf(e.x(), e.y(), e.z(), e.w()), 1e-5f);
        // Looser than the component check, because for small turns w is close to 1 and a rounding
        // error in it becomes a much larger error in the angle.
        EXPECT_NEAR(q.angle(), a, 1e-3f);
        const Vec3f back_axis = q.axis();
        // For a tiny turn the vector part is nearly zero, so dividing it by its length gives an
        // unreliable axis; at 0 there is no axis to recover.
        if (a > 1e-2f) {
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(back_axis[i], axis[i], 1e-3f);
        }

        // A length of 3 instead of 1 also shows that rotating keeps the length. The same turn is
        // then computed in four ways: by the quaternion, by its matrix, by the axis-angle matrix
        // and by Eigen.
        const Vec3f v = random_unit(rng) * 3.0f;
        const Vec3f by_quat = q.rotate(v);
        const Vec3f by_matrix = q.matrix() * v;
        const Vec3f by_axis_matrix = Mat3f::rotation(axis, a) * v;
        const Eigen::Vector3f by_eigen = e * Eigen::Vector3f(v.x, v.y, v.z);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(by_quat[i], by_matrix[i], 1e-5f);
            EXPECT_NEAR(by_quat[i], by_axis_matrix[i], 1e-5f);
            EXPECT_NEAR(by_quat[i], by_eigen(i), 1e-5f);
        }
        // Hamilton product: q * r applies r first.
        const Quatf r(random_unit(rng), angle(rng));
        const Vec3f composed = (q * r).rotate(v);
        const Vec3f sequential = q.rotate(r.rotate(v));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(composed[i], sequential[i], 1e-4f);
    }
}

TEST(MathQuat, MatrixRoundTripCoversAllBranches) {
    std::mt19937 rng(kSeed + 4);
    SCOPED_TRACE("seed " + std::to_string(kSeed + 4));
    std::uniform_real_distribution<float> angle(0.0f, 3.14f);
    // Half turns about each coordinate axis force the three branches with a small trace.
    const Quatf fixed[] = {Quatf(Vec3f(1, 0, 0), 3.14159f), Quatf(Vec3f(0, 1, 0), 3.14159f),
                           Quatf(Vec3f(0, 0, 1), 3.14159f), Quatf(tq::normalize(Vec3f(1, 1, 0)), 3.1415f)};
    // The trace of a rotation matrix is 1 + 2 cos(angle), which is -1 at a half turn, where w is
    // nearly 0. The last entry has an axis halfway between x and y, so its two largest diagonal
    // entries are equal and either branch may be taken.
    for (const Quatf &q : fixed) {
        Quatf back;
        back.set_from_rotation_matrix(Mat3f(q.matrix()));
        expect_same_rotation(back, q, 1e-4f);
    }
    for (int trial = 0; trial < 200; ++trial) {
        const Quatf q(random_unit(rng), angle(rng));
        Quatf back;
        back.set_from_rotation_matrix(Mat3f(q.matrix()));
        expect_same_rotation(back, q, 1e-4f);
        EXPECT_NEAR(back.length(), 1.0f, 1e-6f);
        const Eigen::Quaternionf e(to_eigen(Mat3f(q.matrix())));
        expect_same_rotation(back, Quatf(e.x(), e.y(), e.z(), e.w()), 1e-4f);

        const Mat3f m(q.matrix());
        Quatf from_basis;
        // The factors 2, 3 and 0.5 stretch the basis vectors without turning them, so the result
        // must depend on their directions alone.
        from_basis.set_from_rotated_basis(m.col(0) * 2.0f, m.col(1) * 3.0f, m.col(2) * 0.5f);
        expect_same_rotation(from_basis, q, 1e-4f);
    }
}

TEST(MathQuat, SlerpAgreesWithEigen) {
    std::mt19937 rng(kSeed + 5);
    SCOPED_TRACE("seed " + std::to_string(kSeed + 5));
    std::uniform_real_distribution<float> angle(0.0f, 3.14f), t01(0.0f, 1.0f);
    for (int trial = 0; trial < 100; ++trial) {
        const Quatf a(random_unit(rng), angle(rng)), b(random_unit(rng), angle(rng));
        // The absolute value covers both nearly equal and nearly opposite quaternions: pairs whose
        // dot product exceeds 0.98 in size are skipped.
        if (1.0f - std::abs(Quatf::dot(a, b)) < 0.02f)
            continue; // Eigen switches to linear weights at another threshold
        const float t = t01(rng);
        const Quatf s = Quatf::slerp(a, b, t, true);
        // Eigen's constructor takes w first, while Quatf takes it last.
        const Eigen::Quaternionf ea(a.w, a.x, a.y, a.z), eb(b.w, b.x, b.y, b.z);
        const Eigen::Quaternionf es = ea.slerp(t, eb);
        // On the flipped arc Eigen negates b's weight where a's is negated here: the same rotation.
        expect_same_rotation(s, Quatf(es.x(), es.y(), es.z(), es.w()), 1e-4f);
    }
}

TEST(MathQuat, DegenerateCases) {
    const Quatf identity;
    const float half_pi = static_cast<float>(M_PI / 2);
    struct Case {
        const char *name;
        Quatf q;
        Quatf expected;
    };
    const Case cases[] = {
        {"zero axis", Quatf(Vec3f(0, 0, 0), 1.0f), identity},
        {"tiny axis", Quatf(Vec3f(1e-9f, 0, 0), 1.0f), identity},
        {"from zero vector", Quatf(Vec3f(0, 0, 0), Vec3f(1, 2, 3)), identity},
        {"to zero vector", Quatf(Vec3f(1, 2, 3), Vec3f(0, 0, 0)), identity},
        {"from equals to", Quatf(Vec3f(0, 1, 0), Vec3f(0, 1, 0)), identity},
        {"opposite x", Quatf(Vec3f(1, 0, 0), Vec3f(-1, 0, 0)), Quatf(0, 0, 1, std::cos(half_pi))},
        // Parallel with a ratio that rounds just above 1 must not give NaN.
        {"nearly parallel", Quatf(Vec3f(1, 1e-4f, 0), Vec3f(1, 1e-4f, 0) * 3.0f), identity},
    };
    // Compares the components directly, not up to sign: the identity must come out as (0, 0, 0, 1)
    // and not as its negative, which is the same rotation.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FALSE(std::isnan(c.q[i]));
            EXPECT_NEAR(c.q[i], c.expected[i], 1e-6f);
        }
    }
    // Opposite vectors: a half turn about a perpendicular axis.
    const Vec3f from(0.3f, -2.0f, 0.5f);
    // For opposite vectors the cross product is zero and gives no axis, so one has to be chosen.
    // The checks accept any axis perpendicular to the input, as long as the half turn carries the
    // vector to its opposite.
    const Quatf half(from, -from);
    EXPECT_NEAR(half.angle(), static_cast<float>(M_PI), 1e-5f);
    EXPECT_NEAR(tq::dot(half.axis(), from), 0.0f, 1e-5f);
    const Vec3f turned = half.rotate(from);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(turned[i], -from[i], 1e-5f);

    // A w of -1 is a half angle of pi, that is a full turn, which must be reported as 0.
    EXPECT_NEAR(Quatf(0, 0, 0, -1).angle(), 0.0f, 1e-6f);
    const float s = std::sin(3.0f * static_cast<float>(M_PI) / 4.0f),
                c = std::cos(3.0f * static_cast<float>(M_PI) / 4.0f);
    // The half angle is 135 degrees, so this is a turn of 270 degrees about z. It is reported as
    // the shorter equivalent, 90 degrees about -z.
    const Quatf wide(0, 0, s, c);
    EXPECT_NEAR(wide.angle(), half_pi, 1e-5f);
    EXPECT_NEAR(wide.axis().z, -1.0f, 1e-6f);
    // w above 1 (rounding): taken as normalised, no NaN.
    const Quatf over(0, 0, 1e-4f, 1.0000001f);
    EXPECT_FALSE(std::isnan(over.angle()));
    EXPECT_FALSE(tq::has_nan(over.axis()));

    // Between equal quaternions the arc is zero, and weights divided by its sine would be NaN; the
    // result must be the input for any t.
    const Quatf a(Vec3f(0, 0, 1), 0.3f);
    for (float t : {0.0f, 0.25f, 1.0f}) {
        const Quatf s2 = Quatf::slerp(a, a, t, true);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(s2[i], a[i], 1e-6f);
    }
    // A further full turn adds pi to the half angle, so the second quaternion is -a. The dot
    // product is negative, the first operand is negated to take the short arc, and at t = 0 the
    // result is therefore -a.
    const Quatf neg = Quatf::slerp(a, Quatf(Vec3f(0, 0, 1), 0.3f + 2.0f * static_cast<float>(M_PI)), 0.0f, true);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(neg[i], -a[i], 1e-6f);
}

// Neither failure stops the calculation: the result holds values that are not finite, and an error
// is logged. Two inversions and one product give three records; determinant() adds none.
TEST(MathMat, SingularInverseAndZeroWAreLogged) {
    tav_test::LogRecords log;
    // The second group of four values is twice the first, which makes the determinant exactly zero
    // with these small whole numbers.
    const Mat4f singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 1, 0);
    EXPECT_EQ(tq::determinant(singular), 0.0f);
    const Mat4f inv = tq::inverse(singular);
    EXPECT_FALSE(std::isfinite(inv(0, 0)));
    const Mat3f singular3(1, 2, 3, 2, 4, 6, 0, 1, 0);
    EXPECT_FALSE(std::isfinite(tq::inverse(singular3)(0, 0)));
    Mat4f to_plane;
    to_plane(3, 3) = 0.0f;
    // The last row is now all zeros, so w is 0 for any point. The origin is used because 0 / 0
    // gives NaN, where another point could give infinity.
    EXPECT_TRUE(tq::has_nan(to_plane * Vec3f(0, 0, 0)));
    ASSERT_EQ(log.errors().size(), 3u);
    EXPECT_NE(log.errors()[0].find("singular"), std::string::npos);
    EXPECT_NE(log.errors()[2].find("w = 0"), std::string::npos);
}

TEST(MathBox, ClearedAndGrown) {
    tq::Box3f box;
    EXPECT_FALSE(box.is_valid());
    // The corners start reversed at the float limits, so the first point passed to grow() replaces
    // both without a special case. The range, centre and coordinate getters return 0 for such a
    // box instead of these huge values.
    EXPECT_EQ(box.min_point(), Vec3f(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(box.max_point(), Vec3f(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    EXPECT_EQ(box.center(), Vec3f(0, 0, 0));
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(box.range(axis), 0.0f);
        EXPECT_EQ(box.min_coord(axis), 0.0f);
        EXPECT_EQ(box.max_coord(axis), 0.0f);
    }
    const Vec3f p(1, -2, 3);
    box.grow(p);
    EXPECT_TRUE(box.is_valid());
    EXPECT_EQ(box.min_point(), p);
    EXPECT_EQ(box.max_point(), p);
    EXPECT_EQ(box.center(), p);
    // A box of one point is valid with a range of 0, and an empty box reports 0 as well, so only
    // is_valid() tells them apart.
    EXPECT_EQ(box.range(1), 0.0f);
    box.grow(Vec3f(-1, 0, 5));
    // Each axis is handled separately: the lower corner takes x from the new point and y and z
    // from the old one.
    EXPECT_EQ(box.min_point(), Vec3f(-1, -2, 3));
    EXPECT_EQ(box.max_point(), Vec3f(1, 0, 5));
    EXPECT_EQ(box.range(2), 2.0f);
    box.clear();
    EXPECT_FALSE(box.is_valid());
}

TEST(MathLinePlane, ConstructionProjectionAndDegenerateLogs) {
    tav_test::LogRecords log;
    const tq::Plane3f plane(Vec3f(0, 0, 1), Vec3f(0, 0, 2));
    EXPECT_EQ(plane.a(), 0.0f);
    EXPECT_EQ(plane.c(), 1.0f);
    // The normal (0, 0, 2) is first scaled to length 1; d is then minus its dot product with the
    // point (0, 0, 1), which is -1.
    EXPECT_EQ(plane.d(), -1.0f);
    EXPECT_EQ(plane.projection(Vec3f(5, 5, 5)), Vec3f(5, 5, 1));
    const tq::Line3f line = tq::Line3f::from_point_and_direction(Vec3f(1, 0, 0), Vec3f(0, 3, 0));
    EXPECT_EQ(line.direction(), Vec3f(0, 1, 0));
    // The offset from the line's point is (3, 7, 0), and its part along y is 7, which leads to (1,
    // 7, 0).
    EXPECT_EQ(line.projection(Vec3f(4, 7, 0)), Vec3f(1, 7, 0));
    Vec3f hit;
    EXPECT_TRUE(plane.intersect(tq::Line3f::from_point_and_direction(Vec3f(2, 3, -4), Vec3f(0, 0, 1)), hit));
    EXPECT_EQ(hit, Vec3f(2, 3, 1));
    // Valid input must log nothing, so the records checked by index below can come only from the
    // two degenerate objects.
    EXPECT_TRUE(log.errors().empty());

    const tq::Line3f bad_line = tq::Line3f::from_point_and_direction(Vec3f(1, 2, 3), Vec3f(0, 0, 0));
    const tq::Plane3f bad_plane(Vec3f(1, 2, 3), Vec3f(0, 0, 0));
    // Construction still succeeds with a zero direction or normal, so the error record is the only
    // signal besides the zero vector itself.
    EXPECT_EQ(bad_line.direction(), Vec3f(0, 0, 0));
    EXPECT_EQ(bad_plane.normal(), Vec3f(0, 0, 0));
    ASSERT_EQ(log.errors().size(), 2u);
    EXPECT_EQ(log.errors()[0], "Degenerate line constructed from point (1 2 3) and direction (0 0 0)");
    EXPECT_EQ(log.errors()[1], "Degenerate plane constructed from point (1 2 3) and normal (0 0 0)");
}

// The result is true when the signed area is positive, which is counter-clockwise with y up and
// looks clockwise with y down. The triangle has a signed area of 4 * 3 / 2 = 6, so it gives true;
// two points enclose nothing and give false.
TEST(MathPolygon, IsClockwiseKeepsItsSumRule) {
    struct Case {
        const char *name;
        tq::Polygon2f polygon;
        bool expected;
    };
    const Case cases[] = {
        {"unit square listed counter-clockwise (y up)", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true},
        {"unit square listed clockwise (y up)", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, false},
        {"two points", {{0, 0}, {1, 0}}, false},
        {"triangle counter-clockwise", {{0, 0}, {4, 0}, {0, 3}}, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.polygon.is_clockwise(), c.expected) << c.name;
        if (c.polygon.size() >= 3) {
            EXPECT_EQ(c.polygon.signed_area() > 0.0f, c.expected) << c.name;
        }
    }
    // The arguments are two opposite corners, not a corner and a size: the width is 4 - 1 = 3 and
    // the height 8 - 2 = 6.
    const tq::Rectf rect(1, 2, 4, 8);
    EXPECT_EQ(rect.width(), 3.0f);
    EXPECT_EQ(rect.height(), 6.0f);
}

} // namespace
