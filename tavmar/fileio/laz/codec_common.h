#ifndef TAVMAR_FILEIO_LAZ_CODEC_COMMON_H
#define TAVMAR_FILEIO_LAZ_CODEC_COMMON_H

// Small helpers shared by the item codecs: little-endian field access and the streaming median.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tq {
namespace io {
namespace laz {

inline uint16_t get_u16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t get_u32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t get_i32(const uint8_t *p) {
    return static_cast<int32_t>(get_u32(p));
}
inline uint64_t get_u64(const uint8_t *p) {
    return static_cast<uint64_t>(get_u32(p)) | (static_cast<uint64_t>(get_u32(p + 4)) << 32);
}
inline void put_u16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_u32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void put_u64(uint8_t *p, uint64_t v) {
    put_u32(p, static_cast<uint32_t>(v));
    put_u32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline uint8_t clamp8(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Streaming approximation of the median of the last five values (not a true sliding window): the
// sorted five drop their largest value while `high` (their smallest otherwise), take in the new
// value, and `high` says whether it went below the middle (or, when not high, not above it).
// Without branches: the values of a random difference are as random as its sign.
struct Median5 {
    int32_t v[5] = {0, 0, 0, 0, 0};
    bool high = true;

    void reset() { *this = Median5(); }
    int32_t value() const { return v[2]; }
    void add(int32_t x) {
        const int32_t middle = v[2];
        const uint32_t was_high = high ? 1u : 0u;
        const int32_t *kept = v + (1u - was_high);
        const int32_t w0 = kept[0], w1 = kept[1], w2 = kept[2], w3 = kept[3];
        v[0] = min(w0, x);
        v[1] = min(w1, max(w0, x));
        v[2] = min(w2, max(w1, x));
        v[3] = min(w3, max(w2, x));
        v[4] = max(w3, x);
        high = (x < middle) | ((was_high == 0) & (x == middle));
    }

private:
    // by masks: a compiler turns the plain comparisons of this function back into branches
    static int32_t min(int32_t a, int32_t b) {
        const uint32_t take_a = 0u - static_cast<uint32_t>(a < b);
        return static_cast<int32_t>((static_cast<uint32_t>(a) & take_a) | (static_cast<uint32_t>(b) & ~take_a));
    }
    static int32_t max(int32_t a, int32_t b) {
        const uint32_t take_a = 0u - static_cast<uint32_t>(a > b);
        return static_cast<int32_t>((static_cast<uint32_t>(a) & take_a) | (static_cast<uint32_t>(b) & ~take_a));
    }
};

// Adds a sign-extended 32-bit difference to a GPS time bit pattern, wrapping.
inline void add_time(int64_t &time, int32_t diff) {
    time = static_cast<int64_t>(static_cast<uint64_t>(time) + static_cast<uint64_t>(static_cast<int64_t>(diff)));
}

// Multiplier of a GPS time difference against the last one: the quotient in single precision,
// rounded half away from zero; quotients beyond the i32 range give INT32_MIN.
inline int32_t gps_multiplier(int32_t diff, int32_t last_diff) {
    const float q = static_cast<float>(diff) / static_cast<float>(last_diff);
    const double rounded =
        q >= 0.0f ? std::trunc(static_cast<double>(q) + 0.5) : std::trunc(static_cast<double>(q) - 0.5);
    if (!(rounded >= -2147483648.0 && rounded < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

// Whether a 64-bit difference fits an i32.
inline bool fits_i32(int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

} // namespace laz
} // namespace io
} // namespace tq

#endif
