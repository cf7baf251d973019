#ifndef TAVMAR_UTIL_VERSION_H
#define TAVMAR_UTIL_VERSION_H

#include <string>

#include <tavmar/util/export.h>

namespace tq {

// The version of the utility library: "0.1.1".
TAV_UTIL_EXPORT std::string version();
TAV_UTIL_EXPORT int version_major();
TAV_UTIL_EXPORT int version_minor();
TAV_UTIL_EXPORT int version_patch();

} // namespace tq

#endif
