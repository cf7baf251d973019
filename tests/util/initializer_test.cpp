/*
 * Checks what start-up sets and logs, and then the version numbers and the console style table.
 * The start-up cases run in a child because initialize changes process-wide state such as the
 * logger, the settings and the resource folder, which would otherwise carry over into later tests.
 * Each child installs its logger before calling initialize, so that messages written during
 * start-up are counted.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/util/console_style.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/initializer.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/resource.h>
#include <tavmar/util/setting.h>
#include <tavmar/util/version.h>

#include "util_test_support.h"

namespace fs = tq::file_system;
using tq_test::run_in_child;
using tq_test::TempDir;

// The files beside the executable are shared with other test processes that may run at the same time,
// so these cases look at what was logged rather than at whether a file exists.

TEST(Initializer, WithoutFilesOnlyTheResourceFolderIsStored) {
    TempDir dir;
    ASSERT_TRUE(fs::create_directory(dir / "res"));
    EXPECT_CHILD_OK(run_in_child([&] {
        tq_test::CapturingLogger receiver;
        tq::initialize(false, false, dir / "res");
        EXPECT_TRUE(tq::logging::is_initialized());
        EXPECT_EQ(tq::logging::log_file(), "");
        EXPECT_EQ(receiver.count("setting file created"), 0);
        EXPECT_EQ(receiver.count("Setting loaded"), 0);
        // With no settings file read, this is the value the setting has by default.
        EXPECT_EQ(tq::setting::material_shininess, 64.0f);
        EXPECT_EQ(tq::resource::directory(), dir / "res");
    }));
}

TEST(Initializer, WithFilesTheLogAndTheSettingsLieBesideTheExecutable) {
    // Log and settings file share the program's path and differ only in the suffix added to it.
    const std::string base = fs::executable_directory() + "/" + fs::base_name(fs::executable());
    EXPECT_CHILD_OK(run_in_child([&] {
        tq_test::CapturingLogger receiver;
        tq::initialize(true, true, "/nonexistent/resources");
        EXPECT_EQ(tq::logging::log_file(), base + ".log");
        EXPECT_TRUE(fs::is_file(base + ".ini"));
        // Another run may have left the settings file behind, so either message is right, but
        // exactly one of the two has to appear.
        EXPECT_EQ(receiver.count("setting file created: " + base + ".ini") +
                      receiver.count("Setting loaded: " + base + ".ini"),
                  1);
    }));
}

TEST(Version, IsZeroOneOne) {
    EXPECT_EQ(tq::version(), "0.1.1");
    EXPECT_EQ(tq::version_major(), 0);
    EXPECT_EQ(tq::version_minor(), 1);
    EXPECT_EQ(tq::version_patch(), 1);
}

TEST(ConsoleStyle, TableOfEscapeSequences) {
    using tq::console::styles;
    // One reset entry and seven groups of eight colours make 57, so the last index is 56.
    ASSERT_EQ(styles.size(), 57u);
    EXPECT_EQ(styles[tq::console::reset], "\x1b[0m");
    EXPECT_EQ(styles[tq::console::black], "\x1b[0;30m");
    EXPECT_EQ(styles[tq::console::white], "\x1b[0;37m");
    EXPECT_EQ(styles[tq::console::bold_red], "\x1b[1;31m");
    EXPECT_EQ(styles[tq::console::underline_white], "\x1b[4;37m");
    EXPECT_EQ(styles[tq::console::background_black], "\x1b[40m");
    EXPECT_EQ(styles[tq::console::high_cyan], "\x1b[0;96m");
    EXPECT_EQ(styles[tq::console::bold_high_black], "\x1b[1;90m");
    EXPECT_EQ(styles[tq::console::background_high_white], "\x1b[0;107m");
    EXPECT_EQ(static_cast<int>(tq::console::background_high_white), 56);
    EXPECT_TRUE(tq::console::terminal_supports_styles());
    std::ostringstream out;
    // Streaming a style must write its escape sequence and not the number behind the enumerator.
    out << tq::console::red << "x" << tq::console::reset;
    EXPECT_EQ(out.str(), "\x1b[0;31mx\x1b[0m");
}
