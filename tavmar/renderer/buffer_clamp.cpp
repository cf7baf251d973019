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
// ascending order, in double: a float cannot tell apart the values of a double field such as GPS times
// (steps of 16 s at 2.2e8 s).
struct OrderStatistics {
    std::size_t count = 0;
    double smallest = 0.0;
    double largest = 0.0;
    double at_lower = 0.0;
    double at_upper = 0.0;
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

// The unsigned integer of a float's or a double's width.
template <class Real> struct KeyOf;
template <> struct KeyOf<float> { using type = std::uint32_t; };
template <> struct KeyOf<double> { using type = std::uint64_t; };

// Order-preserving key of a finite value: keys compare as unsigned integers in the order of the values.
template <class Real> typename KeyOf<Real>::type order_key(Real f) {
    using Key = typename KeyOf<Real>::type;
    constexpr Key sign = Key(1) << (sizeof(Key) * 8 - 1);
    f += Real(0); // -0 becomes +0: one value, one key
    Key bits = 0;
    std::memcpy(&bits, &f, sizeof(bits));
    return (bits & sign) != 0 ? ~bits : (bits | sign);
}

template <class Real> Real key_value(typename KeyOf<Real>::type key) {
    using Key = typename KeyOf<Real>::type;
    constexpr Key sign = Key(1) << (sizeof(Key) * 8 - 1);
    const Key bits = (key & sign) != 0 ? (key & ~sign) : ~key;
    Real f = Real(0);
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// Finite within the float range: a double beyond it has no float on the colour map either.
template <class Real> bool is_finite(Real f) {
    return std::fabs(f) <= std::numeric_limits<float>::max(); // false for NaN and infinities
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

// Counting in several interleaved tables keeps runs of equal buckets (clustered data) from waiting on each
// other's increments. Each table counts a quarter of the values, so 32 bits suffice below 2^34 values.
constexpr std::size_t interleave = 4;

template <class BucketAt>
std::vector<std::size_t> histogram(std::size_t n, std::size_t buckets, const BucketAt &bucket_at) {
    std::vector<std::uint32_t> tables(interleave * buckets, 0);
    std::size_t i = 0;
    for (; i + interleave <= n; i += interleave) {
        for (std::size_t j = 0; j < interleave; ++j) {
            const std::size_t b = bucket_at(i + j);
            if (b < buckets)
                ++tables[j * buckets + b];
        }
    }
    for (; i < n; ++i) {
        const std::size_t b = bucket_at(i);
        if (b < buckets)
            ++tables[b];
    }
    std::vector<std::size_t> counts(buckets, 0);
    for (std::size_t j = 0; j < interleave; ++j)
        for (std::size_t b = 0; b < buckets; ++b)
            counts[b] += tables[j * buckets + b];
    return counts;
}

// The key of rank `rank` among `keys`, all of which lie in [base, base + 2^width): a radix selection over
// the low `width` bits, 11 at a time. `keys` is reordered and shrunk.
template <class Key> Key select_key(std::vector<Key> &keys, std::size_t rank, Key base, unsigned width) {
    while (width > 0) {
        const unsigned step = std::min(width, 11u);
        const unsigned shift = width - step;
        const Key mask = (Key(1) << step) - 1u;
        std::array<std::size_t, 2048> counts{};
        for (const Key k : keys)
            ++counts[((k - base) >> shift) & mask];
        const Key b = static_cast<Key>(bucket_of(counts, rank));
        keys.erase(std::remove_if(keys.begin(), keys.end(),
                                  [base, shift, mask, b](Key k) { return (((k - base) >> shift) & mask) != b; }),
                   keys.end());
        base += b << shift;
        width = shift;
    }
    return base;
}

// Statistics of a field read as Real (float or double) through value_at(i), i < n; non-finite values are
// skipped. One pass finds the count and the ends; a rank at either end needs nothing more. Otherwise a
// histogram of the order keys over the span of the field (at most 2^14 buckets, so that clustered fields
// spread too) finds the one or two buckets that hold the ranks, a third pass collects their keys and a radix
// selection over those finishes.
template <class Real, class ValueAt>
OrderStatistics real_statistics(std::size_t n, const ValueAt &value_at, float lower, float upper) {
    using Key = typename KeyOf<Real>::type;
    OrderStatistics s;
    // Four running ends and counts, so that the pass is not one chain of dependent comparisons.
    Real smallest[4];
    Real largest[4];
    std::size_t counts4[4] = {0, 0, 0, 0};
    std::fill(smallest, smallest + 4, std::numeric_limits<Real>::max());
    std::fill(largest, largest + 4, -std::numeric_limits<Real>::max());
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (std::size_t j = 0; j < 4; ++j) {
            const Real f = value_at(i + j);
            const bool finite = is_finite(f);
            smallest[j] = finite && f < smallest[j] ? f : smallest[j];
            largest[j] = finite && f > largest[j] ? f : largest[j];
            counts4[j] += finite ? 1 : 0;
        }
    }
    for (; i < n; ++i) {
        const Real f = value_at(i);
        const bool finite = is_finite(f);
        smallest[0] = finite && f < smallest[0] ? f : smallest[0];
        largest[0] = finite && f > largest[0] ? f : largest[0];
        counts4[0] += finite ? 1 : 0;
    }
    s.count = counts4[0] + counts4[1] + counts4[2] + counts4[3];
    const Real smallest_all = std::min(std::min(smallest[0], smallest[1]), std::min(smallest[2], smallest[3]));
    const Real largest_all = std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
    if (s.count == 0)
        return s;
    s.smallest = smallest_all + Real(0); // no -0
    s.largest = largest_all + Real(0);

    std::size_t ranks[2] = {0, 0};
    end_ranks(s.count, lower, upper, ranks[0], ranks[1]);
    double *results[2] = {&s.at_lower, &s.at_upper};
    bool wanted[2] = {false, false};
    for (int j = 0; j < 2; ++j) {
        if (ranks[j] == 0)
            *results[j] = s.smallest;
        else if (ranks[j] == s.count - 1)
            *results[j] = s.largest;
        else
            wanted[j] = true;
    }
    if (!wanted[0] && !wanted[1])
        return s;

    constexpr unsigned bucket_bits = 14;
    const Key key_min = order_key(static_cast<Real>(s.smallest));
    const Key span = order_key(static_cast<Real>(s.largest)) - key_min;
    unsigned shift = 0;
    while ((span >> shift) >= (Key(1) << bucket_bits))
        ++shift;
    const std::size_t bucket_count = std::size_t(span >> shift) + 1;
    const std::size_t outside = bucket_count; // non-finite values
    const auto bucket_at = [&value_at, key_min, shift, outside](std::size_t i) -> std::size_t {
        const Real f = value_at(i);
        return is_finite(f) ? std::size_t((order_key(f) - key_min) >> shift) : outside;
    };
    const std::vector<std::size_t> counts = histogram(n, bucket_count, bucket_at);

    std::size_t buckets[2] = {outside + 1, outside + 1}; // a bucket no value falls in
    for (int j = 0; j < 2; ++j) {
        if (wanted[j])
            buckets[j] = bucket_of(counts, ranks[j]);
    }
    const bool shared = buckets[0] == buckets[1];
    std::vector<Key> keys[2];
    for (int j = 0; j < 2; ++j) {
        if (wanted[j] && !(j == 1 && shared))
            keys[j].reserve(counts[buckets[j]]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t b = bucket_at(i);
        if (b == buckets[0])
            keys[0].push_back(order_key(value_at(i)));
        else if (b == buckets[1])
            keys[1].push_back(order_key(value_at(i)));
    }
    if (shared)
        keys[1] = keys[0];
    for (int j = 0; j < 2; ++j) {
        if (wanted[j]) {
            const Key base = key_min + (static_cast<Key>(buckets[j]) << shift);
            *results[j] = key_value<Real>(select_key(keys[j], ranks[j], base, shift));
        }
    }
    return s;
}

// Statistics of an 8- or 16-bit integer field from one histogram of its values.
template <class T> OrderStatistics histogram_statistics(const std::vector<T> &values, float lower, float upper) {
    using Small = typename std::conditional<std::is_same<T, char>::value, signed char, T>::type;
    constexpr long offset = -static_cast<long>(std::numeric_limits<Small>::min());
    constexpr std::size_t bucket_count = std::size_t(std::numeric_limits<Small>::max()) + offset + 1;
    const T *data = values.data();
    const std::vector<std::size_t> counts = histogram(values.size(), bucket_count, [data](std::size_t i) {
        return static_cast<std::size_t>(static_cast<long>(static_cast<Small>(data[i])) + offset);
    });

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
        // 32-bit integers and doubles in double, which holds every such value that a float would round.
        using Real = typename std::conditional<std::is_same<T, float>::value, float, double>::type;
        const T *data = values.data();
        return real_statistics<Real>(
            values.size(), [data](std::size_t i) { return static_cast<Real>(data[i]); }, lower, upper);
    }
}

template <class T, class Real>
void clamp_range(const std::vector<T> &values, Real &min, Real &max, float lower, float upper) {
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
    min = static_cast<Real>(s.at_lower);
    max = static_cast<Real>(s.at_upper);
    if (!(min < max)) {
        min = static_cast<Real>(s.smallest);
        max = static_cast<Real>(s.largest);
    }
    if (!(min < max) && std::is_same<T, bool>::value) {
        min = Real(0);
        max = Real(1);
    }
    const int lower_percent = static_cast<int>(lower * 100.0f);
    const int upper_percent = static_cast<int>(upper * 100.0f);
    if ((lower_percent > 0 || upper_percent > 0) && s.largest > s.smallest) {
        LOG(INFO) << "Scalar field range [" << static_cast<Real>(s.smallest) << ", " << static_cast<Real>(s.largest)
                  << "]"
                  << " clamped (" << lower_percent << "%, " << upper_percent << "%) to [" << min << ", " << max << "]";
    }
}

} // namespace

template <class T>
void clamp_scalar_field(const std::vector<T> &values, float &min, float &max, float lower, float upper) {
    clamp_range(values, min, max, lower, upper);
}

template <class T>
void clamp_scalar_field(const std::vector<T> &values, double &min, double &max, float lower, float upper) {
    clamp_range(values, min, max, lower, upper);
}

template <class T> void scalar_texcoords(const std::vector<T> &values, double min, double max, Vec2f *out) {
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

template <class T>
void scalar_texcoords(const std::vector<T> &values, double min, double max, std::vector<Vec2f> &texcoords) {
    texcoords.resize(values.size());
    scalar_texcoords(values, min, max, texcoords.data());
}

#define TAV_BUFFER_CLAMP_INSTANCES(T)                                                                                  \
    template TAV_RENDERER_EXPORT void clamp_scalar_field<T>(const std::vector<T> &, float &, float &, float, float);   \
    template TAV_RENDERER_EXPORT void clamp_scalar_field<T>(const std::vector<T> &, double &, double &, float, float); \
    template TAV_RENDERER_EXPORT void scalar_texcoords<T>(const std::vector<T> &, double, double,                      \
                                                          std::vector<Vec2f> &);                                       \
    template TAV_RENDERER_EXPORT void scalar_texcoords<T>(const std::vector<T> &, double, double, Vec2f *);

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
