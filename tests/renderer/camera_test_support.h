/*
 * Gives the camera tests comparisons with a tolerance, a signal counter and a fixture with a
 * hand-driven clock. The comparisons return an AssertionResult that carries both values, so a
 * failed EXPECT_TRUE shows them. The fixture swaps the scheduler in SetUp and puts the former one
 * back in TearDown.
 */
#ifndef TESTS_RENDERER_CAMERA_TEST_SUPPORT_H
#define TESTS_RENDERER_CAMERA_TEST_SUPPORT_H

#include <cmath>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <tavmar/core/types.h>
#include <tavmar/renderer/scheduler.h>

namespace cam_test {

inline ::testing::AssertionResult vec_near(const tq::Vec3f &a, const tq::Vec3f &b, float tol) {
    // A NaN distance compares false and so ends in the failure below.
    if ((a - b).length() <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a << ") vs (" << b << "), distance " << (a - b).length() << " > "
                                         << tol;
}

// Equal rotations: q and -q are the same.
inline ::testing::AssertionResult quat_near(const tq::Quatf &a, const tq::Quatf &b, float tol) {
    const float d = std::min((tq::Vec4f(a.x, a.y, a.z, a.w) - tq::Vec4f(b.x, b.y, b.z, b.w)).length(),
                             (tq::Vec4f(a.x, a.y, a.z, a.w) + tq::Vec4f(b.x, b.y, b.z, b.w)).length());
    if (d <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a << ") vs (" << b << "), distance " << d << " > " << tol;
}

template <std::size_t N, std::size_t M>
::testing::AssertionResult mat_near(const tq::Mat<N, M, float> &a, const tq::Mat<N, M, float> &b, float tol) {
    // Stops at the first entry that differs. The test is written as a negated <=, so that a NaN
    // entry fails; a plain > would let it pass.
    for (std::size_t i = 0; i < N * M; ++i)
        if (!(std::abs(a[i] - b[i]) <= tol))
            return ::testing::AssertionFailure() << "entry " << i << ": " << a[i] << " vs " << b[i] << "\n"
                                                 << a << "vs\n"
                                                 << b;
    return ::testing::AssertionSuccess();
}

// Installs a manual clock as the scheduler for the lifetime of the fixture.
class ManualClockTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = tq::set_scheduler(&clock_); }
    void TearDown() override { tq::set_scheduler(previous_); }

    // A member, so it still exists when TearDown takes it out of use.
    tq::ManualScheduler clock_;

private:
    tq::Scheduler *previous_ = nullptr;
};

// Counts the sends of a signal.
struct Counter {
    int calls = 0;
    void bump() { ++calls; }
};

} // namespace cam_test

#endif
