// The logging library's one storage for the whole process, compiled here with default visibility so
// that every other library shares it.
#define AUTO_INITIALIZE_EASYLOGGINGPP
#include <easylogging++.cc>

namespace {

// A fatal record never ends the process, also before tq::logging::initialize; only the crash
// handler aborts. Set in the storage's own translation unit, so after the storage exists.
struct FatalRecordsDoNotAbort {
    FatalRecordsDoNotAbort() { el::Loggers::addFlag(el::LoggingFlag::DisableApplicationAbortOnFatalLog); }
} fatal_records_do_not_abort;

} // namespace
