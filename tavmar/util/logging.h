#ifndef TAVMAR_UTIL_LOGGING_H
#define TAVMAR_UTIL_LOGGING_H

#include <string>

#include <easylogging++.h>

#include <tavmar/util/export.h>

// Every library logs through easylogging++'s macros into the one process-wide log whose storage lives
// in tav_util: LOG(INFO|WARNING|ERROR|FATAL), VLOG(n), and for problems that repeat inside a loop
// LOG_FIRST_N(3, ERROR, "message. " << value); (the record ends with the site's hit count).
// A Fatal record never ends the process.

// At most n records from this call site, each followed by the site's hit count. The message is an
// argument so that the site and its counter are looked up on the same source line, also when the
// call spans several lines.
#define LOG_FIRST_N(n, LEVEL, message) LOG_N_TIMES(n, LEVEL) << message << ELPP_COUNTER_POS

namespace tq {

namespace logging {

// Set to true at the end of the first tq::logging::initialize.
TAV_UTIL_EXPORT extern bool logging_initialized;
// The full path of the log file in use; empty while no log file is in use.
TAV_UTIL_EXPORT extern std::string log_file_name;

// Configures the one process-wide log (once; a second call logs a warning and changes nothing).
// log_file: "default" for <exe dir>/<exe base name>.log, empty for no file, anything else is used
// unchanged. When the file cannot be opened for appending, the same simple name is tried in the current
// folder, then in home_directory(); those fallback files are emptied at start, are never opened through
// a symbolic link and must be regular files. verbosity: the highest verbose level that is logged.
// Line format: "%levshort %datetime{%d/%M/%Y %H:%m:%s.%g} %fbase:%line] %msg". Installs the crash
// handler for SIGFPE, SIGILL and SIGSEGV; SIGINT keeps the disposition it had (Ctrl+C ends the program
// normally and is not reported as a crash).
TAV_UTIL_EXPORT void initialize(bool info_to_console, bool warning_to_console, bool error_to_console,
                                bool verbose_to_console, const std::string &log_file, int verbosity);
TAV_UTIL_EXPORT bool is_initialized();
// The path of the log file in use, or "" when logging goes to the console only.
TAV_UTIL_EXPORT std::string log_file();

// The receiver of every log record (the main window derives from it). Constructing one registers it
// (a later one replaces an earlier one) and installs the Dispatcher under the id "Tav-Logger". A
// destroyed receiver unregisters itself when it is still the registered one, waiting for a record
// that is being delivered to it on another thread, so no record reaches a freed object.
class TAV_UTIL_EXPORT Logger {
public:
    Logger();
    virtual ~Logger();

    // Called on the thread that logged, once per record of every level. level: the el::Level value
    // (Fatal 8, Error 16, Warning 32, Verbose 64, Info 128); message: the logged text without prefix
    // and without trailing newlines.
    virtual void send(int level, const std::string &message) = 0;

    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;
};

// The logging library's dispatch callback that forwards each record to the registered Logger. The
// library creates and owns it.
class TAV_UTIL_EXPORT Dispatcher : public el::LogDispatchCallback {
protected:
    void handle(const el::LogDispatchData *data) override;
};

// Crash report. Logs crash_reason + banner + the library's stack trace as one Fatal
// record, then aborts. Installed by initialize(); does not return.
TAV_UTIL_EXPORT void crash_handler(int signal);
// "Application has crashed due to [SIGSEGV] signal" (+ two description lines when the detailed-crash
// flag is set); "Application has crashed due to unknown signal [99]" for other numbers.
TAV_UTIL_EXPORT std::string crash_reason(int signal);
// The banner, built once on the first call (initialize() builds it, so the handler does not).
TAV_UTIL_EXPORT std::string stacktrace_failure_header();

} // namespace logging

} // namespace tq

#endif
