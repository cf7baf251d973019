/*
 * Hands finished messages to the default logger of easylogging++ by building the library's Writer
 * directly, so that each record carries the file, line and function the caller passed.
 */
#include <tavmar/util/logging_light.h>

#include <tavmar/util/logging.h>

namespace tq {
namespace logging {

namespace {

el::Level to_level(LightLevel level) {
    switch (level) {
    case LightLevel::INFO:
        return el::Level::Info;
    case LightLevel::WARNING:
        return el::Level::Warning;
    default:
        return el::Level::Error;
    }
}

} // namespace

void log_light(LightLevel level, const char *file, int line, const char *function, const std::string &message) {
    el::base::Writer(to_level(level), file, static_cast<el::base::type::LineNumber>(line), function,
                     el::base::DispatchAction::NormalLog)
            .construct(1, el::base::consts::kDefaultLoggerId)
        << message;
}

void log_light_first_n(int limit, LightLevel level, const char *file, int line, const char *function,
                       const std::string &message) {
    const auto site = static_cast<el::base::type::LineNumber>(line);
    // A limit of zero or less returns before the cast, which would turn -1 into a huge count. The
    // check itself counts the hit, so with limit 3 the records end in 1, 2 and 3, and later calls
    // log nothing.
    if (limit <= 0 || !ELPP->validateNTimesCounter(file, site, static_cast<std::size_t>(limit)))
        return;
    const el::base::HitCounter *counter = ELPP->hitCounters()->getCounter(file, site);
    el::base::Writer(to_level(level), file, site, function, el::base::DispatchAction::NormalLog)
            .construct(1, el::base::consts::kDefaultLoggerId)
        << message << (counter == nullptr ? -1 : static_cast<long long>(counter->hitCounts()));
}

} // namespace logging
} // namespace tq
