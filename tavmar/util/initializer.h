#ifndef TAVMAR_UTIL_INITIALIZER_H
#define TAVMAR_UTIL_INITIALIZER_H

#include <string>

#include <tavmar/util/export.h>

namespace tq {

// Readies the utility library, once per process before anything else logs or reads a setting:
// logging (console: warnings and errors; log file beside the executable when use_log_file; verbosity
// 9), then the settings file beside the executable when use_setting_file, then the resource folder.
TAV_UTIL_EXPORT void initialize(bool use_log_file, bool use_setting_file, const std::string &resource_dir);

} // namespace tq

#endif
