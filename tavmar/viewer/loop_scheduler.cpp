/*
 * Holds delayed tasks in a map keyed by due time and then handle, so the earliest task is at the
 * front and equal times keep posting order. post() and cancel() edit the map, run_due() empties it
 * of what is due, and seconds_to_next() reads only the front. Nothing runs unless a loop calls
 * run_due().
 */
#include <tavmar/viewer/loop_scheduler.h>

#include <algorithm>

namespace tq {

LoopScheduler &LoopScheduler::instance() {
    static LoopScheduler scheduler;
    return scheduler;
}

Scheduler::Handle LoopScheduler::post(int delay_ms, std::function<void()> task) {
    const Handle handle = ++last_handle_;
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(std::max(delay_ms, 0));
    tasks_.emplace(std::make_pair(due, handle), std::move(task));
    return handle;
}

void LoopScheduler::cancel(Handle handle) {
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if (it->first.second == handle) {
            tasks_.erase(it);
            return;
        }
    }
}

std::size_t LoopScheduler::run_due() {
    // Read once, so a task that falls due while others run waits for the next call.
    const Clock::time_point now = Clock::now();
    // Only tasks posted before this call: a task that posts itself again with delay 0 waits for the next turn.
    const Handle last = last_handle_;
    std::size_t count = 0;
    for (;;) {
        auto it = tasks_.begin();
        while (it != tasks_.end() && it->first.first <= now && it->first.second > last)
            ++it;
        if (it == tasks_.end() || it->first.first > now)
            break;
        // Taken out of the map before it runs, because the task may itself post, cancel or clear.
        const std::function<void()> task = std::move(it->second);
        tasks_.erase(it);
        task();
        ++count;
    }
    return count;
}

double LoopScheduler::seconds_to_next() const {
    if (tasks_.empty())
        return -1.0;
    const std::chrono::duration<double> wait = tasks_.begin()->first.first - Clock::now();
    return std::max(wait.count(), 0.0);
}

} // namespace tq
