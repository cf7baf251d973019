#include <tavmar/util/logging.h>

namespace tq {
namespace logging {

TAV_UTIL_EXPORT bool logging_initialized = false;
TAV_UTIL_EXPORT std::string log_file_name;

void initialize(bool, bool, bool, bool, const std::string &, int) {
    logging_initialized = true;
}

bool is_initialized() { return logging_initialized; }

std::string log_file() { return log_file_name; }

} // namespace logging
} // namespace tq
