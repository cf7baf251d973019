#ifndef TAVMAR_UTIL_STOP_WATCH_H
#define TAVMAR_UTIL_STOP_WATCH_H

#include <cstdint>
#include <string>

#include <tavmar/util/export.h>

namespace tq {

// A wall-clock timer on the monotonic clock (unaffected by changes of the system time). Starts at
// construction. May be used from any thread; one watch is not meant to be shared between threads.
class TAV_UTIL_EXPORT StopWatch {
public:
    StopWatch();

    // Both restart the watch.
    void start();
    void restart();

    // Seconds since the last start, rounded half away from zero to `precision` decimal places.
    double elapsed_seconds(int precision = 1) const;

    // Milliseconds since the last start formatted by tq::strings::time (for example "1.5m", "830.2ms").
    std::string time_string(int precision = 1) const;

private:
    double seconds() const;

    std::int64_t frequency_; // ticks per second
    std::int64_t start_count_;
};

} // namespace tq

#endif
