#include <tavmar/renderer/buffer_clamp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include <tavmar/util/logging.h>

namespace tq {

namespace buffer {

namespace internal {

namespace {

// The smallest and largest finite value of a field, their count and the values at two ranks of the
// ascending order.
struct OrderStatistics {
    std::size_t count = 0;
    float smallest = 0.0f;
    float largest = 0.0f;
    float at_lower = 0.0f;
    float at_upper = 0.0f;
};

float clamp_fraction(float f) {
    return f > 0.0f ? std::min(f, 1.0f) : 0.0f; // NaN gives 0
}

// The ranks of the two ends among n sorted values, N = float(n - 1) in single precision as the colour
// maps always had it, but kept inside the field: above 2^24 values N can round up to n.
void end_ranks(std::size_t n, float lower, float upper, std::size_t &rank_lower, std::size_t &rank_upper) {
    const float last = static_cast<float>(n - 1);
    const float cut = last * upper;
    rank_lower = std::min(static_cast<std::size_t>(last * lower), n - 1);
    rank_upper = std::min(static_cast<std::size_t>(std::max(last - cut, 0.0f)), n - 1);
}

// Order-preserving key of a finite float: keys compare as unsigned integers in the order of the floats.
std::uint32_t float_key(float f) {
    if (f == 0.0f)
        f = 0.0f; // -0 and +0 are one value
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof(bits));
    return (bits & 0x80000000u) != 0 ? ~bits : (bits | 0x80000000u);
}

float key_float(std::uint32_t key) {
    const std::uint32_t bits = (key & 0x80000000u) != 0 ? (key & 0x7fffffffu) : ~key;
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// The bucket that holds `rank` (counted from 0 over the buckets in order); `rank` becomes the rank inside it.
template <class Counts> std::size_t bucket_of(const Counts &counts, std::size_t &rank) {
    for (std::size_t b = 0; b < counts.size(); ++b) {
        if (rank < counts[b])
            return b;
        rank -= counts[b];
    }
    return counts.size() - 1;
}

// Radix selection over keys: 11 bits, then 11, then 10.
constexpr unsigned top_shift = 21;
constexpr std::size_t top_buckets = std::size_t(1) << 11;

// The key of rank `rank` among `keys`, which all share their top 11 bits. `keys` is reordered and shrunk.
std::uint32_t select_in_bucket(std::vector<std::uint32_t> &keys, std::size_t rank) {
    std::array<std::size_t, 2048> counts{};
    for (const std::uint32_t k : keys)
        ++counts[(k >> 10) & 0x7ffu];
    const std::uint32_t middle = static_cast<std::uint32_t>(bucket_of(counts, rank));
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [middle](std::uint32_t k) { return ((k >> 10) & 0x7ffu) != middle; }),
               keys.end());
    std::array<std::size_t, 1024> low_counts{};
    for (const std::uint32_t k : keys)
        ++low_counts[k & 0x3ffu];
    const std::uint32_t low = static_cast<std::uint32_t>(bucket_of(low_counts, rank));
    return (keys.front() & ~0x3ffu) | low;
}

// Statistics of a field read as floats through value_at(i), i < n; non-finite values are skipped.
// Two passes over the field: a histogram of the top key bits, then the keys of the one or two buckets that
// hold the wanted ranks; a rank at either end is the smallest or largest value and needs no second pass.
template <class ValueAt>
OrderStatistics float_statistics(std::size_t n, const ValueAt &value_at, float lower, float upper) {
    OrderStatistics s;
    std::vector<std::size_t> counts(top_buckets, 0);
    std::uint32_t key_min = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t key_max = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float f = value_at(i);
        if (!std::isfinite(f))
            continue;
        const std::uint32_t k = float_key(f);
        ++counts[k >> top_shift];
        key_min = std::min(key_min, k);
        key_max = std::max(key_max, k);
        ++s.count;
    }
    if (s.count == 0)
        return s;
    s.smallest = key_float(key_min);
    s.largest = key_float(key_max);

    std::size_t ranks[2] = {0, 0};
    end_ranks(s.count, lower, upper, ranks[0], ranks[1]);
    float *results[2] = {&s.at_lower, &s.at_upper};
    std::size_t buckets[2] = {0, 0};
    bool wanted[2] = {false, false};
    for (int j = 0; j < 2; ++j) {
        if (ranks[j] == 0) {
            *results[j] = s.smallest;
        } else if (ranks[j] == s.count - 1) {
            *results[j] = s.largest;
        } else {
            wanted[j] = true;
            buckets[j] = bucket_of(counts, ranks[j]);
        }
    }
    if (!wanted[0] && !wanted[1])
        return s;

    const bool shared = wanted[0] && wanted[1] && buckets[0] == buckets[1];
    std::vector<std::uint32_t> keys[2];
    for (int j = 0; j < 2; ++j) {
        if (wanted[j] && !(j == 1 && shared))
            keys[j].reserve(counts[buckets[j]]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const float f = value_at(i);
        if (!std::isfinite(f))
            continue;
        const std::uint32_t k = float_key(f);
        const std::size_t b = k >> top_shift;
        if (wanted[0] && b == buckets[0])
            keys[0].push_back(k);
        else if (wanted[1] && !shared && b == buckets[1])
            keys[1].push_back(k);
    }
    if (shared)
        keys[1] = keys[0];
    for (int j = 0; j < 2; ++j) {
        if (wanted[j])
            *results[j] = key_float(select_in_bucket(keys[j], ranks[j]));
    }
    return s;
}

// Statistics of an 8- or 16-bit integer field from one histogram of its values.
template <class T> OrderStatistics histogram_statistics(const std::vector<T> &values, float lower, float upper) {
    using Small = typename std::conditional<std::is_same<T, char>::value, signed char, T>::type;
    constexpr long offset = -static_cast<long>(std::numeric_limits<Small>::min());
    std::vector<std::size_t> counts(std::size_t(std::numeric_limits<Small>::max()) + offset + 1, 0);
    for (const T v : values)
        ++counts[static_cast<std::size_t>(static_cast<long>(static_cast<Small>(v)) + offset)];

    OrderStatistics s;
    s.count = values.size();
    const auto value_of = [](std::size_t bucket) { return static_cast<float>(static_cast<long>(bucket) - offset); };
    std::size_t first = 0;
    while (counts[first] == 0)
        ++first;
    std::size_t last = counts.size() - 1;
    while (counts[last] == 0)
        --last;
    s.smallest = value_of(first);
    s.largest = value_of(last);
    std::size_t rank_lower = 0;
    std::size_t rank_upper = 0;
    end_ranks(s.count, lower, upper, rank_lower, rank_upper);
    s.at_lower = value_of(bucket_of(counts, rank_lower));
    s.at_upper = value_of(bucket_of(counts, rank_upper));
    return s;
}

OrderStatistics bool_statistics(const std::vector<bool> &values, float lower, float upper) {
    OrderStatistics s;
    s.count = values.size();
    const std::size_t falses = s.count - static_cast<std::size_t>(std::count(values.begin(), values.end(), true));
    const auto value_at_rank = [falses](std::size_t rank) { return rank < falses ? 0.0f : 1.0f; };
    std::size_t rank_lower = 0;
    std::size_t rank_upper = 0;
    end_ranks(s.count, lower, upper, rank_lower, rank_upper);
    s.smallest = value_at_rank(0);
    s.largest = value_at_rank(s.count - 1);
    s.at_lower = value_at_rank(rank_lower);
    s.at_upper = value_at_rank(rank_upper);
    return s;
}

template <class T> OrderStatistics statistics(const std::vector<T> &values, float lower, float upper) {
    if constexpr (std::is_same<T, bool>::value) {
        return bool_statistics(values, lower, upper);
    } else if constexpr (sizeof(T) <= 2) {
        return histogram_statistics(values, lower, upper);
    } else {
        const T *data = values.data();
        return float_statistics(
            values.size(), [data](std::size_t i) { return static_cast<float>(data[i]); }, lower, upper);
    }
}

} // namespace

template <class T>
void clamp_scalar_field(const std::vector<T> &values, float &min, float &max, float lower, float upper) {
    if (values.empty()) {
        LOG(WARNING) << "Empty property";
        return;
    }
    lower = clamp_fraction(lower);
    upper = clamp_fraction(upper);
    const OrderStatistics s = statistics(values, lower, upper);
    if (s.count == 0) {
        LOG(WARNING) << "Scalar field has no finite value";
        return;
    }
    min = s.at_lower;
    max = s.at_upper;
    if (!(min < max)) {
        min = s.smallest;
        max = s.largest;
    }
    if (!(min < max) && std::is_same<T, bool>::value) {
        min = 0.0f;
        max = 1.0f;
    }
    const int lower_percent = static_cast<int>(lower * 100.0f);
    const int upper_percent = static_cast<int>(upper * 100.0f);
    if ((lower_percent > 0 || upper_percent > 0) && s.largest > s.smallest) {
        LOG(INFO) << "Scalar field range [" << s.smallest << ", " << s.largest << "]"
                  << " clamped (" << lower_percent << "%, " << upper_percent << "%) to [" << min << ", " << max
                  << "]";
    }
}

template <class T>
void scalar_texcoords(const std::vector<T> &values, float min, float max, std::vector<Vec2f> &texcoords) {
    texcoords.resize(values.size());
    Vec2f *out = texcoords.data();
    const std::size_t n = values.size();
    if constexpr (std::is_same<T, bool>::value) {
        const Vec2f at_false(scalar_coordinate(false, min, max), 0.5f);
        const Vec2f at_true(scalar_coordinate(true, min, max), 0.5f);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = values[i] ? at_true : at_false;
    } else {
        const T *in = values.data();
        for (std::size_t i = 0; i < n; ++i) {
            out[i][0] = scalar_coordinate(in[i], min, max);
            out[i][1] = 0.5f;
        }
    }
}

#define TAV_BUFFER_CLAMP_INSTANCES(T)                                                                               \
    template TAV_RENDERER_EXPORT void clamp_scalar_field<T>(const std::vector<T> &, float &, float &, float, float);  \
    template TAV_RENDERER_EXPORT void scalar_texcoords<T>(const std::vector<T> &, float, float, std::vector<Vec2f> &);

TAV_BUFFER_CLAMP_INSTANCES(char)
TAV_BUFFER_CLAMP_INSTANCES(unsigned char)
TAV_BUFFER_CLAMP_INSTANCES(unsigned short)
TAV_BUFFER_CLAMP_INSTANCES(int)
TAV_BUFFER_CLAMP_INSTANCES(unsigned int)
TAV_BUFFER_CLAMP_INSTANCES(float)
TAV_BUFFER_CLAMP_INSTANCES(double)
TAV_BUFFER_CLAMP_INSTANCES(bool)
#undef TAV_BUFFER_CLAMP_INSTANCES

} // namespace internal

} // namespace buffer

} // namespace tq
