#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/util/progress.h>

namespace {

// Records every report it receives.
class RecordingClient : public tq::ProgressClient {
public:
    void notify(std::size_t percent, bool update_viewer) override { reports.emplace_back(percent, update_viewer); }
    std::vector<std::size_t> percents() const {
        std::vector<std::size_t> result;
        for (const auto &report : reports)
            result.push_back(report.first);
        return result;
    }
    std::vector<std::pair<std::size_t, bool>> reports;
};

using Percents = std::vector<std::size_t>;

} // namespace

// Each case runs its counters in a scope of its own; the receiver sees every percentage, in order.
TEST(Progress, ReportsThePercentagesOfEachSequence) {
    struct Case {
        const char *name;
        std::function<void()> steps;
        Percents expected;
    };
    const std::vector<Case> cases = {
        {"five items stepped after each of the first four",
         [] {
             tq::ProgressLogger progress(5, true);
             for (int i = 0; i < 4; ++i)
                 progress.next();
         },
         {0, 25, 50, 75, 100, 100}},
        {"a maximum of one reports 100 at the first step",
         [] {
             tq::ProgressLogger progress(1, true);
             progress.next();
         },
         {0, 100, 100}},
        {"a maximum of zero reports only start and end",
         [] {
             tq::ProgressLogger progress(0, true);
             progress.next();
             progress.notify(1000);
         },
         {0, 100}},
        {"a nested counter is not reported",
         [] {
             tq::ProgressLogger outer(3, true);
             {
                 tq::ProgressLogger inner(2, true);
                 inner.next();
                 inner.next();
             }
             outer.next();
         },
         {0, 50, 100}},
        {"a quiet counter reports only its end",
         [] {
             tq::ProgressLogger progress(4, true, true);
             progress.next();
             progress.done();
         },
         {100}},
        {"past the maximum is reported as 100 once",
         [] {
             tq::ProgressLogger progress(3, true);
             progress.notify(4); // 200 %
             progress.notify(4);
         },
         {0, 100, 100}},
        {"reset starts again against the new maximum",
         [] {
             tq::ProgressLogger progress(3, true);
             progress.next();    // 50
             progress.reset(5);  // 0 again
             progress.notify(2); // 50
             progress.reset(9);  // 0
             progress.reset(9);  // unchanged: nothing
         },
         {0, 50, 0, 50, 0, 100}},
    };
    for (const Case &c : cases) {
        RecordingClient client;
        c.steps();
        EXPECT_EQ(client.percents(), c.expected) << c.name;
    }
}

TEST(Progress, UpdateViewerIsPassedThrough) {
    for (const bool update_viewer : {true, false}) {
        RecordingClient client;
        {
            tq::ProgressLogger progress(5, update_viewer);
            progress.next();
        }
        ASSERT_EQ(client.reports.size(), 3u);
        for (const auto &report : client.reports)
            EXPECT_EQ(report.second, update_viewer);
    }
}

TEST(Progress, OnlyChangedPercentagesAreReported) {
    RecordingClient client;
    {
        tq::ProgressLogger progress(1000001, true);
        for (int i = 0; i < 1000000; ++i)
            progress.next();
    }
    EXPECT_EQ(client.reports.size(), 102u); // 0..100 once each, then the destructor's 100
}

TEST(Progress, CancelHoldsUntilTheNextOutermostCounter) {
    RecordingClient client;
    {
        tq::ProgressLogger outer(10, true);
        tq::ProgressLogger inner(10, true);
        EXPECT_FALSE(outer.is_canceled());
        client.cancel();
        EXPECT_TRUE(outer.is_canceled());
        EXPECT_TRUE(inner.is_canceled());
        tq::ProgressLogger nested(10, true);
        EXPECT_TRUE(nested.is_canceled());
    }
    tq::ProgressLogger next_operation(10, true);
    EXPECT_FALSE(next_operation.is_canceled());
}

TEST(Progress, WithoutReceiverReportsAreDropped) {
    tq::ProgressLogger progress(3, true);
    progress.next();
    progress.done();
    EXPECT_EQ(tq::internal::Progress::instance()->client(), nullptr);
}

TEST(Progress, LaterReceiverReplacesTheEarlierAndUnregistersWhenDestroyed) {
    RecordingClient first;
    {
        RecordingClient second;
        { tq::ProgressLogger progress(2, true); }
        EXPECT_TRUE(first.reports.empty());
        EXPECT_EQ(second.percents(), (Percents{0, 100}));
    }
    EXPECT_EQ(tq::internal::Progress::instance()->client(), nullptr);
    { tq::ProgressLogger progress(2, true); }
    EXPECT_TRUE(first.reports.empty());
}

TEST(Progress, ConsoleBar) {
    testing::internal::CaptureStdout();
    tq::print_progress(0.5f);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\r 50% [" + std::string(30, '|') + std::string(30, ' ') + "]");
}
