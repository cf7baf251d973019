/*
 * Checks matrix builders, window projection, normal matrices and decompositions against points
 * worked out by hand, against one another and against GLU. Matrices act on column vectors, so the
 * rightmost factor of a product is applied first, and points pass through a division by w before
 * they are compared. Results are held to float tolerances, with exact comparison kept for values
 * that should be copied or come out unrounded. The calculations need no GL context, since GLU gets
 * its matrices as arguments. Where a message is expected, the log recorder is created before the
 * call that should write it.
 */
#include <cmath>
#include <random>

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <tavmar/renderer/transform.h>

#include <tests/common/log_records.h>
#include <tests/renderer/camera_test_support.h>

namespace {

using cam_test::mat_near;
using cam_test::quat_near;
using cam_test::vec_near;
using tq::Mat3f;
using tq::Mat4f;
using tq::Quatf;
using tq::Vec3f;
using tq::Vec4f;
namespace transform = tq::transform;

// A fixed seed repeats the same points on each run.
constexpr unsigned kSeed = 106u;
const float kPi = static_cast<float>(M_PI);

// The homogeneous division of a transformed point.
Vec3f apply(const Mat4f &m, const Vec3f &p) {
    return m * p;
}

TEST(Transform, ProjectionBuilders) {
    const Mat4f o = transform::ortho(0, 800, 0, 600, -1, 1);
    EXPECT_TRUE(vec_near(apply(o, Vec3f(0, 0, 0)), Vec3f(-1, -1, 0), 1e-6f));
    EXPECT_TRUE(vec_near(apply(o, Vec3f(800, 600, 0)), Vec3f(1, 1, 0), 1e-6f));
    EXPECT_EQ(transform::ortho(0, 800, 0, 600), o); // depth -1..1 either way

    // The camera looks along -z: the near plane z = -1 maps to depth -1 and the far plane z = -10
    // to 1, whatever x and y are.
    const Mat4f f = transform::frustum(-1, 1, -1, 1, 1, 10);
    EXPECT_NEAR(apply(f, Vec3f(0.3f, 0.2f, -1)).z, -1.0f, 1e-6f);
    EXPECT_NEAR(apply(f, Vec3f(0.3f, 0.2f, -10)).z, 1.0f, 1e-6f);
    EXPECT_TRUE(vec_near(apply(f, Vec3f(1, 1, -1)), Vec3f(1, 1, -1), 1e-6f));

    // A 90 degree opening gives 1 / tan(45 degrees) = 1, and with aspect 1 the x and y factors are
    // equal.
    const Mat4f p = transform::perspective(kPi / 2, 1, 1, 100);
    EXPECT_NEAR(p[0], 1.0f, 1e-6f);
    EXPECT_NEAR(p[5], 1.0f, 1e-6f);
    // Symmetric frustum, perspective and its width/height form agree.
    const float fovy = 0.8f, aspect = 1.5f, n = 0.5f, fa = 40.0f, t = n * std::tan(fovy / 2);
    EXPECT_TRUE(mat_near(transform::perspective(fovy, aspect, n, fa),
                         transform::frustum(-t * aspect, t * aspect, -t, t, n, fa), 1e-5f));
    EXPECT_TRUE(mat_near(transform::perspective(fovy, 300.0f, 200.0f, n, fa),
                         transform::perspective(fovy, aspect, n, fa), 1e-5f));
    // The infinite perspective is the limit of a far plane going away.
    EXPECT_TRUE(mat_near(transform::infinite_perspective(fovy, aspect, n),
                         transform::perspective(fovy, aspect, n, 1e7f), 1e-5f));

    const Mat4f look = transform::look_at(Vec3f(0, 0, 5), Vec3f(0, 0, 0), Vec3f(0, 1, 0));
    EXPECT_TRUE(mat_near(look, Mat4f::translation(0, 0, -5), 1e-6f));
    // The centre lies 3 units from the eye along x, so it lands at z = -3 in view space. The point
    // one unit above the eye along the up vector lands on +y.
    const Mat4f turned = transform::look_at(Vec3f(1, 2, 3), Vec3f(4, 2, 3), Vec3f(0, 0, 1));
    EXPECT_TRUE(vec_near(apply(turned, Vec3f(4, 2, 3)), Vec3f(0, 0, -3), 1e-6f)); // the centre ahead on -z
    EXPECT_TRUE(vec_near(apply(turned, Vec3f(1, 2, 4)), Vec3f(0, 1, 0), 1e-6f));  // up is +y

    // Pixel rows count downward: the top edge y = 1 becomes row 0 and the bottom edge y = -1
    // becomes 600. Depth passes through unchanged.
    const Mat4f vp = transform::viewport(800, 600);
    EXPECT_TRUE(vec_near(apply(vp, Vec3f(-1, 1, 0.3f)), Vec3f(0, 0, 0.3f), 1e-6f));
    EXPECT_TRUE(vec_near(apply(vp, Vec3f(1, -1, 0)), Vec3f(800, 600, 0), 1e-6f));
}

TEST(Transform, ProjectAndUnprojectAgreeWithGlu) {
    std::mt19937 rng(kSeed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const Mat4f model = transform::look_at(Vec3f(3, -4, 2), Vec3f(0.2f, 0.1f, 0), Vec3f(0, 0, 1));
    const Mat4f proj = transform::perspective(0.9f, 4.0f / 3, 0.5f, 30.0f);
    double md[16], pd[16];
    // GLU takes doubles in column-major order. Copying element by element without transposing
    // works because Mat4f stores its columns the same way.
    for (int i = 0; i < 16; ++i) {
        md[i] = model[static_cast<std::size_t>(i)];
        pd[i] = proj[static_cast<std::size_t>(i)];
    }
    // The offset origin and unequal sides expose a dropped offset or swapped width and height.
    const int viewport[4] = {10, 20, 640, 480};
    for (int i = 0; i < 20; ++i) {
        // The points stay within one unit of the origin on each axis. The eye is about 5.4 units
        // away from the centre it looks at, so they fall between the near plane at 0.5 and the far
        // plane at 30.
        const Vec3f p(u(rng), u(rng), u(rng));
        double wx, wy, wz;
        ASSERT_EQ(gluProject(p.x, p.y, p.z, md, pd, viewport, &wx, &wy, &wz), GLU_TRUE);
        const Vec3f lower = transform::project(p, model, proj, viewport, true);
        EXPECT_NEAR(lower.x, wx, 1e-2) << "seed " << kSeed;
        EXPECT_NEAR(lower.y, wy, 1e-2);
        EXPECT_NEAR(lower.z, wz, 1e-5);
        // Uses the form that takes the combined matrix. A row of 100 counted from the bottom
        // becomes 480 - 1 - 100 = 379.
        const Vec3f upper = transform::project(p, proj * model, viewport, false);
        EXPECT_NEAR(upper.y, 480 - 1 - wy, 1e-2); // from the top row, y = 0
        // The round trip works only if unproject() gets the same origin flag as the project() call
        // that made the point.
        for (const bool lowerleft : {true, false}) {
            const Vec3f win = lowerleft ? lower : upper;
            EXPECT_TRUE(vec_near(transform::unproject(win, model, proj, viewport, lowerleft), p, 1e-3f));
        }
        double ox, oy, oz;
        // Starts from GLU's window position and not from project(), so matching errors in the two
        // functions cannot cancel out.
        ASSERT_EQ(gluUnProject(wx, wy, wz, md, pd, viewport, &ox, &oy, &oz), GLU_TRUE);
        EXPECT_TRUE(vec_near(transform::unproject(Vec3f(tq::Vec3d(wx, wy, wz)), proj * model, viewport, true),
                             Vec3f(tq::Vec3d(ox, oy, oz)), 1e-3f));
    }
}

TEST(Transform, SingularMatricesAreReported) {
    tav_test::LogRecords log;
    const int viewport[4] = {0, 0, 100, 100};
    // The zero matrix has no inverse. The point returned is not looked at; what counts is that the
    // failure is logged.
    transform::unproject(Vec3f(50, 50, 0.5f), Mat4f::zero(), viewport, true);
    EXPECT_TRUE(log.contains(el::Level::Error, "singular"));
    // A z scale of 0 makes the determinant of the upper 3 x 3 part zero, so the inverse a normal
    // matrix needs does not exist.
    const Mat4f flat = transform::ortho(-1, 1, -1, 1, -1, 1) * Mat4f::scale(1, 1, 0);
    transform::normal_matrix(flat);
    EXPECT_GE(log.count(el::Level::Error), 2u);
}

TEST(Transform, PickMatrix) {
    tav_test::LogRecords log;
    const Vec4f viewport(0, 0, 800, 600);
    // A pick area of zero width would mean a division by zero, so the identity comes back instead.
    EXPECT_EQ(transform::pick_matrix(tq::Vec2f(100, 100), tq::Vec2f(0, 5), viewport), Mat4f::identity());
    EXPECT_TRUE(log.contains(el::Level::Warning,
                             "Warning: not sure if pick_matrix() works for lowerleft or upperleft origined viewport."));
    // The pick rectangle becomes the whole clip square: its corners map to -1 and 1.
    const Mat4f pick = transform::pick_matrix(tq::Vec2f(200, 150), tq::Vec2f(40, 30), viewport);
    // Window position to clip coordinates: x = 180 becomes 180 / 800 * 2 - 1 = -0.55.
    const auto ndc = [](float x, float y) { return Vec3f(x / 800 * 2 - 1, y / 600 * 2 - 1, 0); };
    EXPECT_TRUE(vec_near(apply(pick, ndc(180, 135)), Vec3f(-1, -1, 0), 1e-5f));
    EXPECT_TRUE(vec_near(apply(pick, ndc(220, 165)), Vec3f(1, 1, 0), 1e-5f));
    EXPECT_EQ(log.count(el::Level::Warning), 2u);
}

TEST(Transform, NormalMatrices) {
    // The inverse transpose of a rotation is the rotation itself, and the translation plays no
    // part. A uniform scale of 2 turns into 0.5.
    const Mat4f rigid = Mat4f::translation(1, 2, 3) * Mat4f::rotation(normalize(Vec3f(1, 1, 0)), 0.7f);
    EXPECT_TRUE(
        mat_near(tq::Mat<3, 3, float>(transform::normal_matrix(rigid)), tq::Mat<3, 3, float>(Mat3f(rigid)), 1e-6f));
    EXPECT_TRUE(mat_near(tq::Mat<3, 3, float>(transform::normal_matrix(Mat4f::scale(2.0f))),
                         tq::Mat<3, 3, float>(Mat3f::scale(0.5f)), 1e-6f));
    // A normal stays perpendicular to a surface under a non-uniform scale.
    const Mat4f squash = Mat4f::scale(1, 4, 0.5f) * rigid;
    // The two vectors start out perpendicular: 1 * 1 + (-1) * 1 = 0. Moving the normal with squash
    // itself would not keep that under the unequal scale.
    const Vec3f tangent(1, -1, 0), normal(1, 1, 0);
    const Vec3f t2 = Mat3f(squash) * tangent;
    const Vec3f n2 = transform::normal_matrix(squash) * normal;
    EXPECT_NEAR(tq::dot(t2, n2), 0.0f, 1e-5f);
    // The fourth row is zero padding, so each column takes four floats, as std140 lays out a mat3.
    const tq::Mat<4, 3, float> padded = transform::normal_matrix_padded(squash);
    const Mat3f n = transform::normal_matrix(squash);
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t r = 0; r < 3; ++r)
            EXPECT_EQ(padded(r, c), n(r, c));
        EXPECT_EQ(padded(3, c), 0.0f);
    }
}

TEST(Transform, Decompositions) {
    const Quatf rot(Vec3f(0, 0, 1), kPi / 3);
    // Built as translation times rotation times scale, the order in which decompose() takes a
    // matrix apart, so each factor should come back as it went in.
    const Mat4f m = Mat4f::translation(1, 2, 3) * rot.matrix() * Mat4f::scale(2, 3, 4);
    Vec3f scaling, translation, skew;
    Quatf q;
    Vec4f persp;
    ASSERT_TRUE(transform::decompose(m, scaling, q, translation, skew, persp));
    EXPECT_TRUE(vec_near(scaling, Vec3f(2, 3, 4), 1e-5f));
    EXPECT_TRUE(vec_near(translation, Vec3f(1, 2, 3), 1e-6f));
    EXPECT_TRUE(vec_near(skew, Vec3f(0, 0, 0), 1e-6f));
    // An affine matrix has no perspective part, which leaves (0, 0, 0, 1).
    EXPECT_EQ(persp, Vec4f(0, 0, 0, 1));
    EXPECT_TRUE(quat_near(q, rot, 1e-6f));

    Vec3f s3, t3;
    Quatf q3;
    transform::decompose(m, s3, q3, t3);
    EXPECT_TRUE(vec_near(s3, scaling, 1e-5f));
    EXPECT_TRUE(vec_near(t3, translation, 1e-6f));
    EXPECT_TRUE(quat_near(q3, rot, 1e-6f));

    // A mirror: scaling (-1, -1, -1) and a half turn about x, in both forms.
    const Quatf half_x(Vec3f(1, 0, 0), kPi);
    // A mirror has a negative determinant, which no rotation can carry, so the scale takes the
    // sign on all three axes. The half turn about x is diag(1, -1, -1), and times -1 it gives
    // diag(-1, 1, 1) again.
    ASSERT_TRUE(transform::decompose(Mat4f::scale(-1, 1, 1), scaling, q, translation, skew, persp));
    EXPECT_TRUE(vec_near(scaling, Vec3f(-1, -1, -1), 1e-6f));
    EXPECT_TRUE(quat_near(q, half_x, 1e-6f));
    transform::decompose(Mat4f::scale(-1, 1, 1), s3, q3, t3);
    EXPECT_TRUE(vec_near(s3, Vec3f(-1, -1, -1), 1e-6f));
    EXPECT_TRUE(quat_near(q3, half_x, 1e-6f));

    // Skew and perspective recomposed.
    Mat4f sheared = m;
    // The first two columns were perpendicular; now their dot product is 0.5, which rotation and
    // scale alone cannot express.
    sheared(0, 1) += 0.5f; // x gains 0.5 y
    ASSERT_TRUE(transform::decompose(sheared, scaling, q, translation, skew, persp));
    EXPECT_GT(std::abs(skew.z), 0.05f);
    Mat4f projective = Mat4f::identity();
    // Makes w = 1 - 0.25 z. With m's z translation of 3 the last element of the product is 0.25,
    // not zero, so the decomposition can still divide by it.
    projective(3, 2) = -0.25f;
    ASSERT_TRUE(transform::decompose(projective * m, scaling, q, translation, skew, persp));
    EXPECT_TRUE(vec_near(Vec3f(persp.x, persp.y, persp.z), Vec3f(0, 0, -0.25f), 1e-5f));

    Mat4f no_w = m;
    // The decomposition normalises by the last element, so a zero there has to end in false.
    no_w[15] = 0.0f;
    EXPECT_FALSE(transform::decompose(no_w, scaling, q, translation, skew, persp));
    Mat4f flat = m;
    flat(2, 0) = flat(2, 1) = flat(2, 2) = 0.0f; // no z extent
    EXPECT_FALSE(transform::decompose(flat, scaling, q, translation, skew, persp));
    // Small scale is not singularity: the determinant test is relative.
    EXPECT_TRUE(transform::decompose(Mat4f::scale(1e-3f) * m, scaling, q, translation, skew, persp));
    // The determinant falls from 2 * 3 * 4 = 24 to 2.4e-8, which a fixed threshold could take for
    // zero.
    EXPECT_TRUE(vec_near(scaling, Vec3f(2e-3f, 3e-3f, 4e-3f), 1e-8f));
    EXPECT_TRUE(quat_near(q, rot, 1e-5f));

    Mat3f r;
    transform::decompose_no_scaling(rot.matrix() * Mat4f::translation(0, 0, 0), r, translation);
    // The tolerance is 0: without scale to remove, the rotation part has to be copied and not
    // recomputed.
    EXPECT_TRUE(mat_near(tq::Mat<3, 3, float>(r), tq::Mat<3, 3, float>(Mat3f(rot.matrix())), 0.0f));
    transform::decompose_no_scaling(Mat4f::translation(4, 5, 6) * rot.matrix(), q, translation);
    EXPECT_TRUE(quat_near(q, rot, 1e-6f));
    // The translation stands left of the rotation, so it is the last column unrotated and compares
    // exactly.
    EXPECT_EQ(translation, Vec3f(4, 5, 6));
}

} // namespace
