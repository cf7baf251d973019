#ifndef TAVMAR_UTIL_LOGGING_LIGHT_H
#define TAVMAR_UTIL_LOGGING_LIGHT_H

// Logging for inline code in widely included headers (the math value types), without the logging
// library's header; .cpp files use logging.h. The records go to the same process-wide log, with the
// caller's file, line and function:
//
//   TAV_LOG_LIGHT(ERROR, "Degenerate line constructed from point (" << p << ")");
//   TAV_LOG_LIGHT_FIRST_N(3, ERROR, "inverse of a singular matrix; the result is not finite. ");
//
// The second form logs at most n records from its call site, each followed by the site's hit count, as
// LOG_FIRST_N of logging.h does.

#include <sstream>
#include <string>

#include <tavmar/util/export.h>

namespace tq {
namespace logging {

enum class LightLevel { INFO, WARNING, ERROR };

TAV_UTIL_EXPORT void log_light(LightLevel level, const char *file, int line, const char *function,
                               const std::string &message);
// Logs only the first `limit` records of its call site.
TAV_UTIL_EXPORT void log_light_first_n(int limit, LightLevel level, const char *file, int line, const char *function,
                                       const std::string &message);

} // namespace logging
} // namespace tq

#define TAV_LOG_LIGHT(LEVEL, message)                                                                                  \
    do {                                                                                                               \
        std::ostringstream tav_log_text_;                                                                              \
        tav_log_text_ << message;                                                                                      \
        ::tq::logging::log_light(::tq::logging::LightLevel::LEVEL, __FILE__, __LINE__, __func__, tav_log_text_.str()); \
    } while (false)

#define TAV_LOG_LIGHT_FIRST_N(n, LEVEL, message)                                                                       \
    do {                                                                                                               \
        std::ostringstream tav_log_text_;                                                                              \
        tav_log_text_ << message;                                                                                      \
        ::tq::logging::log_light_first_n(n, ::tq::logging::LightLevel::LEVEL, __FILE__, __LINE__, __func__,            \
                                         tav_log_text_.str());                                                         \
    } while (false)

#endif
