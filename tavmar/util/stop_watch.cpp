/*
 * Measures elapsed time by storing a nanosecond reading at start() and subtracting it from a fresh
 * one at each query, so the watch keeps running after it is read.
 */
#include <tavmar/util/stop_watch.h>

#include <cmath>
#include <ctime>

#include <tavmar/util/string.h>

namespace tq {

namespace {

// The monotonic clock in nanoseconds.
std::int64_t monotonic_count() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

} // namespace

StopWatch::StopWatch() {
    start();
}

void StopWatch::start() {
    frequency_ = 1000000000LL;
    start_count_ = monotonic_count();
}

void StopWatch::restart() {
    start();
}

double StopWatch::seconds() const {
    return static_cast<double>(monotonic_count() - start_count_) / static_cast<double>(frequency_);
}

double StopWatch::elapsed_seconds(int precision) const {
    const double scale = std::pow(10.0, precision);
    // 1.26 s at precision 1 gives 12.6, then floor(13.1) = 13 and so 1.3.
    const double value = seconds() * scale;
    return (value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5)) / scale;
}

std::string StopWatch::time_string(int precision) const {
    // strings::time() expects milliseconds, hence the factor.
    return strings::time(seconds() * 1000.0, precision);
}

} // namespace tq
