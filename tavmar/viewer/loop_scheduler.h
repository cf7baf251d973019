#ifndef TAVMAR_VIEWER_LOOP_SCHEDULER_H
#define TAVMAR_VIEWER_LOOP_SCHEDULER_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <utility>

#include <tavmar/renderer/scheduler.h>

namespace tq {

// The one-shots of the stand-alone viewers: a list of (due time, task) that the viewer loop services at the
// start of each turn, and whose earliest due time bounds the loop's wait. One per process, shared by every
// viewer; GUI thread only.
class LoopScheduler : public Scheduler {
public:
    using Clock = std::chrono::steady_clock;

    static LoopScheduler &instance();

    Handle post(int delay_ms, std::function<void()> task) override;
    void cancel(Handle handle) override;

    // Runs, in due order (ties in posting order), every task due now; tasks posted meanwhile wait for the
    // next call. Returns the number run.
    std::size_t run_due();
    // Seconds until the earliest pending task (0 when one is due), or a negative value when none is pending.
    double seconds_to_next() const;
    std::size_t pending() const { return tasks_.size(); }
    // Drops every pending task (when the last viewer closes: no loop is left to run them).
    void clear() { tasks_.clear(); }

private:
    std::map<std::pair<Clock::time_point, Handle>, std::function<void()>> tasks_;
    Handle last_handle_ = 0;
};

} // namespace tq

#endif
