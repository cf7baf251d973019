#ifndef TAVMAR_RENDERER_TIMER_H
#define TAVMAR_RENDERER_TIMER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <tavmar/renderer/scheduler.h>
#include <tavmar/util/logging.h>

namespace tq {

// Delayed calls on the GUI thread through the installed Scheduler. A timer has a stop flag: set_timeout() clears
// it and runs the function once after the delay unless stop() comes first. stop() drops every call still
// pending, also when set_timeout() is called again right after it; destroying the timer stops it, so no pending
// call reaches a destroyed object. Without an installed scheduler the call is dropped with an error.
template <class... Args> class Timer {
public:
    Timer() : state_(std::make_shared<State>()) {}
    ~Timer() { stop(); }

    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    void set_timeout(int delay_ms, std::function<void(Args...)> function, Args... args) const {
        state_->stopped = false;
        Scheduler *s = scheduler();
        if (!s) {
            LOG_FIRST_N(3, ERROR, "Timer: no scheduler installed; the timed call is dropped. ");
            return;
        }
        const std::weak_ptr<State> weak = state_;
        const std::uint64_t generation = state_->generation;
        auto handle = std::make_shared<Scheduler::Handle>(0);
        *handle = s->post(delay_ms, [weak, generation, handle, function, args...]() {
            const std::shared_ptr<State> state = weak.lock();
            if (!state || state->stopped || state->generation != generation)
                return;
            state->forget(*handle);
            function(args...);
        });
        state_->pending.push_back(*handle);
    }

    // Sets the stop flag and drops the pending calls.
    void stop() {
        state_->stopped = true;
        ++state_->generation;
        Scheduler *s = scheduler();
        if (s)
            for (const Scheduler::Handle h : state_->pending)
                s->cancel(h);
        state_->pending.clear();
    }

    bool is_stopped() const { return state_->stopped; }

    // Runs function(args...) once, no earlier than delay_ms from now, on the GUI thread.
    static void single_shot(int delay_ms, const std::function<void(Args...)> &function, Args... args) {
        Scheduler *s = scheduler();
        if (!s) {
            LOG_FIRST_N(3, ERROR, "Timer: no scheduler installed; the timed call is dropped. ");
            return;
        }
        s->post(delay_ms, [function, args...]() { function(args...); });
    }

private:
    struct State {
        bool stopped = false;
        std::uint64_t generation = 0;
        std::vector<Scheduler::Handle> pending;
        void forget(Scheduler::Handle h) {
            for (auto it = pending.begin(); it != pending.end(); ++it)
                if (*it == h) {
                    pending.erase(it);
                    return;
                }
        }
    };

    std::shared_ptr<State> state_;
};

} // namespace tq

#endif
