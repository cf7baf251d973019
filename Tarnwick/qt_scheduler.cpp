/*
 * Runs delayed tasks on Qt timers that are found again by handle. post stores a timer in timers_,
 * and its timeout or cancel takes it out, so the map holds just the tasks still waiting.
 */
#include "qt_scheduler.h"

#include <algorithm>

#include <QTimer>

namespace tq {

QtScheduler::QtScheduler() = default;

QtScheduler::~QtScheduler() {
    for (auto &entry : timers_)
        entry.second->stop();
}

Scheduler::Handle QtScheduler::post(int delay_ms, std::function<void()> task) {
    const Handle handle = ++last_handle_;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // A negative delay counts as 0, which runs the task as soon as the event loop gets to it.
    timer->setInterval(std::max(delay_ms, 0));
    connect(timer, &QTimer::timeout, this, [this, handle, timer, task = std::move(task)]() {
        // Forgotten before the task runs, so that a task cancelling itself is ignored.
        timers_.erase(handle);
        // Not a plain delete: this lambda and its task belong to the timer's connection and must
        // outlive the call.
        timer->deleteLater();
        task();
    });
    timers_.emplace(handle, timer);
    timer->start();
    return handle;
}

void QtScheduler::cancel(Handle handle) {
    const auto found = timers_.find(handle);
    if (found == timers_.end())
        return;
    found->second->stop();
    found->second->deleteLater();
    timers_.erase(found);
}

} // namespace tq
