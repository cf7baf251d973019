#ifndef TARNWICK_QT_SCHEDULER_H
#define TARNWICK_QT_SCHEDULER_H

#include <functional>
#include <unordered_map>

#include <QObject>

#include <tavmar/renderer/scheduler.h>

class QTimer;

namespace tq {

// The renderer's timers on Qt's event loop: each posted task is a single-shot QTimer of the GUI thread.
// Installed for the life of the application; the tasks still pending when it is destroyed never run.
// GUI thread only.
class QtScheduler : public QObject, public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;

    Handle post(int delay_ms, std::function<void()> task) override;
    void cancel(Handle handle) override;

    QtScheduler(const QtScheduler &) = delete;
    QtScheduler &operator=(const QtScheduler &) = delete;

private:
    std::unordered_map<Handle, QTimer *> timers_;
    Handle last_handle_ = 0;
};

// Installs a scheduler while it lives and puts the previous one back afterwards.
class ScopedQtScheduler {
public:
    ScopedQtScheduler() : previous_(set_scheduler(&scheduler_)) {}
    ~ScopedQtScheduler() { set_scheduler(previous_); }

    ScopedQtScheduler(const ScopedQtScheduler &) = delete;
    ScopedQtScheduler &operator=(const ScopedQtScheduler &) = delete;

private:
    QtScheduler scheduler_;
    Scheduler *previous_;
};

} // namespace tq

#endif
