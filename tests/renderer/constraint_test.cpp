/*
 * Checks how constraints filter the motion a Frame is asked to make. Each motion test attaches a
 * constraint to a frame by address, calls translate or rotate, and compares the resulting pose
 * with a value worked out by hand. The same axis or plane rule is tried in the frame's own axes,
 * in world axes and in a camera's axes, so the cases differ mainly in which coordinates the
 * direction is turned into. One test drives only the setters and reads back the stored type,
 * direction and logged errors.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/constraint.h>
#include <tavmar/renderer/frame.h>
#include <tavmar/renderer/manipulated_camera_frame.h>

#include <tests/common/log_records.h>
#include <tests/renderer/camera_test_support.h>

namespace {

using cam_test::Counter;
using cam_test::quat_near;
using cam_test::vec_near;
using tq::AxisPlaneConstraint;
using tq::Frame;
using tq::Quatf;
using tq::Vec3f;

const float kPi = static_cast<float>(M_PI);

TEST(Constraint, LocalTranslationTable) {
    // For PLANE the direction is the plane's normal, and its length must not matter. With (0, 0,
    // 2) the z part of (1, 2, 3) is removed, giving (1, 2, 0); projecting with the unscaled vector
    // would give z = 3 - 2 * 6 = -9.
    const struct {
        AxisPlaneConstraint::Type type;
        Vec3f direction;
        Vec3f expected;
    } cases[] = {
        {AxisPlaneConstraint::FREE, Vec3f(0, 0, 1), Vec3f(1, 2, 3)},
        {AxisPlaneConstraint::AXIS, Vec3f(0, 0, 1), Vec3f(0, 0, 3)},
        {AxisPlaneConstraint::PLANE, Vec3f(0, 0, 2), Vec3f(1, 2, 0)},
        {AxisPlaneConstraint::FORBIDDEN, Vec3f(0, 0, 0), Vec3f(0, 0, 0)},
    };
    for (const auto &c : cases) {
        // Declared before the frame that points to it, so it is destroyed after the frame.
        tq::LocalConstraint constraint;
        constraint.setTranslationConstraint(c.type, c.direction);
        Frame frame;
        frame.setConstraint(&constraint);
        Counter counter;
        // Connected before the move, so the count covers translate alone. One call is expected
        // even in the FORBIDDEN row, where the translation stays at zero.
        tq::connect(&frame.modified, &counter, &Counter::bump);
        frame.translate(Vec3f(1, 2, 3));
        EXPECT_TRUE(vec_near(frame.translation(), c.expected, 1e-6f)) << "type " << c.type;
        EXPECT_EQ(counter.calls, 1) << "a filtered change is still a change";
    }

    // The local axis turns with the frame: along the frame's z, which is the reference's x.
    tq::LocalConstraint axis;
    axis.setTranslationConstraint(AxisPlaneConstraint::AXIS, Vec3f(0, 0, 1));
    // A quarter turn about y carries z onto x, so of (1, 2, 3) only the x part, 1, survives.
    Frame turned(Vec3f(0, 0, 0), Quatf(Vec3f(0, 1, 0), kPi / 2));
    turned.setConstraint(&axis);
    turned.translate(Vec3f(1, 2, 3));
    EXPECT_TRUE(vec_near(turned.translation(), Vec3f(1, 0, 0), 1e-6f));
}

TEST(Constraint, ThePlainAxisPlaneConstraintRestrictsNothing) {
    AxisPlaneConstraint plain;
    // The base class stores the type but does not act on it; the filtering belongs to the local,
    // world and camera constraints. Even FORBIDDEN therefore lets the full move through.
    plain.setTranslationConstraintType(AxisPlaneConstraint::FORBIDDEN);
    Frame frame;
    frame.setConstraint(&plain);
    frame.translate(Vec3f(1, 2, 3));
    EXPECT_EQ(frame.translation(), Vec3f(1, 2, 3));
}

TEST(Constraint, SettersRefuseNullDirectionsAndRotationPlanes) {
    tav_test::LogRecords log;
    tq::LocalConstraint c;
    // An axis without a direction cannot be projected onto, so the type falls back to FREE and an
    // error is logged.
    c.setTranslationConstraint(AxisPlaneConstraint::AXIS, Vec3f(0, 0, 0));
    EXPECT_EQ(c.translationConstraintType(), AxisPlaneConstraint::FREE);
    EXPECT_TRUE(log.contains(el::Level::Error, "AxisPlaneConstraint::setTranslationConstraintDir: null vector for "
                                               "translation constraint"));
    // FORBIDDEN needs no direction, so a null vector must add no error to the one already logged.
    const std::size_t errors = log.count(el::Level::Error);
    c.setTranslationConstraint(AxisPlaneConstraint::FORBIDDEN, Vec3f(0, 0, 0));
    EXPECT_EQ(log.count(el::Level::Error), errors);

    c.setRotationConstraint(AxisPlaneConstraint::AXIS, Vec3f(0, 0, 5));
    EXPECT_EQ(c.rotationConstraintDirection(), Vec3f(0, 0, 1));
    // A refused type leaves the previous one in force, here AXIS, instead of resetting to FREE.
    c.setRotationConstraintType(AxisPlaneConstraint::PLANE);
    EXPECT_EQ(c.rotationConstraintType(), AxisPlaneConstraint::AXIS);
    EXPECT_TRUE(log.contains(el::Level::Error, "the PLANE type cannot be used for a rotation constraints"));
    c.setRotationConstraint(AxisPlaneConstraint::AXIS, Vec3f(0, 0, 0));
    EXPECT_EQ(c.rotationConstraintType(), AxisPlaneConstraint::FREE);
    EXPECT_TRUE(log.contains(el::Level::Error, "null vector for rotation constraint"));
}

TEST(Constraint, LocalRotationAxisKeepsTheAngle) {
    tq::LocalConstraint c;
    c.setRotationConstraint(AxisPlaneConstraint::AXIS, Vec3f(0, 0, 1));
    // The angle is kept whole and only the axis is replaced. In the first row 60 degrees about (1,
    // 0, 1) stays 60 degrees about z; just projecting the quaternion's vector part and normalising
    // would leave about 44. The second row shows that the sign follows the input's side of the
    // axis, the third that an input perpendicular to it gives no rotation.
    const struct {
        Quatf in;
        Quatf expected;
    } cases[] = {
        {Quatf(Vec3f(1, 0, 1), kPi / 3), Quatf(Vec3f(0, 0, 1), kPi / 3)},
        {Quatf(Vec3f(1, 0, -1), kPi / 3), Quatf(Vec3f(0, 0, -1), kPi / 3)},
        {Quatf(Vec3f(1, 0, 0), kPi / 2), Quatf()},
    };
    for (const auto &t : cases) {
        Frame frame;
        frame.setConstraint(&c);
        frame.rotate(t.in);
        EXPECT_TRUE(quat_near(frame.rotation(), t.expected, 1e-6f));
    }
    // A scalar part just above 1 (rounding) keeps the result finite.
    Frame rounded;
    rounded.setConstraint(&c);
    // The literal rounds to the next float above 1, whose arc cosine would be NaN.
    Quatf above(0.0f, 0.0f, 1e-4f, 1.0000001f);
    rounded.rotate(above);
    EXPECT_TRUE(std::isfinite(rounded.rotation().length2()));
    EXPECT_NEAR(rounded.rotation().length(), 1.0f, 1e-6f);

    tq::LocalConstraint forbidden;
    forbidden.setRotationConstraintType(AxisPlaneConstraint::FORBIDDEN);
    Frame frame;
    frame.setConstraint(&forbidden);
    frame.rotate(Quatf(Vec3f(1, 2, 3), 1.0f));
    EXPECT_EQ(frame.rotation(), Quatf());
}

TEST(Constraint, WorldAxisUnderATurnedReference) {
    // A quarter turn about z makes the reference's x world y and its y world -x. World x is thus
    // (0, -1, 0) in reference coordinates.
    Frame reference(Vec3f(0, 0, 0), Quatf(Vec3f(0, 0, 1), kPi / 2));
    Frame frame;
    frame.setReferenceFrame(&reference);
    tq::WorldConstraint c;
    c.setTranslationConstraint(AxisPlaneConstraint::AXIS, Vec3f(1, 0, 0));
    frame.setConstraint(&c);
    // Taken before the move, so that the world displacement can be checked as well as the local
    // translation.
    const Vec3f start = frame.position();
    frame.translate(Vec3f(2, 3, 4)); // reference coordinates; only the part along world x stays
    EXPECT_TRUE(vec_near(frame.translation(), Vec3f(0, 3, 0), 1e-6f)); // (0, -1, 0) axis: 3 along it is -3 in x
    EXPECT_TRUE(vec_near(frame.position() - start, Vec3f(-3, 0, 0), 1e-6f));

    // World rotation axis z, seen by a frame turned about x.
    tq::WorldConstraint r;
    r.setRotationConstraint(AxisPlaneConstraint::AXIS, Vec3f(0, 0, 1));
    // The turn about x carries the frame's y onto world z, the permitted axis.
    Frame tilted(Vec3f(0, 0, 0), Quatf(Vec3f(1, 0, 0), kPi / 2));
    tilted.setConstraint(&r);
    tilted.rotate(Quatf(Vec3f(0, 1, 0), 0.5f)); // own y is world z: passes
    // A turn about a world axis multiplies from the left, before the initial tilt in the product.
    EXPECT_TRUE(quat_near(tilted.orientation(), Quatf(Vec3f(0, 0, 1), 0.5f) * Quatf(Vec3f(1, 0, 0), kPi / 2), 1e-6f));
}

TEST(Constraint, CameraAxesFollowTheCamera) {
    tq::Camera camera; // looks along +y with up +z: eye x is world x, eye y is world z
    tq::CameraConstraint c(&camera);
    c.setTranslationConstraint(AxisPlaneConstraint::AXIS, Vec3f(0, 1, 0));
    Frame frame;
    frame.setConstraint(&c);
    // The eye's y axis is world z, so only the 3 is kept.
    frame.translate(Vec3f(1, 2, 3));
    EXPECT_TRUE(vec_near(frame.translation(), Vec3f(0, 0, 3), 1e-5f));

    c.setTranslationConstraint(AxisPlaneConstraint::PLANE, Vec3f(0, 0, 1)); // the screen plane: world x-z
    // translate adds to the current translation; without this reset z would end at 6.
    frame.setTranslation(Vec3f(0, 0, 0));
    frame.translate(Vec3f(1, 2, 3));
    EXPECT_TRUE(vec_near(frame.translation(), Vec3f(1, 0, 3), 1e-5f));
}

} // namespace
