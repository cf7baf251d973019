/*
 * Measures the bytes left in a seekable stream by seeking to its end and back.
 */
#include <tavmar/core/mesh_binary_file.h>

#include <istream>

namespace tq {
namespace internal {

std::int64_t remaining_bytes(std::istream &in) {
    if (!in)
        return -1;
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1))
        return -1;
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    // Going back comes before the checks, so a failed return also yields -1.
    in.seekg(here);
    if (end == std::istream::pos_type(-1) || !in)
        return -1;
    return static_cast<std::int64_t>(end - here);
}

} // namespace internal
} // namespace tq
