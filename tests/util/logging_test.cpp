#include <gtest/gtest.h>

#include <tavmar/util/logging.h>

TEST(Logging, InitializeMarksInitialized) {
    tq::logging::initialize(false, true, true, false, "", 9);
    EXPECT_TRUE(tq::logging::is_initialized());
    EXPECT_TRUE(tq::logging::log_file().empty());
    LOG(INFO) << "hello";
}
