/*
 * Checks what happens to a process that receives a signal after tq::logging::initialize, and the
 * texts written for a crash. Handlers, logging flags and the end of the process affect the whole
 * process, so each scenario runs in a child; the test then reads the child's status and, where
 * needed, the log file it left behind. The later tests call the text functions directly and
 * compare the wording without crashing.
 */
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>

#include "util_test_support.h"

namespace fs = tq::file_system;
using tq_test::read_file;
using tq_test::run_in_child;
using tq_test::TempDir;

namespace {

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Parentheses are required: with braces this would be a string of two characters, the one with
// code 81 and '='.
const std::string kRule(81, '=');

} // namespace

TEST(CrashHandler, RaisedSegmentationFaultIsLoggedThenAborts) {
    TempDir dir;
    const std::string log = dir / "crash.log";
    const tq_test::ChildStatus status = run_in_child([&] {
        tq::logging::initialize(false, true, true, false, log, 9);
        // If raise returned, the child would exit with code 3 and the check for death by signal
        // would fail.
        std::raise(SIGSEGV);
        ::_exit(3); // not reached: the handler aborts
    });
    EXPECT_TRUE(status.signaled);
    // The signal raised was SIGSEGV, so ending with SIGABRT shows that the handler ran and aborted
    // instead of leaving the default action in place.
    EXPECT_EQ(status.signal, SIGABRT);
    const std::string content = read_file(log);
    EXPECT_TRUE(contains(content, "F ")) << content;
    EXPECT_TRUE(contains(content, "Application has crashed due to [SIGSEGV] signal\n"
                                  "    Invalid access to memory\n"
                                  "    Program is trying to read an invalid (unallocated, deleted or corrupted) or "
                                  "inaccessible memory.\n" +
                                      kRule + "\n Tarnwick has encountered a fatal error and has to abort. "))
        << content;
    EXPECT_TRUE(contains(content, "The error has been recorded \nin the log file [" + log + "]."));
    EXPECT_TRUE(contains(content, "*** Check failure stack trace (most recent call first): ***\n"));
}

TEST(CrashHandler, InvalidMemoryAccessIsLoggedThenAborts) {
    TempDir dir;
    const std::string log = dir / "fault.log";
    const tq_test::ChildStatus status = run_in_child([&] {
        tq::logging::initialize(false, true, true, false, log, 9);
        // Both the pointer and its target are volatile, so the compiler has to load the pointer
        // and perform the store; it can't drop the write or build on the known null value. Unlike
        // raise, this makes the hardware produce the signal.
        volatile int *volatile nowhere = nullptr;
        *nowhere = 1;
        ::_exit(3);
    });
    EXPECT_TRUE(status.signaled);
    EXPECT_EQ(status.signal, SIGABRT);
    EXPECT_TRUE(contains(read_file(log), "Application has crashed due to [SIGSEGV] signal"));
}

TEST(CrashHandler, InterruptEndsTheProgramWithoutACrashReport) {
    TempDir dir;
    const std::string log = dir / "interrupt.log";
    const tq_test::ChildStatus status = run_in_child([&] {
        tq::logging::initialize(false, true, true, false, log, 9);
        std::raise(SIGINT);
        ::_exit(3);
    });
    EXPECT_TRUE(status.signaled);
    // The child must die from SIGINT itself, not exit normally or abort, so that whoever started
    // it can tell it was interrupted.
    EXPECT_EQ(status.signal, SIGINT);
    EXPECT_FALSE(contains(read_file(log), "crashed"));
}

TEST(CrashHandler, IgnoredInterruptStaysIgnored) {
    TempDir dir;
    const tq_test::ChildStatus status = run_in_child([&] {
        // Has to be set before initialize, which must notice the ignored state and leave it alone.
        // Shells start some background jobs this way.
        std::signal(SIGINT, SIG_IGN);
        tq::logging::initialize(false, true, true, false, dir / "ignored.log", 9);
        // An ignored signal lets raise return, so the lambda runs to its end and the child
        // finishes normally with code 0.
        std::raise(SIGINT);
    });
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.exit_code, 0);
}

TEST(CrashHandler, NotInstalledBeforeInitialize) {
    // The counterpart to the first test: without initialize the default action applies and the
    // status shows SIGSEGV, not SIGABRT.
    const tq_test::ChildStatus status = run_in_child([] { std::raise(SIGSEGV); });
    EXPECT_TRUE(status.signaled);
    EXPECT_EQ(status.signal, SIGSEGV);
}

TEST(CrashReason, DetailedTextOfTheTable) {
    EXPECT_CHILD_OK(run_in_child([] {
        tq::logging::initialize(false, true, true, false, "", 9);
        EXPECT_EQ(tq::logging::crash_reason(SIGSEGV),
                  "Application has crashed due to [SIGSEGV] signal\n    Invalid access to memory\n    Program is "
                  "trying to read an invalid (unallocated, deleted or corrupted) or inaccessible memory.");
        EXPECT_EQ(tq::logging::crash_reason(SIGABRT),
                  "Application has crashed due to [SIGABRT] signal\n    Abnormal termination\n    Program was "
                  "abnormally terminated.");
        // rfind with position 0 can match only at the very start, so this is a prefix test; the
        // detail lines for SIGFPE are left unchecked.
        EXPECT_EQ(tq::logging::crash_reason(SIGFPE).rfind("Application has crashed due to [SIGFPE] signal\n", 0), 0u);
        // A number without a table entry gets other wording and no detail lines, even though the
        // detailed form is on.
        EXPECT_EQ(tq::logging::crash_reason(99), "Application has crashed due to unknown signal [99]");
    }));
}

TEST(CrashReason, BriefWithoutTheDetailedFlag) {
    EXPECT_CHILD_OK(run_in_child([] {
        // The flag belongs to the whole process, so it is removed inside the child, where later
        // tests aren't affected.
        el::Loggers::removeFlag(el::LoggingFlag::LogDetailedCrashReason);
        EXPECT_EQ(tq::logging::crash_reason(SIGILL), "Application has crashed due to [SIGILL] signal");
    }));
}

TEST(CrashBanner, WithoutLogFileThePleaseLineFollowsTheFirstLine) {
    EXPECT_CHILD_OK(run_in_child([] {
        tq::logging::initialize(false, true, true, false, "", 9);
        const std::string header = tq::logging::stacktrace_failure_header();
        // The prefix stops just before the contact, and the next check resumes at the full stop
        // after it, so the contact can change without breaking the test.
        EXPECT_EQ(header.rfind(kRule + "\n Tarnwick has encountered a fatal error and has to abort. \nPlease report "
                                       "this issue with the complete log, a description of how to reproduce\nthe "
                                       "issue, and possibly your data to ",
                               0),
                  0u)
            << header;
        EXPECT_TRUE(contains(header, ".\n" + kRule + "\n*** Check failure stack trace (most recent call first): ***"));
        // A second call must give the same text, so building the header may not add to or use up
        // any stored state.
        EXPECT_EQ(header, tq::logging::stacktrace_failure_header());
    }));
}
