/*
 * Keeps one process-wide scheduler pointer and implements a manual clock whose tasks sit in a map
 * sorted by due time and handle. Posting adds to the map, cancelling searches it by handle, and
 * advancing takes tasks from its front.
 */
#include <tavmar/renderer/scheduler.h>

#include <algorithm>

namespace tq {

namespace {

Scheduler *installed_scheduler = nullptr;

} // namespace

Scheduler::~Scheduler() = default;

Scheduler *set_scheduler(Scheduler *scheduler) {
    // After the swap the parameter holds the previous scheduler.
    std::swap(installed_scheduler, scheduler);
    return scheduler;
}

Scheduler *scheduler() {
    return installed_scheduler;
}

Scheduler::Handle ManualScheduler::post(int delay_ms, std::function<void()> task) {
    const Handle handle = ++last_handle_;
    tasks_.emplace(std::make_pair(now_ + std::max(delay_ms, 0), handle), std::move(task));
    return handle;
}

void ManualScheduler::cancel(Handle handle) {
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if (it->first.second == handle) {
            tasks_.erase(it);
            return;
        }
    }
}

std::size_t ManualScheduler::advance(std::int64_t ms) {
    const std::int64_t end = now_ + std::max<std::int64_t>(ms, 0);
    std::size_t count = 0;
    while (!tasks_.empty() && tasks_.begin()->first.first <= end) {
        auto first = tasks_.begin();
        now_ = first->first.first;
        // The task leaves the map before it runs, so it can post or cancel without disturbing this
        // loop.
        const std::function<void()> task = std::move(first->second);
        tasks_.erase(first);
        task();
        ++count;
    }
    now_ = end;
    return count;
}

std::int64_t ManualScheduler::next_due_in() const {
    return tasks_.empty() ? -1 : tasks_.begin()->first.first - now_;
}

} // namespace tq
