#ifndef TAVMAR_RENDERER_SCHEDULER_H
#define TAVMAR_RENDERER_SCHEDULER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include <tavmar/renderer/export.h>

namespace tq {

// Runs callbacks on the GUI thread after a delay. The renderer has no event loop of its own: the host installs
// one scheduler (the application one on its Qt loop, the stand-alone viewer one on its loop, tests a
// ManualScheduler) and every timer of the libraries posts to it. GUI thread only.
class TAV_RENDERER_EXPORT Scheduler {
public:
    // 0 is never a valid handle.
    using Handle = std::uint64_t;

    virtual ~Scheduler();

    // Runs task once on the GUI thread, no earlier than delay_ms milliseconds from now (a negative delay counts
    // as 0), never from inside this call. Returns the task's handle.
    virtual Handle post(int delay_ms, std::function<void()> task) = 0;

    // Drops the task if it has not run yet. Unknown, finished and running handles are ignored, so a task may
    // cancel itself.
    virtual void cancel(Handle handle) = 0;
};

// Installs the scheduler that timers post to (not owned; null uninstalls) and returns the previous one.
TAV_RENDERER_EXPORT Scheduler *set_scheduler(Scheduler *scheduler);
// The installed scheduler, or null.
TAV_RENDERER_EXPORT Scheduler *scheduler();

// A scheduler on a clock that moves only when told to: for tests. Time is in milliseconds from 0.
class TAV_RENDERER_EXPORT ManualScheduler : public Scheduler {
public:
    Handle post(int delay_ms, std::function<void()> task) override;
    void cancel(Handle handle) override;

    // Moves the clock forward by ms (a negative value counts as 0), running every task that falls due on the way
    // in due order (ties in posting order), each with the clock at its due time; tasks posted meanwhile run too
    // when they fall due within the step. Returns the number of tasks run.
    std::size_t advance(std::int64_t ms);

    // Runs the tasks due now (delay 0) without moving the clock.
    std::size_t run_due() { return advance(0); }

    std::int64_t now() const { return now_; }
    // Tasks posted and neither run nor cancelled.
    std::size_t pending() const { return tasks_.size(); }
    // Milliseconds until the earliest pending task falls due, or -1 when none is pending.
    std::int64_t next_due_in() const;

private:
    // Keyed by (due time, posting order).
    std::map<std::pair<std::int64_t, Handle>, std::function<void()>> tasks_;
    std::int64_t now_ = 0;
    Handle last_handle_ = 0;
};

} // namespace tq

#endif
