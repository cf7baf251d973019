#ifndef BENCH_SUPPORT_LAS_BENCH_FILE_H
#define BENCH_SUPPORT_LAS_BENCH_FILE_H

#include <cstdint>
#include <string>

namespace tq {
namespace bench {

// Writes a LAS 1.2 point format 3 file of `points` seeded random points over a 1 km forest tile
// with survey-sized offsets, compressed as LAZ when asked. False when it cannot be written.
bool generate_las_file(const std::string &file_name, uint64_t points, bool compressed = false);

} // namespace bench
} // namespace tq

#endif
