/*
 * Checks tq::Frame, a translation and rotation relative to an optional reference frame, along with
 * its change signal and its logged errors. The tests build frames from known or seeded random
 * placements and compare world values (position, orientation) with local ones (translation,
 * rotation), or with a second route to the same result. Signals are counted by a Counter connected
 * to modified. Log messages are collected by a LogRecords, which has to exist before the call it
 * watches. Reference frames are passed by address, so a test keeps them alive while their children
 * are in use.
 */
#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include <tavmar/renderer/constraint.h>
#include <tavmar/renderer/frame.h>

#include <tests/common/log_records.h>
#include <tests/renderer/camera_test_support.h>

namespace {

using cam_test::Counter;
using cam_test::quat_near;
using cam_test::vec_near;
using tq::Frame;
using tq::Quatf;
using tq::Vec3f;

// A fixed seed repeats the same draws on every run, so a failure can be reproduced.
constexpr unsigned kSeed = 27u;
const float kPi = static_cast<float>(M_PI);

// Three draws give the axis, which is handed over without being normalised, and a fourth gives an
// angle between -3 and 3 radians, just short of a half turn either way. C++ leaves the order in
// which arguments are evaluated open, so one seed may give different rotations under different
// compilers.
Quatf random_rotation(std::mt19937 &rng) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    return Quatf(Vec3f(u(rng), u(rng), u(rng)), 3.0f * u(rng));
}

Vec3f random_point(std::mt19937 &rng) {
    std::uniform_real_distribution<float> u(-5.0f, 5.0f);
    return Vec3f(u(rng), u(rng), u(rng));
}

TEST(Frame, ChildOfATurnedReference) {
    Frame reference(Vec3f(1, 0, 0), Quatf(Vec3f(0, 0, 1), kPi / 2));
    Frame child(Vec3f(1, 0, 0), Quatf());
    child.setReferenceFrame(&reference);
    // The reference's quarter turn takes the local offset (1, 0, 0) to (0, 1, 0), and its own
    // origin (1, 0, 0) is added: (1, 1, 0).
    EXPECT_TRUE(vec_near(child.position(), Vec3f(1, 1, 0), 1e-6f));
    EXPECT_TRUE(quat_near(child.orientation(), reference.rotation(), 1e-6f));

    child.setPosition(Vec3f(5, 5, 5));
    EXPECT_TRUE(vec_near(child.position(), Vec3f(5, 5, 5), 1e-5f));
    // setPosition takes a world position and stores a local one: (5, 5, 5) minus the origin (1, 0,
    // 0) is (4, 5, 5), and turning that back by 90 degrees about z gives (5, -4, 5).
    EXPECT_TRUE(vec_near(child.translation(), Vec3f(5, -4, 5), 1e-5f));
    EXPECT_TRUE(vec_near(child.coordinatesOfIn(Vec3f(1, 2, 3), &reference),
                         child.localInverseCoordinatesOf(Vec3f(1, 2, 3)), 1e-6f));
    // From a frame to itself no conversion is due, so the result is compared exactly instead of
    // within a tolerance.
    EXPECT_EQ(child.coordinatesOfFrom(Vec3f(1, 2, 3), &child), Vec3f(1, 2, 3));
}

TEST(Frame, ConversionsRoundTripAlongChains) {
    std::mt19937 rng(kSeed);
    Frame a(random_point(rng), random_rotation(rng));
    Frame b(random_point(rng), random_rotation(rng));
    Frame c(random_point(rng), random_rotation(rng));
    Frame other(random_point(rng), random_rotation(rng));
    // The chain is c in b in a, while other stands apart, so the conversions below run up a chain,
    // down it and across to an unrelated frame.
    b.setReferenceFrame(&a);
    c.setReferenceFrame(&b);
    for (int i = 0; i < 20; ++i) {
        const Vec3f p = random_point(rng);
        for (const Frame *f : {&a, &b, &c}) {
            EXPECT_TRUE(vec_near(f->coordinatesOf(f->inverseCoordinatesOf(p)), p, 1e-4f)) << "seed " << kSeed;
            EXPECT_TRUE(vec_near(f->transformOf(f->inverseTransformOf(p)), p, 1e-4f));
            // World placement and world matrix agree.
            EXPECT_TRUE(vec_near(f->worldMatrix() * p, f->inverseCoordinatesOf(p), 1e-4f));
        }
        // Between frames of a chain and across chains.
        EXPECT_TRUE(vec_near(c.coordinatesOfFrom(p, &a), c.coordinatesOf(a.inverseCoordinatesOf(p)), 1e-4f));
        EXPECT_TRUE(vec_near(c.coordinatesOfIn(p, &other), other.coordinatesOf(c.inverseCoordinatesOf(p)), 1e-4f));
        // A null frame stands for the world.
        EXPECT_TRUE(vec_near(c.coordinatesOfFrom(p, nullptr), c.coordinatesOf(p), 1e-4f));
        // The transformOf family converts directions, so rotations count and translations do not;
        // the coordinatesOf family above converts points and uses both.
        EXPECT_TRUE(vec_near(c.transformOfIn(p, &a), a.transformOf(c.inverseTransformOf(p)), 1e-4f));
        EXPECT_TRUE(vec_near(c.transformOfFrom(p, &other), c.transformOf(other.inverseTransformOf(p)), 1e-4f));
    }
    // Setting the world placement of a frame down a chain.
    const Vec3f target = random_point(rng);
    const Quatf turn = random_rotation(rng);
    // The placement is given in world terms and has to be converted through b and a before c
    // stores it; reading it back runs the same chain the other way.
    c.setPositionAndOrientation(target, turn);
    EXPECT_TRUE(vec_near(c.position(), target, 1e-4f));
    EXPECT_TRUE(quat_near(c.orientation(), turn, 1e-5f));
}

TEST(Frame, ReferenceLoopsAreRefusedSilently) {
    tav_test::LogRecords log;
    Frame a, b;
    b.setReferenceFrame(&a);
    Counter counter;
    tq::connect(&a.modified, &counter, &Counter::bump);
    // The first call makes a frame its own reference, the second closes the loop a to b to a. Both
    // have to leave the reference null, log one error and send no signal.
    a.setReferenceFrame(&a);
    a.setReferenceFrame(&b);
    EXPECT_EQ(a.referenceFrame(), nullptr);
    EXPECT_EQ(counter.calls, 0);
    EXPECT_EQ(log.count(el::Level::Error), 2u);
    EXPECT_TRUE(log.contains("Frame::setReferenceFrame would create a loop in Frame hierarchy"));
    b.setReferenceFrame(&a); // no change: no signal from b either
}

TEST(Frame, EveryChangeSendsOneSignal) {
    Frame frame;
    Frame reference;
    Counter counter;
    tq::connect(&frame.modified, &counter, &Counter::bump);
    const Quatf q(Vec3f(0, 1, 0), 0.3f);
    Vec3f p(1, 2, 3);
    Quatf r = q;
    // The cases share one frame and run in order, so their order matters: the reference has to be
    // set before the "no change" case, and still be set when the last case assigns a frame without
    // one. That assignment changes both the reference and the placement, hence two signals.
    const struct {
        const char *name;
        std::function<void()> change;
        int signals;
    } cases[] = {
        {"setPosition", [&] { frame.setPosition(Vec3f(1, 0, 0)); }, 1},
        {"setOrientation", [&] { frame.setOrientation(q); }, 1},
        {"setPositionAndOrientation", [&] { frame.setPositionAndOrientation(Vec3f(0, 1, 0), q); }, 1},
        {"setTranslationAndRotation", [&] { frame.setTranslationAndRotation(Vec3f(0, 1, 0), q); }, 1},
        {"setPositionWithConstraint", [&] { frame.setPositionWithConstraint(p); }, 1},
        {"setPositionAndOrientationWithConstraint", [&] { frame.setPositionAndOrientationWithConstraint(p, r); }, 1},
        {"translate", [&] { frame.translate(Vec3f(1, 0, 0)); }, 1},
        {"rotate", [&] { frame.rotate(q); }, 1},
        {"rotateAroundPoint", [&] { frame.rotateAroundPoint(q, Vec3f(1, 1, 1)); }, 1},
        {"projectOnLine", [&] { frame.projectOnLine(Vec3f(0, 0, 0), Vec3f(1, 0, 0)); }, 1},
        {"setFromMatrix", [&] { frame.setFromMatrix(tq::Mat4f::identity()); }, 1},
        {"setReferenceFrame (a change)", [&] { frame.setReferenceFrame(&reference); }, 1},
        {"setReferenceFrame (no change)", [&] { frame.setReferenceFrame(&reference); }, 0},
        {"assignment (reference changes)", [&] { frame = Frame(); }, 2},
    };
    for (const auto &c : cases) {
        // Reset for each case, so the count covers that one change and not the ones before it.
        counter.calls = 0;
        c.change();
        EXPECT_EQ(counter.calls, c.signals) << c.name;
    }
}

TEST(Frame, RotateAroundItsOwnPositionKeepsThePosition) {
    std::mt19937 rng(kSeed);
    Frame frame(random_point(rng), random_rotation(rng));
    const Vec3f before = frame.position();
    const Quatf start = frame.orientation();
    const Quatf q = random_rotation(rng);
    frame.rotateAroundPoint(q, frame.position());
    EXPECT_TRUE(vec_near(frame.position(), before, 1e-4f));
    // The turn is multiplied on the right of the old orientation; the other order would give a
    // different result for general rotations.
    EXPECT_TRUE(quat_near(frame.orientation(), start * q, 1e-5f));

    // About another point: that point keeps its coordinates in the turned frame's reference.
    Frame g(Vec3f(1, 0, 0), Quatf());
    // A quarter turn about the origin carries the position (1, 0, 0) to (0, 1, 0), so the frame
    // moves as well as turns.
    g.rotateAroundPoint(Quatf(Vec3f(0, 0, 1), kPi / 2), Vec3f(0, 0, 0));
    EXPECT_TRUE(vec_near(g.position(), Vec3f(0, 1, 0), 1e-6f));
}

TEST(Frame, AlignWithFrame) {
    Frame small(Vec3f(0, 0, 0), Quatf(Vec3f(0, 0, 1), 10.0f * kPi / 180));
    // With a null frame the world axes are the goal, and a threshold of 0 lets the 10 degree
    // difference be removed.
    small.alignWithFrame(nullptr, false, 0.0f);
    EXPECT_TRUE(quat_near(small.orientation(), Quatf(), 1e-6f));

    // The z axes agree already (a turn by 0); x and y are 45 degrees off, below the threshold.
    Frame diagonal(Vec3f(0, 0, 0), Quatf(Vec3f(0, 0, 1), kPi / 4));
    // The x axes meet at cos 45 degrees, about 0.71, which is under 0.99, so the orientation has
    // to stay as it was.
    diagonal.alignWithFrame(nullptr, false, 0.99f);
    EXPECT_TRUE(quat_near(diagonal.orientation(), Quatf(Vec3f(0, 0, 1), kPi / 4), 1e-6f));

    // Aligned with a turned frame, moved so that the other frame's origin keeps its coordinates in this frame.
    Frame target(Vec3f(3, 0, 0), Quatf(Vec3f(0, 0, 1), kPi / 2));
    Frame frame(Vec3f(0, 1, 0), Quatf(Vec3f(0, 0, 1), 1.4f));
    // Taken before the call, because aligning with move set changes both orientation and position.
    // The frame starts at 1.4 radians, about 80 degrees, so the nearest match is the target's 90.
    const Vec3f before = frame.coordinatesOf(target.position());
    frame.alignWithFrame(&target, true, 0.0f);
    EXPECT_TRUE(quat_near(frame.orientation(), target.orientation(), 1e-5f));
    EXPECT_TRUE(vec_near(frame.coordinatesOf(target.position()), before, 1e-5f));
}

// A frame with a turned reference aligns its world axes: 11.5 degrees on a reference at 60 is 71.5 degrees in the
// world, nearest to 90; moved, the other frame's origin keeps its coordinates in it.
TEST(Frame, AlignWithFrameThroughAReference) {
    const Frame reference(Vec3f(2, 1, 0), Quatf(Vec3f(0, 0, 1), kPi / 3));
    Frame child(Vec3f(1, 0, 0.5f), Quatf(Vec3f(0, 0, 1), 11.5f * kPi / 180));
    child.setReferenceFrame(&reference);
    child.alignWithFrame(nullptr, false, 0.0f);
    EXPECT_TRUE(quat_near(child.orientation(), Quatf(Vec3f(0, 0, 1), kPi / 2), 1e-5f)) << child.orientation();

    const Frame target(Vec3f(-3, 4, 1), Quatf(Vec3f(1, 0, 0), kPi / 2));
    child.setRotation(Quatf(Vec3f(1, 0, 0), 1.3f));
    const Vec3f before = child.coordinatesOf(target.position());
    child.alignWithFrame(&target, true, 0.0f);
    // Alignment may pair an axis with a different axis of the target, or with its opposite, so
    // orientations can't be compared directly. Instead each child axis needs some target axis with
    // an absolute dot product of 1.
    for (const Vec3f &axis : {Vec3f(1, 0, 0), Vec3f(0, 1, 0), Vec3f(0, 0, 1)}) {
        float best = 0.0f;
        for (const Vec3f &other : {Vec3f(1, 0, 0), Vec3f(0, 1, 0), Vec3f(0, 0, 1)})
            best = std::max(best, std::abs(tq::dot(child.inverseTransformOf(axis), target.inverseTransformOf(other))));
        EXPECT_NEAR(best, 1.0f, 1e-5f) << axis;
    }
    EXPECT_TRUE(vec_near(child.coordinatesOf(target.position()), before, 1e-4f));
}

TEST(Frame, ProjectOnLine) {
    Frame frame(Vec3f(3, 4, 5), Quatf());
    // The direction has length 2, so the projection has to divide by its squared length: the
    // offset (2, 3, 4) gives 8 / 4 = 2 times (0, 0, 2), which lands on (1, 1, 5).
    frame.projectOnLine(Vec3f(1, 1, 1), Vec3f(0, 0, 2));
    EXPECT_TRUE(vec_near(frame.position(), Vec3f(1, 1, 5), 1e-6f));
    tav_test::LogRecords log;
    frame.projectOnLine(Vec3f(0, 0, 0), Vec3f(0, 0, 0)); // degenerate line: logged, moves to the point
    EXPECT_TRUE(log.contains(el::Level::Error, "Degenerate line"));
}

TEST(Frame, MatrixInverseAndSetFromMatrix) {
    std::mt19937 rng(kSeed + 1);
    const Frame frame(random_point(rng), random_rotation(rng));
    const Frame inv = frame.inverse();
    EXPECT_TRUE(cam_test::mat_near(frame.matrix() * inv.matrix(), tq::Mat4f::identity(), 1e-5f));

    Frame copy;
    // Doubling the matrix doubles m[15] to 2 as well, so the placement comes out unchanged after
    // the division.
    copy.setFromMatrix(frame.matrix() * 2.0f); // divided by m[15]
    EXPECT_TRUE(vec_near(copy.translation(), frame.translation(), 1e-5f));
    EXPECT_TRUE(quat_near(copy.rotation(), frame.rotation(), 1e-5f));

    tav_test::LogRecords log;
    Counter counter;
    tq::connect(&copy.modified, &counter, &Counter::bump);
    tq::Mat4f zero_w = frame.matrix();
    zero_w[15] = 0.0f;
    // A zero in m[15] can't be divided by: the call logs an error, sends no signal and keeps the
    // earlier placement.
    copy.setFromMatrix(zero_w);
    EXPECT_TRUE(log.contains(el::Level::Error, "Frame::setFromMatrix: Null homogeneous coefficient"));
    EXPECT_EQ(counter.calls, 0);
    EXPECT_TRUE(vec_near(copy.translation(), frame.translation(), 1e-5f));
}

TEST(Frame, CopiesGetAFreshSignal) {
    Frame source(Vec3f(1, 2, 3), Quatf(Vec3f(1, 0, 0), 1.0f));
    Counter counter;
    tq::connect(&source.modified, &counter, &Counter::bump);
    // The copy takes the placement but not the connection, so moving it leaves the source's
    // counter at 0.
    Frame copy(source);
    copy.translate(Vec3f(1, 0, 0));
    EXPECT_EQ(counter.calls, 0);
    EXPECT_EQ(copy.rotation(), source.rotation());
    Frame target;
    Counter target_counter;
    tq::connect(&target.modified, &target_counter, &Counter::bump);
    // Assignment keeps the target's own connections. Neither frame has a reference, so one signal
    // is sent here, not the two of an assignment that changes the reference.
    target = source;
    EXPECT_EQ(target_counter.calls, 1);
    EXPECT_EQ(target.translation(), source.translation());
}

} // namespace
