#ifndef TAVMAR_CORE_SIGNAL_H
#define TAVMAR_CORE_SIGNAL_H

#include <functional>
#include <unordered_map>

namespace tq {

// A change notification: callables stored under integer ids (1, 2, ... never reused), all called by send().
// A receiver must outlive every signal it is connected to. Not copyable. GUI thread only.
template <class... Args> class Signal {
public:
    Signal() = default;
    ~Signal() { disconnect_all(); }
    Signal(const Signal &) = delete;
    Signal &operator=(const Signal &) = delete;

    // Stores the callable and returns its id.
    int connect(std::function<void(Args...)> const &slot) {
        slots_.insert(std::make_pair(++last_id_, slot));
        return last_id_;
    }

    // Calls every stored callable once, in no particular order.
    void send(Args... args) const {
        for (const auto &slot : slots_)
            slot.second(args...);
    }

    // Drops every callable; later ids continue the numbering.
    void disconnect_all() { slots_.clear(); }

    // Drops the callable stored under id; false when there is none.
    bool disconnect(int id) { return slots_.erase(id) > 0; }

private:
    std::unordered_map<int, std::function<void(Args...)>> slots_;
    int last_id_ = 0;
};

// Connects a member function (taking nothing, returning nothing) of receiver; returns the connection id.
template <class Receiver> int connect(Signal<> *signal, Receiver *receiver, void (Receiver::*const &member)()) {
    return signal->connect([receiver, member]() { (receiver->*member)(); });
}

template <class Receiver> int connect(Signal<> *signal, Receiver *receiver, void (Receiver::*const &member)() const) {
    return signal->connect([receiver, member]() { (receiver->*member)(); });
}

} // namespace tq

#endif
