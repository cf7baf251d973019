#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <tavmar/util/stop_watch.h>

namespace {

// Seconds since `since` on the steady clock, which reads the same monotonic clock as the watch.
double seconds_since(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

TEST(StopWatch, MeasuresElapsedTimeOnTheMonotonicClock) {
    const auto before = std::chrono::steady_clock::now();
    tq::StopWatch watch;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double seconds = watch.elapsed_seconds(3);
    const double outer = seconds_since(before);
    // Rounded to the millisecond; bounded by the sleep and by the clock read around it, however busy the machine.
    EXPECT_GE(seconds, 0.2 - 0.0005);
    EXPECT_LE(seconds, outer + 0.0005);
    const std::string text = watch.time_string(1);
    EXPECT_TRUE(text.size() > 2 && (text.substr(text.size() - 2) == "ms" || text.back() == 's')) << text;
}

TEST(StopWatch, RoundsToThePrecisionGiven) {
    tq::StopWatch watch;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const double three = watch.elapsed_seconds(3);
    const double zero = watch.elapsed_seconds(0);
    EXPECT_DOUBLE_EQ(three * 1000, static_cast<double>(static_cast<long long>(three * 1000 + 0.5)));
    EXPECT_EQ(zero, 0.0);
}

TEST(StopWatch, RestartBeginsAgain) {
    tq::StopWatch watch;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto before = std::chrono::steady_clock::now();
    watch.restart();
    double seconds = watch.elapsed_seconds(3);
    EXPECT_LE(seconds, seconds_since(before) + 0.0005);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    before = std::chrono::steady_clock::now();
    watch.start();
    seconds = watch.elapsed_seconds(3);
    EXPECT_LE(seconds, seconds_since(before) + 0.0005);
}
