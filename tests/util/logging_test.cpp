#include <csignal>
#include <cstring>
#include <regex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>

#include "util_test_support.h"

namespace fs = tq::file_system;
using tq_test::CapturingLogger;
using tq_test::read_file;
using tq_test::run_in_child;
using tq_test::ScopedEnv;
using tq_test::TempDir;
using tq_test::write_file;

namespace {

const std::string kStartLine = std::string(65, '=') + " program started ...\n";

// Initialises the log as tq::initialize does, with the given file.
void initialize_log(const std::string &file) {
    tq::logging::initialize(false, true, true, false, file, 9);
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Redirects standard output into a file for the life of the object.
class StdoutToFile {
public:
    explicit StdoutToFile(const std::string &path) {
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::close(fd);
    }
    ~StdoutToFile() {
        std::cout.flush();
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }

private:
    int saved_ = -1;
};

} // namespace

TEST(Logging, LineFormatIsLevelDateTimeFileLineMessage) {
    TempDir dir;
    const std::string log = dir / "format.log";
    EXPECT_CHILD_OK(run_in_child([&] {
        initialize_log(log);
        const int line = __LINE__ + 1;
        LOG(WARNING) << "format probe";
        const std::string content = read_file(log);
        const std::regex pattern("(^|\\n)W \\d{2}/\\d{2}/\\d{4} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} logging_test\\.cpp:" +
                                 std::to_string(line) + "\\] format probe\\n");
        EXPECT_TRUE(std::regex_search(content, pattern)) << content;
    }));
}

TEST(Logging, LevelLettersOfTheFiveLevels) {
    TempDir dir;
    const std::string log = dir / "levels.log";
    EXPECT_CHILD_OK(run_in_child([&] {
        initialize_log(log);
        LOG(INFO) << "level-info";
        LOG(WARNING) << "level-warning";
        LOG(ERROR) << "level-error";
        LOG(FATAL) << "level-fatal (does not end the process)";
        VLOG(1) << "level-verbose";
        const std::string content = read_file(log);
        for (const auto &[letter, text] : std::vector<std::pair<std::string, std::string>>{{"I", "level-info"},
                                                                                           {"W", "level-warning"},
                                                                                           {"E", "level-error"},
                                                                                           {"F", "level-fatal"},
                                                                                           {"V", "level-verbose"}}) {
            EXPECT_TRUE(std::regex_search(content, std::regex("(^|\\n)" + letter + " [^\\n]*\\] " + text)))
                << letter << " " << text << "\n"
                << content;
        }
    }));
}

TEST(Logging, RepeatedSiteIsLoggedThreeTimesWithItsHitCount) {
    CapturingLogger receiver;
    for (int i = 0; i < 5; ++i)
        LOG_N_TIMES(3, ERROR) << "repeated problem. " << ELPP_COUNTER_POS;
    const std::vector<std::string> expected = {"repeated problem. 1", "repeated problem. 2", "repeated problem. 3"};
    EXPECT_EQ(receiver.messages(), expected);
    for (const auto &record : receiver.records())
        EXPECT_EQ(record.first, static_cast<int>(el::Level::Error));
}

TEST(Logging, LimitedSiteSpanningLinesEndsWithItsHitCount) {
    CapturingLogger receiver;
    for (int i = 0; i < 5; ++i)
        LOG_FIRST_N(3, WARNING,
                    "split "
                        << "problem. ");
    const std::vector<std::string> expected = {"split problem. 1", "split problem. 2", "split problem. 3"};
    EXPECT_EQ(receiver.messages(), expected);
}

TEST(Logging, InitializeWithoutFileWritesNoFile) {
    TempDir dir;
    EXPECT_CHILD_OK(run_in_child([&] {
        ASSERT_TRUE(fs::set_current_working_directory(dir.path()));
        initialize_log("");
        EXPECT_TRUE(tq::logging::is_initialized());
        EXPECT_EQ(tq::logging::log_file(), "");
        LOG(WARNING) << "console only";
        std::vector<std::string> entries;
        fs::get_directory_entries(dir.path(), entries);
        EXPECT_TRUE(entries.empty());
    }));
}

TEST(Logging, ExistingFileKeepsContentAndGetsBlankLinesAndStartLine) {
    TempDir dir;
    const std::string log = dir / "existing.log";
    write_file(log, "old content\n");
    EXPECT_CHILD_OK(run_in_child([&] {
        initialize_log(log);
        EXPECT_EQ(tq::logging::log_file(), log);
        LOG(ERROR) << "new record";
        const std::string content = read_file(log);
        EXPECT_EQ(content.rfind("old content\n\n\n" + kStartLine, 0), 0u) << content;
        EXPECT_TRUE(contains(content, "] new record\n"));
    }));
}

TEST(Logging, NewFileBeginsWithTheStartLine) {
    TempDir dir;
    const std::string log = dir / "new.log";
    EXPECT_CHILD_OK(run_in_child([&] {
        initialize_log(log);
        const std::string content = read_file(log);
        EXPECT_EQ(content.rfind(kStartLine, 0), 0u) << content;
    }));
}

TEST(Logging, DefaultFileLiesBesideTheExecutable) {
    const std::string expected = fs::executable_directory() + "/" + fs::base_name(fs::executable()) + ".log";
    EXPECT_CHILD_OK(run_in_child([&] {
        initialize_log("default");
        EXPECT_EQ(tq::logging::log_file(), expected);
        EXPECT_TRUE(fs::is_file(expected));
    }));
}

TEST(Logging, UnwritablePlaceFallsBackToCurrentFolderAndEmptiesIt) {
    TempDir dir;
    ASSERT_TRUE(fs::create_directory(dir / "cwd"));
    write_file(dir / "cwd/app.log", "stale fallback content\n");
    const std::string wanted = dir / "missing/folder/app.log";
    EXPECT_CHILD_OK(run_in_child([&] {
        ASSERT_TRUE(fs::set_current_working_directory(dir / "cwd"));
        CapturingLogger receiver;
        initialize_log(wanted);
        EXPECT_EQ(tq::logging::log_file(), dir / "cwd/app.log");
        const std::string content = read_file(dir / "cwd/app.log");
        EXPECT_EQ(content.rfind(kStartLine, 0), 0u) << content;
        EXPECT_FALSE(contains(content, "stale fallback content"));
        EXPECT_TRUE(contains(content, "failed to create log file: " + wanted)) << content;
        EXPECT_EQ(receiver.count("failed to create log file: " + wanted), 1);
    }));
}

TEST(Logging, FallbackDoesNotFollowASymbolicLink) {
    TempDir dir;
    ASSERT_TRUE(fs::create_directory(dir / "cwd"));
    ASSERT_TRUE(fs::create_directory(dir / "config"));
    write_file(dir / "victim.txt", "precious\n");
    ASSERT_EQ(::symlink((dir / "victim.txt").c_str(), (dir / "cwd/app.log").c_str()), 0);
    EXPECT_CHILD_OK(run_in_child([&] {
        ASSERT_TRUE(fs::set_current_working_directory(dir / "cwd"));
        ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
        initialize_log(dir / "missing/app.log");
        LOG(ERROR) << "after fallback";
        EXPECT_EQ(tq::logging::log_file(), dir / "config/app.log");
    }));
    EXPECT_EQ(read_file(dir / "victim.txt"), "precious\n");
    EXPECT_TRUE(contains(read_file(dir / "config/app.log"), "] after fallback"));
}

TEST(Logging, FallbackAcceptsOnlyRegularFiles) {
    TempDir dir;
    ASSERT_TRUE(fs::create_directory(dir / "cwd"));
    ASSERT_TRUE(fs::create_directory(dir / "config"));
    ASSERT_EQ(::mkfifo((dir / "cwd/app.log").c_str(), 0644), 0);
    EXPECT_CHILD_OK(run_in_child([&] {
        ASSERT_TRUE(fs::set_current_working_directory(dir / "cwd"));
        ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
        initialize_log(dir / "missing/app.log");
        EXPECT_EQ(tq::logging::log_file(), dir / "config/app.log");
    }));
}

TEST(Logging, AllPlacesFailingLeavesTheConsoleOnly) {
    TempDir dir;
    ASSERT_TRUE(fs::create_directory(dir / "cwd"));
    ASSERT_TRUE(fs::create_directory(dir / "cwd/app.log")); // a folder where the file would go
    EXPECT_CHILD_OK(run_in_child([&] {
        ASSERT_TRUE(fs::set_current_working_directory(dir / "cwd"));
        ScopedEnv config("XDG_CONFIG_HOME", (dir / "no/such/config").c_str());
        CapturingLogger receiver;
        initialize_log(dir / "missing/app.log");
        EXPECT_EQ(tq::logging::log_file(), "");
        EXPECT_TRUE(tq::logging::is_initialized());
        LOG(WARNING) << "still logging";
        EXPECT_EQ(receiver.count("still logging"), 1);
        EXPECT_FALSE(contains(tq::logging::stacktrace_failure_header(), "log file"));
    }));
}

TEST(Logging, SecondInitializeWarnsAndKeepsTheFirstConfiguration) {
    TempDir dir;
    EXPECT_CHILD_OK(run_in_child([&] {
        initialize_log(dir / "first.log");
        CapturingLogger receiver;
        initialize_log(dir / "second.log");
        EXPECT_EQ(receiver.count("Logging has already been initialized"), 1);
        EXPECT_EQ(tq::logging::log_file(), dir / "first.log");
        EXPECT_FALSE(fs::is_file(dir / "second.log"));
    }));
}

TEST(Logging, ConsoleSwitchesOfTheApplication) {
    TempDir dir;
    const std::string out = dir / "stdout.txt";
    const std::string log = dir / "switches.log";
    EXPECT_CHILD_OK(run_in_child([&] {
        {
            StdoutToFile redirect(out);
            initialize_log(log);
            LOG(INFO) << "info-record";
            LOG(WARNING) << "warning-record";
            LOG(ERROR) << "error-record";
            LOG(FATAL) << "fatal-record";
            VLOG(1) << "verbose-1-record";
            VLOG(9) << "verbose-9-record";
            VLOG(10) << "verbose-10-record";
        }
        const std::string console = read_file(out);
        const std::string file = read_file(log);
        EXPECT_FALSE(contains(console, "info-record"));
        EXPECT_TRUE(contains(console, "warning-record"));
        EXPECT_TRUE(contains(console, "error-record"));
        EXPECT_TRUE(contains(console, "fatal-record"));
        EXPECT_FALSE(contains(console, "verbose-1-record"));
        for (const char *text :
             {"info-record", "warning-record", "error-record", "fatal-record", "verbose-1-record", "verbose-9-record"})
            EXPECT_TRUE(contains(file, text)) << text;
        EXPECT_FALSE(contains(file, "verbose-10-record"));
    }));
}

TEST(LoggingReceiver, TrailingNewlinesAreRemoved) {
    CapturingLogger receiver;
    LOG(INFO) << "two newlines\n\n";
    LOG(INFO) << "\n\n";
    const std::vector<std::string> expected = {"two newlines", ""};
    EXPECT_EQ(receiver.messages(), expected);
}

TEST(LoggingReceiver, LaterReceiverReplacesTheEarlierOne) {
    CapturingLogger first;
    CapturingLogger second;
    LOG(WARNING) << "to the second";
    EXPECT_EQ(first.records().size(), 0u);
    ASSERT_EQ(second.records().size(), 1u);
    EXPECT_EQ(second.records()[0].first, static_cast<int>(el::Level::Warning));
    EXPECT_EQ(second.records()[0].second, "to the second");
}

TEST(LoggingReceiver, DestroyedReceiverReceivesNothing) {
    // The receiver lives in a buffer that is overwritten after its destruction: a record delivered to
    // it would call through a garbage table and crash.
    alignas(CapturingLogger) unsigned char buffer[sizeof(CapturingLogger)];
    auto *receiver = new (buffer) CapturingLogger;
    LOG(INFO) << "while alive";
    EXPECT_EQ(receiver->count("while alive"), 1);
    receiver->~CapturingLogger();
    std::memset(buffer, 0xA5, sizeof(buffer));
    LOG(INFO) << "after destruction";
    SUCCEED();
}

TEST(LoggingReceiver, DestroyingAReplacedReceiverKeepsTheCurrentOne) {
    CapturingLogger current_before;
    auto *older = new CapturingLogger;
    CapturingLogger current;
    delete older;
    LOG(INFO) << "to the current";
    EXPECT_EQ(current.count("to the current"), 1);
    EXPECT_EQ(current_before.count("to the current"), 0);
}

TEST(Logging, FatalRecordBeforeInitializeDoesNotEndTheProcess) {
    EXPECT_CHILD_OK(run_in_child([&] {
        ASSERT_FALSE(tq::logging::is_initialized());
        LOG(FATAL) << "fatal-before-initialize";
    }));
}
