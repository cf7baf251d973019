/*
 * Tests tq::Signal with a counting receiver: connections get rising numbers, send calls each one
 * still connected, and a number is not given out again after its connection is dropped.
 */
#include <gtest/gtest.h>

#include <tavmar/core/signal.h>

namespace {

struct Counter {
    int calls = 0;
    // Mutable so that the const member peek can count its calls, which lets the tests connect a
    // const member function too.
    mutable int const_calls = 0;
    void bump() { ++calls; }
    void peek() const { ++const_calls; }
};

TEST(Signal, ConnectNumbersFromOneAndSendCallsEveryConnection) {
    tq::Signal<> signal;
    signal.send(); // nothing connected: nothing happens
    Counter counter;
    EXPECT_EQ(tq::connect(&signal, &counter, &Counter::bump), 1);
    EXPECT_EQ(tq::connect(&signal, &counter, &Counter::bump), 2);
    EXPECT_EQ(tq::connect(&signal, &counter, &Counter::peek), 3);
    signal.send();
    EXPECT_EQ(counter.calls, 2); // the same member connected twice is called twice
    EXPECT_EQ(counter.const_calls, 1);
}

TEST(Signal, DisconnectAllKeepsTheNumbering) {
    tq::Signal<> signal;
    Counter counter;
    for (int i = 0; i < 3; ++i)
        tq::connect(&signal, &counter, &Counter::bump);
    signal.disconnect_all();
    signal.send();
    EXPECT_EQ(counter.calls, 0);
    // The three dropped connections used 1 to 3, so an old number can never match a newer
    // connection.
    EXPECT_EQ(tq::connect(&signal, &counter, &Counter::bump), 4);
}

TEST(Signal, DisconnectDropsOneConnection) {
    tq::Signal<> signal;
    Counter counter;
    const int first = tq::connect(&signal, &counter, &Counter::bump);
    tq::connect(&signal, &counter, &Counter::bump);
    EXPECT_TRUE(signal.disconnect(first));
    // The number is already spent, so a second attempt reports false and leaves the other
    // connection alone.
    EXPECT_FALSE(signal.disconnect(first));
    signal.send();
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(tq::connect(&signal, &counter, &Counter::bump), 3);
}

TEST(Signal, DestructionCallsNothing) {
    // Declared outside the block so that it outlives the signal and can be read afterwards.
    Counter counter;
    {
        tq::Signal<> signal;
        tq::connect(&signal, &counter, &Counter::bump);
    }
    EXPECT_EQ(counter.calls, 0);
}

} // namespace
