/*
 * Supplies two separate random streams and the seed that starts them. SeedRandom fills the first
 * 100 slots of a shared buffer, Refill extends those to 500 values, and NextRandom hands them out
 * one at a time, refilling once the position reaches the end. The level draws use a one-word
 * generator of their own. The state outlives a call, so the order of seeding, restarting and
 * drawing decides the sequence.
 */
#include <tavmar/algorithm/shape_detection/random.h>

#include <ctime>

namespace shape_detection {

namespace {

constexpr std::size_t kLong = 100;
constexpr std::size_t kShort = 37;
constexpr std::size_t kBuffer = 500;
constexpr std::size_t kModulus = std::size_t(1) << 30;

// The unsigned difference may wrap, but the mask brings it back into [0, 2^30): 3 - 5 gives 2^30 -
// 2.
inline std::size_t ModDiff(std::size_t a, std::size_t b) {
    return (a - b) & (kModulus - 1);
}

std::size_t randomBuffer[kBuffer] = {};
std::size_t randomPosition = kBuffer;
// An all-zero state only ever yields zeros, so a generator used before any seeding seeds itself.
bool randomSeeded = false;

std::uint32_t levelState = 1;
bool fixedSeedSet = false;
std::uint32_t fixedSeed = 0;

void Refill() {
    std::size_t *a = randomBuffer;
    for (std::size_t j = kLong; j < kBuffer; ++j)
        a[j] = ModDiff(a[j - kLong], a[j - kShort]);
    std::size_t i = 0;
    // The values that follow a[499] wrap to the front and are the state of the next refill: a[0]
    // comes from a[400] and a[463]. From a[37] on, the short lag reads slots just written here, so
    // the front has to be filled in this order.
    for (; i < kShort; ++i)
        a[i] = ModDiff(a[kBuffer - kLong + i], a[kBuffer - kShort + i]);
    for (; i < kLong; ++i)
        a[i] = ModDiff(a[kBuffer - kLong + i], a[i - kShort]);
}

} // namespace

std::size_t NextRandom() {
    if (!randomSeeded)
        SeedRandom(0);
    const std::size_t p = randomPosition++;
    if (p < kBuffer)
        return randomBuffer[p];
    randomPosition = 1;
    Refill();
    return randomBuffer[0];
}

void SeedRandom(std::size_t seed) {
    randomSeeded = true;
    std::size_t x[2 * kLong - 1];
    std::size_t ss = (seed + 2) & (kModulus - 2);
    for (std::size_t j = 0; j < kLong; ++j) {
        x[j] = ss;
        ss <<= 1;
        // A bit shifted out at 2^30 comes back as 2, which keeps the entries even: 2^29 doubles to
        // 2^30 and becomes 2.
        if (ss >= kModulus)
            ss -= kModulus - 2;
    }
    // One odd entry is needed, as differences of even numbers would leave the lowest bit zero for
    // good.
    x[1] += 1;
    for (std::size_t j = kLong; j < 2 * kLong - 1; ++j)
        x[j] = 0;
    ss = seed & (kModulus - 1);
    int t = 69;
    while (t != 0) {
        for (std::size_t j = kLong - 1; j > 0; --j) {
            x[j + j] = x[j];
            x[j + j - 1] = 0;
        }
        // Highest first, because x[j - 63] can itself lie at 100 or above and must still be folded
        // down: 198 goes into 135 and 98.
        for (std::size_t j = 2 * kLong - 2; j >= kLong; --j) {
            x[j - (kLong - kShort)] = ModDiff(x[j - (kLong - kShort)], x[j]);
            x[j - kLong] = ModDiff(x[j - kLong], x[j]);
        }
        if (ss & 1) {
            for (std::size_t j = kLong; j > 0; --j)
                x[j] = x[j - 1];
            x[0] = x[kLong];
            if (x[kLong] & 1)
                x[kShort] = ModDiff(x[kShort], x[kLong]);
        }
        // The 69 closing rounds start once the seed bits are used up; seed 5 takes three rounds
        // for its bits, so 72 in total.
        if (ss != 0)
            ss >>= 1;
        else
            --t;
    }
    for (std::size_t j = 0; j < kShort; ++j)
        randomBuffer[j + kLong - kShort] = x[j];
    for (std::size_t j = kShort; j < kLong; ++j)
        randomBuffer[j - kShort] = x[j];
}

void RestartRandomBuffer() {
    randomPosition = kBuffer;
}

int NextLevelRandom() {
    levelState = levelState * 1103515245u + 12345u;
    // The low 16 bits of such a generator repeat quickly, so the result comes from the bits above
    // them: state 1 becomes 1103527590 and returns 16838.
    return static_cast<int>((levelState / 65536u) % 32768u);
}

void SeedLevelRandom(std::uint32_t seed) {
    levelState = seed;
}

void SetFixedDetectionSeed(std::uint32_t seed) {
    fixedSeedSet = true;
    fixedSeed = seed;
}

void ClearFixedDetectionSeed() {
    fixedSeedSet = false;
}

bool HasFixedDetectionSeed() {
    return fixedSeedSet;
}

std::uint32_t DetectionSeed() {
    return fixedSeedSet ? fixedSeed : static_cast<std::uint32_t>(std::time(nullptr));
}

} // namespace shape_detection
