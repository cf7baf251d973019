#include <tavmar/util/logging.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <sstream>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tavmar/util/file_system.h>

#ifndef TAV_MAINTAINER_CONTACT
#define TAV_MAINTAINER_CONTACT "the Tarnwick maintainers (maintainers@tarnwick.invalid)"
#endif

namespace tq {

namespace logging {

bool logging_initialized = false;
std::string log_file_name;

namespace {

const char *const kDispatcherId = "Tav-Logger";
const char *const kLineFormat = "%levshort %datetime{%d/%M/%Y %H:%m:%s.%g} %fbase:%line] %msg";
const char *const kMaxLogFileSize = "1048576";

// The registered receiver and the lock that delivery and unregistration share. Both are leaked on
// purpose: records may still be logged while static objects are destroyed at exit.
Logger *&receiver() {
    static Logger *instance = nullptr;
    return instance;
}

std::recursive_mutex &receiver_mutex() {
    static auto *mutex = new std::recursive_mutex;
    return *mutex;
}

// The log file in use: its path, and the name under which the logging library opens it.
struct LogTarget {
    std::string path;
    std::string library_name;
};

// Opens the log file and writes the start line; the open descriptor, or -1. At the first place the
// file is appended to; at a fallback place it is started afresh and never reached through a symbolic
// link. Only regular files are accepted (O_NONBLOCK keeps a FIFO from blocking the open).
int open_and_mark(const std::string &path, bool fallback) {
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    flags |= fallback ? O_NOFOLLOW : O_APPEND;
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return -1;
    struct stat status {};
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (ok && fallback)
        ok = ::ftruncate(fd, 0) == 0;
    if (ok) {
        std::string text = (!fallback && status.st_size > 0) ? "\n\n" : "";
        text += std::string(65, '=') + " program started ...\n";
        ok = file_system::internal::write_all(fd, text);
    }
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A fallback file is handed to the logging library as /proc/self/fd/N of the descriptor that was
// checked, which stays open for the life of the process: the library, which opens files by name,
// then writes to that very file even if the name is replaced by a symbolic link in the meantime.
LogTarget fallback_target(const std::string &path, int fd) {
    const std::string proc_name = "/proc/self/fd/" + std::to_string(fd);
    if (file_system::is_file(proc_name))
        return {path, proc_name};
    ::close(fd);
    return {path, path};
}

// Resolves, opens and marks the log file; empty when no file is in use.
LogTarget resolve_log_file(const std::string &log_file, std::string &failure_message) {
    std::string name = log_file;
    if (log_file == "default") {
        const std::string exe = file_system::executable();
        name = file_system::parent_directory(exe) + "/" + file_system::base_name(exe) + ".log";
    }
    if (name.empty())
        return {};
    const int fd = open_and_mark(name, false);
    if (fd >= 0) {
        ::close(fd);
        return {name, name};
    }
    if (log_file != "default")
        failure_message = "failed to create log file: " + name;
    const std::string simple = file_system::simple_name(name);
    if (simple.empty())
        return {};
    for (const std::string &folder : {file_system::current_working_directory(), file_system::home_directory()}) {
        if (folder.empty())
            continue;
        const std::string path = folder + "/" + simple;
        const int fallback_fd = open_and_mark(path, true);
        if (fallback_fd >= 0)
            return fallback_target(path, fallback_fd);
    }
    return {};
}

el::Configurations make_configuration(const std::string &library_name, bool info_to_console, bool warning_to_console,
                                      bool error_to_console, bool verbose_to_console) {
    el::Configurations conf;
    conf.setToDefault();
    conf.setGlobally(el::ConfigurationType::Format, kLineFormat);
    if (!library_name.empty()) {
        conf.setGlobally(el::ConfigurationType::ToFile, "true");
        conf.setGlobally(el::ConfigurationType::Filename, library_name);
        conf.setGlobally(el::ConfigurationType::MaxLogFileSize, kMaxLogFileSize);
    } else {
        conf.setGlobally(el::ConfigurationType::ToFile, "false");
    }
    const auto to_console = [&conf](el::Level level, bool on) {
        conf.set(level, el::ConfigurationType::ToStandardOutput, on ? "true" : "false");
    };
    to_console(el::Level::Info, info_to_console);
    to_console(el::Level::Warning, warning_to_console);
    to_console(el::Level::Error, error_to_console);
    to_console(el::Level::Fatal, error_to_console);
    to_console(el::Level::Verbose, verbose_to_console);
    return conf;
}

// Installs crash_handler for SIGFPE, SIGILL and SIGSEGV through the library's hook (which also takes
// SIGINT), then gives SIGINT back its previous disposition: an interrupt is an orderly stop, not a
// crash to report.
void install_crash_handler() {
    // SIGINT is blocked meanwhile, so an interrupt in between still meets the previous disposition.
    sigset_t interrupt, previous_mask;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &interrupt, &previous_mask);
    struct sigaction previous_sigint {};
    ::sigaction(SIGINT, nullptr, &previous_sigint);
    el::Helpers::setCrashHandler(crash_handler);
    ::sigaction(SIGINT, &previous_sigint, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    // Work the handler would otherwise do after the crash: build the banner, load the unwinder.
    stacktrace_failure_header();
    void *frames[4];
    ::backtrace(frames, 4);
}

} // namespace

void initialize(bool info_to_console, bool warning_to_console, bool error_to_console, bool verbose_to_console,
                const std::string &log_file, int verbosity) {
    if (logging_initialized) {
        LOG(WARNING) << "Logging has already been initialized";
        return;
    }
    std::string failure_message;
    const LogTarget target = resolve_log_file(log_file, failure_message);
    log_file_name = file_system::convert_to_native_style(target.path);

    const el::Configurations conf = make_configuration(target.library_name, info_to_console, warning_to_console,
                                                       error_to_console, verbose_to_console);
    el::Loggers::setDefaultConfigurations(conf, true);
    el::Loggers::reconfigureLogger("default", conf);

    el::Loggers::addFlag(el::LoggingFlag::ColoredTerminalOutput);
    el::Loggers::addFlag(el::LoggingFlag::LogDetailedCrashReason);
    el::Loggers::addFlag(el::LoggingFlag::DisableApplicationAbortOnFatalLog);

    install_crash_handler();

    el::Loggers::setVerboseLevel(static_cast<el::base::type::VerboseLevel>(static_cast<std::uint16_t>(verbosity)));
    VLOG(1) << "Executable path: " << file_system::executable_directory();
    VLOG(1) << "Current working dir: " << file_system::current_working_directory();
    if (!failure_message.empty())
        VLOG(1) << failure_message;

    logging_initialized = true;
}

bool is_initialized() {
    return logging_initialized;
}

std::string log_file() {
    return log_file_name;
}

Logger::Logger() {
    {
        std::lock_guard<std::recursive_mutex> lock(receiver_mutex());
        receiver() = this;
    }
    el::Helpers::installLogDispatchCallback<Dispatcher>(kDispatcherId);
}

Logger::~Logger() {
    std::lock_guard<std::recursive_mutex> lock(receiver_mutex());
    if (receiver() == this)
        receiver() = nullptr;
}

void Dispatcher::handle(const el::LogDispatchData *data) {
    if (data == nullptr || data->logMessage() == nullptr)
        return;
    std::string message = data->logMessage()->message();
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    std::lock_guard<std::recursive_mutex> lock(receiver_mutex());
    if (receiver() != nullptr)
        receiver()->send(static_cast<int>(data->logMessage()->level()), message);
}

std::string crash_reason(int signal) {
    std::ostringstream text;
    for (int i = 0; i < el::base::consts::kCrashSignalsCount; ++i) {
        const auto &entry = el::base::consts::kCrashSignals[i];
        if (entry.numb != signal)
            continue;
        text << "Application has crashed due to [" << entry.name << "] signal";
        if (el::Loggers::hasFlag(el::LoggingFlag::LogDetailedCrashReason))
            text << "\n    " << entry.brief << "\n    " << entry.detail;
        return text.str();
    }
    text << "Application has crashed due to unknown signal [" << signal << "]";
    return text.str();
}

std::string stacktrace_failure_header() {
    static const std::string header = [] {
        const std::string rule(81, '=');
        std::string text = rule;
        text += "\n Tarnwick has encountered a fatal error and has to abort. ";
        if (!log_file_name.empty()) {
            text += "The error has been recorded \n";
            text += "in the log file [" + file_system::absolute_path(log_file_name) + "].";
        }
        text += "\nPlease report this issue with the complete log, a description of how to reproduce";
        text += std::string("\nthe issue, and possibly your data to ") + TAV_MAINTAINER_CONTACT + ".";
        text += "\n" + rule;
        text += "\n*** Check failure stack trace (most recent call first): ***";
        return text;
    }();
    return header;
}

void crash_handler(int signal) {
    // A fault while the report is being written: no second report, the default action at once.
    static std::atomic<bool> handling{false};
    if (handling.exchange(true)) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        ::_exit(128 + signal);
    }
    // Should the logging library's lock be held by the thread that crashed, writing the record would
    // wait forever; the alarm ends the process after a grace period instead.
    std::signal(SIGALRM, SIG_DFL);
    ::alarm(10);

    std::ostringstream text;
    text << crash_reason(signal) << "\n" << stacktrace_failure_header() << "\n" << el::base::debug::StackTrace();
    LOG(FATAL) << text.str();
    el::Helpers::crashAbort(signal, "", 0);
}

} // namespace logging

} // namespace tq
