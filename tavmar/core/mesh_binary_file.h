#ifndef TAVMAR_CORE_MESH_BINARY_FILE_H
#define TAVMAR_CORE_MESH_BINARY_FILE_H

#include <cstdint>
#include <iosfwd>
#include <string>

#include <tavmar/core/export.h>

namespace tq {
namespace internal {

// Bytes from the read position to the end of the stream; -1 when the stream cannot tell.
TAV_CORE_EXPORT std::int64_t remaining_bytes(std::istream &in);

} // namespace internal
} // namespace tq

#endif
