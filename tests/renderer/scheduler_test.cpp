/*
 * Checks delayed calls against a clock that moves only when a test advances it, so nothing waits
 * for real time. The first test drives a ManualScheduler directly, while the timer tests post
 * through the installed scheduler, which in the fixture is clock_. A posted call stays pending
 * until advance reaches its due time or it is cancelled. The installed scheduler is shared state,
 * so a test that swaps it puts the former one back before it ends.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/renderer/scheduler.h>
#include <tavmar/renderer/timer.h>

#include <tests/common/log_records.h>
#include <tests/renderer/camera_test_support.h>

namespace {

using Clock = cam_test::ManualClockTest;

TEST(ManualScheduler, RunsTasksInDueOrderAsTheClockAdvances) {
    tq::ManualScheduler clock;
    std::vector<std::string> ran;
    clock.post(10, [&] { ran.push_back("10"); });
    clock.post(5, [&] { ran.push_back("5a"); });
    clock.post(5, [&] { ran.push_back("5b"); });
    const auto dropped = clock.post(7, [&] { ran.push_back("7"); });
    // A negative delay counts as due at once, yet the task does not run inside post; it waits for
    // the next advance.
    clock.post(-3, [&] { ran.push_back("now"); });
    clock.cancel(dropped);
    clock.cancel(12345); // unknown: ignored
    // Five tasks were posted and one was cancelled; the unknown id changed nothing, which leaves
    // four.
    EXPECT_EQ(clock.pending(), 4u);
    EXPECT_EQ(clock.next_due_in(), 0);

    EXPECT_EQ(clock.advance(4), 1u);
    EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
    // The clock goes from 4 to 5. Tasks with the same due time run in the order they were posted,
    // and the return value counts the tasks run.
    EXPECT_EQ(clock.advance(1), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "5a", "5b"}));

    // A task posted by a task runs in the same step when it falls due within it, at its own due time.
    std::int64_t chained_at = -1;
    // Posted at time 5, the outer task runs at 6 and the inner one is due at 6 + 3 = 9. It must
    // see 9 as the current time, not the 105 at which the advance ends.
    clock.post(1, [&] { clock.post(3, [&] { chained_at = clock.now(); }); });
    clock.advance(100);
    EXPECT_EQ(chained_at, 9);
    EXPECT_EQ(ran.back(), "10");
    EXPECT_EQ(clock.now(), 105);
    EXPECT_EQ(clock.pending(), 0u);
    // With nothing pending the answer is -1, which keeps it apart from 0, a task that is due now.
    EXPECT_EQ(clock.next_due_in(), -1);
}

TEST_F(Clock, TimerRunsOnceAfterItsDelay) {
    tq::Timer<> timer;
    int calls = 0;
    timer.set_timeout(30, [&] { ++calls; });
    clock_.advance(29);
    EXPECT_EQ(calls, 0);
    clock_.advance(1);
    EXPECT_EQ(calls, 1);
    clock_.advance(1000);
    EXPECT_EQ(calls, 1);

    tq::Timer<int> with_argument;
    int got = 0;
    with_argument.set_timeout(
        5, [&](int v) { got = v; }, 42);
    clock_.advance(5);
    EXPECT_EQ(got, 42);
}

TEST_F(Clock, StopDropsPendingCallsAlsoWhenRestartedAtOnce) {
    tq::Timer<> timer;
    std::vector<int> ran;
    timer.set_timeout(10, [&] { ran.push_back(1); });
    timer.stop();
    EXPECT_TRUE(timer.is_stopped());
    timer.set_timeout(10, [&] { ran.push_back(2); }); // clears the stop flag; the first call stays dropped
    EXPECT_FALSE(timer.is_stopped());
    clock_.advance(50);
    EXPECT_EQ(ran, std::vector<int>{2});
    EXPECT_EQ(clock_.pending(), 0u);
}

TEST_F(Clock, DestroyingATimerCancelsItsCall) {
    bool ran = false;
    {
        auto timer = std::make_unique<tq::Timer<>>();
        timer->set_timeout(10, [&] { ran = true; });
    }
    // The count shows that the destructor removes the call from the scheduler rather than leaving
    // it to run without effect.
    EXPECT_EQ(clock_.pending(), 0u);
    clock_.advance(20);
    EXPECT_FALSE(ran);

    // Even with a scheduler that cannot cancel (installed after the call was posted), nothing reaches the timer.
    tq::ManualScheduler other;
    bool late = false;
    {
        tq::Timer<> timer;
        timer.set_timeout(10, [&] { late = true; });
        tq::set_scheduler(&other);
    }
    // The call is still queued in clock_, so advancing that clock lets it fall due after its timer
    // is gone. Putting clock_ back also keeps the installed pointer from outliving the local
    // scheduler.
    tq::set_scheduler(&clock_);
    clock_.advance(20);
    EXPECT_FALSE(late);
}

TEST_F(Clock, SingleShotRunsOnce) {
    int calls = 0;
    // Called on the class, so there is no timer object to keep alive until the call runs.
    tq::Timer<>::single_shot(1000, [&] { ++calls; });
    clock_.advance(999);
    EXPECT_EQ(calls, 0);
    clock_.advance(5000);
    EXPECT_EQ(calls, 1);
}

TEST(Timer, WithoutASchedulerTheCallIsDroppedWithAnError) {
    tav_test::LogRecords log;
    tq::Scheduler *previous = tq::set_scheduler(nullptr);
    tq::Timer<> timer;
    timer.set_timeout(0, [] {});
    tq::Timer<>::single_shot(0, [] {});
    tq::set_scheduler(previous);
    EXPECT_TRUE(log.contains(el::Level::Error, "no scheduler installed"));
}

} // namespace
