#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <tavmar/util/stop_watch.h>

TEST(StopWatch, MeasuresElapsedTimeOnTheMonotonicClock) {
    tq::StopWatch watch;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double seconds = watch.elapsed_seconds(3);
    EXPECT_GE(seconds, 0.2);
    EXPECT_LT(seconds, 5.0);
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
    watch.restart();
    EXPECT_LT(watch.elapsed_seconds(3), 0.09);
    watch.start();
    EXPECT_LT(watch.elapsed_seconds(3), 0.09);
}
