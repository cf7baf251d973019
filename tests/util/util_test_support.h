/*
 * Helpers shared by the util tests: running code in a forked child, capturing log records, and
 * reading or writing whole files. A failed check inside the child becomes its exit code, waitpid
 * hands that to the parent, and EXPECT_CHILD_OK turns it into a failure of the parent's test.
 * Variables changed in the child never reach the parent, so results have to travel through files
 * or that exit code.
 */
#ifndef TESTS_UTIL_UTIL_TEST_SUPPORT_H
#define TESTS_UTIL_UTIL_TEST_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>

#include <tests/common/scoped_env.h>
#include <tests/common/temp_dir.h>

namespace tq_test {

using TempDir = tav_test::TempDir;

// How a child process ended.
struct ChildStatus {
    // These initial values also stand for a fork or wait that failed: neither exited nor signaled,
    // which EXPECT_CHILD_OK treats as a failure.
    bool exited = false;
    int exit_code = -1;
    bool signaled = false;
    int signal = 0;
};

// Runs `body` in a forked child, so that process-wide state (the log configuration, the settings, the
// signal handlers) starts fresh and dies with it. The child exits 0 when `body` raised no test failure.
inline ChildStatus run_in_child(const std::function<void()> &body) {
    // Flushed before the fork, because the child gets a copy of the buffers and pending text would
    // otherwise be printed twice.
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A child that crashes, perhaps on purpose, should leave no core file behind.
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        body();
        // The child inherits the test's results so far, so a failure recorded before the fork
        // counts here too.
        const bool failed = ::testing::Test::HasFailure();
        // _exit runs no static destructors or exit handlers, which belong to the parent, but it
        // does not flush either, so the output is flushed by hand.
        std::cout.flush();
        std::fflush(nullptr);
        ::_exit(failed ? 1 : 0);
    }
    ChildStatus status;
    int raw = 0;
    if (pid < 0 || ::waitpid(pid, &raw, 0) != pid)
        return status;
    status.exited = WIFEXITED(raw);
    // The exit code and the signal number have a meaning only when the matching flag is set;
    // otherwise the defaults stay.
    status.exit_code = status.exited ? WEXITSTATUS(raw) : -1;
    status.signaled = WIFSIGNALED(raw);
    status.signal = status.signaled ? WTERMSIG(raw) : 0;
    return status;
}

// Expects the child to have exited with code 0.
#define EXPECT_CHILD_OK(status)                                                                                        \
    do {                                                                                                               \
        const ::tq_test::ChildStatus child_status_ = (status);                                                         \
        EXPECT_TRUE(child_status_.exited &&child_status_.exit_code == 0)                                               \
            << "child exited=" << child_status_.exited << " code=" << child_status_.exit_code                          \
            << " signal=" << child_status_.signal;                                                                     \
    } while (false)

// A log receiver that keeps every record it gets.
class CapturingLogger : public tq::logging::Logger {
public:
    void send(int level, const std::string &message) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        records_.emplace_back(level, message);
    }
    // Returns a copy made under the lock, so a caller can walk through it while other threads
    // still send records.
    std::vector<std::pair<int, std::string>> records() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const auto &record : records())
            result.push_back(record.second);
        return result;
    }
    // Number of records whose text contains `text`.
    int count(const std::string &text) const {
        // A record counts once, even when the text occurs in it several times.
        int n = 0;
        for (const auto &record : records())
            n += record.second.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    void clear() {
        const std::lock_guard<std::mutex> lock(mutex_);
        records_.clear();
    }

private:
    // Mutable, so that the const readers can lock it as well.
    mutable std::mutex mutex_;
    std::vector<std::pair<int, std::string>> records_;
};

// The outcome of the read is not passed on, so a test notices a failed read by the content it
// compares.
inline std::string read_file(const std::string &path) {
    std::string content;
    tq::file_system::read_file_to_string(path, content);
    return content;
}

// The function called takes the content first and the path second, the reverse of the order here.
inline void write_file(const std::string &path, const std::string &content) {
    tq::file_system::write_string_to_file(content, path);
}

using tav_test::ScopedEnv;

} // namespace tq_test

#endif
