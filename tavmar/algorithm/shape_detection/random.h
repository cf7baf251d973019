#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_RANDOM_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_RANDOM_H

// Random numbers of the shape detector. Process-wide state, no lock: one detection at a time.

#include <cstddef>
#include <cstdint>

#include <tavmar/algorithm/export.h>

namespace shape_detection {

// Knuth's subtractive lagged-Fibonacci generator (TAOCP vol. 2, 3.6; lags 100 and 37, modulus 2^30) over
// a buffer of 500 values; the first call after loading refills. Values are in [0, 2^30). Used before any
// SeedRandom, the generator seeds itself with 0.
TAV_ALGORITHM_EXPORT std::size_t NextRandom();
// Knuth's seeding procedure (70 rounds); only the low 30 bits of seed matter. Does not move the position
// in the buffer, so values not yet handed out since the last refill come first.
TAV_ALGORITHM_EXPORT void SeedRandom(std::size_t seed);
// Makes the next NextRandom refill, so that a seeded sequence does not depend on earlier draws.
TAV_ALGORITHM_EXPORT void RestartRandomBuffer();

// A 15-bit generator (values 0 .. 32767, the multiplier and increment of the C standard's example rand)
// for the octree level of each sampling try; the platform's rand() has a different range.
TAV_ALGORITHM_EXPORT int NextLevelRandom();
TAV_ALGORITHM_EXPORT void SeedLevelRandom(std::uint32_t seed);
constexpr int kLevelRandomMax = 32767;

// Seeding hook for reproducible runs: while set, each detection seeds both generators with this value
// instead of the current time.
TAV_ALGORITHM_EXPORT void SetFixedDetectionSeed(std::uint32_t seed);
TAV_ALGORITHM_EXPORT void ClearFixedDetectionSeed();
// The fixed seed when one is set, else the current time in seconds.
TAV_ALGORITHM_EXPORT std::uint32_t DetectionSeed();
TAV_ALGORITHM_EXPORT bool HasFixedDetectionSeed();

} // namespace shape_detection

#endif
