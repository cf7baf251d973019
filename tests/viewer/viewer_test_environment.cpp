// Each viewer test starts and ends GLFW, closing its connection to the X server; an X server that resets
// when its last client leaves would then be away when the next test connects. The process holds a
// connection of its own from before the first test to its end, waiting for the display a few seconds.

#include <gtest/gtest.h>

#include <tests/common/x_display.h>

namespace {

class DisplayEnvironment : public ::testing::Environment {
public:
    void SetUp() override { tav_test::require_x_display("viewer test harness"); }
};

const bool registered = [] {
    ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);
    return true;
}();

} // namespace
