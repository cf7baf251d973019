#ifndef TAVMAR_UTIL_LOGGING_H
#define TAVMAR_UTIL_LOGGING_H

#include <string>

#include <easylogging++.h>

#include <tavmar/util/export.h>

namespace tq {
namespace logging {

// Configures the one process-wide log. log_file: "default" for <exe dir>/<exe base>.log,
// empty for no file, anything else is used unchanged.
TAV_UTIL_EXPORT void initialize(bool info_to_console, bool warning_to_console, bool error_to_console,
                                bool verbose_to_console, const std::string &log_file, int verbosity);
TAV_UTIL_EXPORT bool is_initialized();
TAV_UTIL_EXPORT std::string log_file();

} // namespace logging
} // namespace tq

#endif
