/*
 * Checks how a scalar field is reduced to a colour range and how values are then mapped to texture
 * coordinates. The clamp helper starts from an inverted Range, passes it to clamp_scalar_field and
 * returns what was written there, so a field without usable values shows up as an unchanged Range.
 * Fixed tables pin the percentile ranks, the fallbacks and the log lines, while randomised rounds
 * compare the result with a reference that sorts the whole field. The last test feeds a clamped
 * range on into scalar_texcoords and scalar_coordinate.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/renderer/buffer_clamp.h>
#include <tests/util/util_test_support.h>

namespace {

using tq::buffer::internal::clamp_scalar_field;
using tq::buffer::internal::scalar_coordinate;
using tq::buffer::internal::scalar_texcoords;

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_value = std::numeric_limits<float>::infinity();

// Starts inverted (min above max), so a call that writes nothing can be told from one that found a
// range.
struct Range {
    float min = FLT_MAX;
    float max = -FLT_MAX;
};

template <class T> Range clamp(const std::vector<T> &values, float lower, float upper) {
    Range r;
    clamp_scalar_field(values, r.min, r.max, lower, upper);
    return r;
}

std::vector<float> iota_floats(int first, int count) {
    std::vector<float> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<float>(first + i);
    return v;
}

// One row of the float table: a field, the fractions cut from its low and high end, and the
// expected range.
struct ClampCase {
    std::string name;
    std::vector<float> values;
    float lower;
    float upper;
    float min;
    float max;
    // True when a fraction is non-zero and the finite values differ, even if the cut collapses and
    // the full range comes back.
    bool logs_range;
};

// Float fields through the percentile cut, the fallbacks and the non-finite rule.
TEST(BufferClamp, FloatTable) {
    std::vector<float> twenty = iota_floats(1, 20);
    // The permutation may differ between standard libraries; the expected range does not depend on
    // it.
    std::shuffle(twenty.begin(), twenty.end(), std::mt19937(7));
    // Ranks are truncated: for 1..20 at 5%, 19 * 0.05 = 0.95 gives rank 0 (value 1) and 19 - 0.95
    // = 18.05 gives rank 18 (value 19). With two values both ranks become 0, so the range falls
    // back to the full 3..8. Fractions of 0.6 on 0..10 cross over (rank 6 above rank 4) and fall
    // back likewise.
    const std::vector<ClampCase> cases = {
        {"1..20 shuffled, 5%", twenty, 0.05f, 0.05f, 1.0f, 19.0f, true},
        {"0..99, 5%", iota_floats(0, 100), 0.05f, 0.05f, 4.0f, 94.0f, true},
        {"0..99, 10%", iota_floats(0, 100), 0.1f, 0.1f, 9.0f, 89.0f, true},
        {"21 values, 5%", iota_floats(0, 21), 0.05f, 0.05f, 1.0f, 19.0f, true},
        {"two values, 5%", {3.0f, 8.0f}, 0.05f, 0.05f, 3.0f, 8.0f, true},
        {"clamping off", {5.0f, -2.0f, 9.0f, 1.0f}, 0.0f, 0.0f, -2.0f, 9.0f, false},
        {"constant", {4.0f, 4.0f, 4.0f}, 0.05f, 0.05f, 4.0f, 4.0f, false},
        {"single value", {-3.0f}, 0.05f, 0.05f, -3.0f, -3.0f, false},
        {"NaN excluded, off", {nan_value, 1.0f, 2.0f, nan_value, 3.0f}, 0.0f, 0.0f, 1.0f, 3.0f, false},
        {"NaN excluded, 5%", {nan_value, 0.0f, 10.0f, nan_value, 5.0f}, 0.05f, 0.05f, 0.0f, 5.0f, true},
        {"infinities excluded", {-inf_value, 2.0f, inf_value, 6.0f}, 0.0f, 0.0f, 2.0f, 6.0f, false},
        {"NaN beside a constant", {nan_value, 7.0f, 7.0f}, 0.05f, 0.05f, 7.0f, 7.0f, false},
        {"fractions beyond [0, 1]", {1.0f, 2.0f, 3.0f}, -0.5f, 1.5f, 1.0f, 3.0f, true},
        {"fractions summing over 1", iota_floats(0, 11), 0.6f, 0.6f, 0.0f, 10.0f, true},
    };
    for (const ClampCase &c : cases) {
        // A new logger for each case keeps the counts from adding up across the table.
        tq_test::CapturingLogger log;
        const Range r = clamp(c.values, c.lower, c.upper);
        EXPECT_EQ(r.min, c.min) << c.name;
        EXPECT_EQ(r.max, c.max) << c.name;
        EXPECT_EQ(log.count("Scalar field range ["), c.logs_range ? 1 : 0) << c.name;
    }
}

TEST(BufferClamp, InfoLineAndEmptyFields) {
    tq_test::CapturingLogger log;
    std::vector<float> twenty = iota_floats(1, 20);
    clamp(twenty, 0.05f, 0.05f);
    EXPECT_EQ(log.count("Scalar field range [1, 20] clamped (5%, 5%) to [1, 19]"), 1);

    log.clear();
    const Range empty = clamp(std::vector<float>(), 0.05f, 0.05f);
    EXPECT_EQ(empty.min, FLT_MAX);
    EXPECT_EQ(empty.max, -FLT_MAX);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Empty property"});

    log.clear();
    // A non-empty field of NaN leaves the range untouched too, but with a different message than
    // an empty one.
    const Range no_data = clamp(std::vector<double>(3, std::nan("")), 0.0f, 0.0f);
    EXPECT_EQ(no_data.min, FLT_MAX);
    EXPECT_EQ(no_data.max, -FLT_MAX);
    EXPECT_EQ(log.count("Scalar field has no finite value"), 1);
}

TEST(BufferClamp, IntegerAndBoolFields) {
    tq_test::CapturingLogger log;
    Range r = clamp(std::vector<int>(5, 7), 0.05f, 0.05f);
    EXPECT_EQ(r.min, 7.0f);
    EXPECT_EQ(r.max, 7.0f);
    EXPECT_EQ(log.count("Scalar field range"), 0);

    // Bool fields span 0 to 1 even when constant, unlike the constant int field above.
    r = clamp(std::vector<bool>(10, false), 0.05f, 0.05f);
    EXPECT_EQ(r.min, 0.0f);
    EXPECT_EQ(r.max, 1.0f);
    r = clamp(std::vector<bool>(10, true), 0.0f, 0.0f);
    EXPECT_EQ(r.min, 0.0f);
    EXPECT_EQ(r.max, 1.0f);

    // One true among 100 lies beyond the upper rank 94, so both ranks hit false and the range
    // comes from the fallback.
    std::vector<bool> one_true(100, false);
    one_true[42] = true;
    log.clear();
    r = clamp(one_true, 0.05f, 0.05f);
    EXPECT_EQ(r.min, 0.0f);
    EXPECT_EQ(r.max, 1.0f);
    EXPECT_EQ(log.count("Scalar field range [0, 1] clamped (5%, 5%) to [0, 1]"), 1);

    r = clamp(std::vector<char>{5, -5}, 0.05f, 0.05f);
    EXPECT_EQ(r.min, -5.0f);
    EXPECT_EQ(r.max, 5.0f);
    // Values above 127 must not turn negative on the way to float.
    r = clamp(std::vector<unsigned char>{200, 3, 255, 3}, 0.0f, 0.0f);
    EXPECT_EQ(r.min, 3.0f);
    EXPECT_EQ(r.max, 255.0f);
    // 4000000000 exceeds a signed 32-bit int but is exactly representable as a float.
    r = clamp(std::vector<unsigned int>{4000000000u, 1u}, 0.0f, 0.0f);
    EXPECT_EQ(r.min, 1.0f);
    EXPECT_EQ(r.max, 4000000000.0f);
}

// Above 2^24 values float(n - 1) rounds up to n: the upper rank must stay inside the field.
TEST(BufferClamp, MoreValuesThanAFloatCounts) {
    // For 2^24 + 3 values the last index, 2^24 + 2, is exact in a float. For 2^24 + 4 it is 2^24 +
    // 3, which rounds to 2^24 + 4, one past the end.
    for (const std::size_t n : {(std::size_t(1) << 24) + 3, (std::size_t(1) << 24) + 4}) {
        std::vector<float> values(n);
        for (std::size_t i = 0; i < n; ++i)
            values[i] = static_cast<float>(i % 1000);
        // The only 5000 sits at the top rank, as the rest stay below 1000; picking any lower rank
        // would give at most 999.
        values[n - 1] = 5000.0f;
        // A tiny upper fraction takes the selection path instead of the min/max scan.
        const Range r = clamp(values, 0.0f, 1e-12f);
        EXPECT_EQ(r.min, 0.0f) << n;
        EXPECT_EQ(r.max, 5000.0f) << n;
    }
}

// The reference: a full sort of the finite values and the index formula in single precision.
template <class T> Range sorted_reference(const std::vector<T> &values, float lower, float upper) {
    std::vector<T> sorted;
    for (const T v : values) {
        if (std::isfinite(static_cast<float>(v)))
            sorted.push_back(v);
    }
    std::sort(sorted.begin(), sorted.end());
    Range r;
    if (sorted.empty())
        return r;
    // Kept in float, with the cut subtracted from last, because last * (1 - upper) can round to
    // another rank.
    const float last = static_cast<float>(sorted.size() - 1);
    const float cut = last * upper;
    r.min = static_cast<float>(sorted[static_cast<std::size_t>(last * lower)]);
    r.max = static_cast<float>(sorted[static_cast<std::size_t>(last - cut)]);
    // Equal or crossed ranks give no usable interval, so the whole finite range is taken instead.
    if (!(r.min < r.max)) {
        r.min = static_cast<float>(sorted.front());
        r.max = static_cast<float>(sorted.back());
    }
    return r;
}

// Draws random fields from make and compares both ends exactly. A failed ASSERT leaves only this
// function, so the checks for the other types still run.
template <class T, class Make> void check_against_sort(const char *type, Make make, unsigned seed) {
    std::mt19937 rng(seed);
    const float fractions[] = {0.0f, 0.01f, 0.05f, 0.1f, 0.25f, 0.5f};
    for (int round = 0; round < 40; ++round) {
        // At least one value; the first 20 rounds stay at 50 or fewer, where truncation and
        // fallbacks matter most.
        const std::size_t n = 1 + rng() % (round < 20 ? 50 : 50000);
        std::vector<T> values(n);
        for (T &v : values)
            v = make(rng);
        // The two fractions are drawn independently; 0.5 with 0.5 selects the same rank twice and
        // so exercises the fallback.
        const float lower = fractions[rng() % 6];
        const float upper = fractions[rng() % 6];
        const Range expected = sorted_reference(values, lower, upper);
        const Range got = clamp(values, lower, upper);
        ASSERT_EQ(got.min, expected.min) << type << " seed " << seed << " round " << round << " n " << n;
        ASSERT_EQ(got.max, expected.max) << type << " seed " << seed << " round " << round << " n " << n;
    }
}

// Selection gives the values a full sort gives, for every value type and clustered or spread data.
TEST(BufferClamp, SelectionMatchesFullSort) {
    const unsigned seed = 20261217;
    check_against_sort<float>(
        "float", [](std::mt19937 &g) { return std::uniform_real_distribution<float>(-1e3f, 1e3f)(g); }, seed);
    // Floats near 1000 are about 6.1e-5 apart, so this interval holds only some 17 distinct values
    // and ties abound.
    check_against_sort<float>(
        "float, narrow", [](std::mt19937 &g) { return 1000.0f + std::uniform_real_distribution<float>(0, 1e-3f)(g); },
        seed + 1);
    // Near 3e8 neighbouring floats are 32 apart, so distinct doubles can become equal once
    // converted.
    check_against_sort<double>(
        "double", [](std::mt19937 &g) { return 3.0e8 + std::uniform_real_distribution<double>(0, 1e4)(g); }, seed + 2);
    check_against_sort<int>(
        "int", [](std::mt19937 &g) { return static_cast<int>(g() % 2001) - 1000; }, seed + 3);
    check_against_sort<unsigned int>(
        "unsigned int", [](std::mt19937 &g) { return static_cast<unsigned int>(g()); }, seed + 4);
    check_against_sort<unsigned short>(
        "unsigned short", [](std::mt19937 &g) { return static_cast<unsigned short>(g() % 20); }, seed + 5);
    check_against_sort<char>(
        "char", [](std::mt19937 &g) { return static_cast<char>(g() % 256); }, seed + 6);
    check_against_sort<unsigned char>(
        "unsigned char", [](std::mt19937 &g) { return static_cast<unsigned char>(g() % 256); }, seed + 7);
    // About one value in ten is NaN. If a tiny field has nothing else, both sides return the
    // untouched Range.
    check_against_sort<float>(
        "float with NaN",
        [](std::mt19937 &g) { return g() % 10 == 0 ? nan_value : std::uniform_real_distribution<float>(0, 1)(g); },
        seed + 8);
}

TEST(BufferClamp, Mapping) {
    const std::vector<float> values = iota_floats(0, 100);
    const Range r = clamp(values, 0.05f, 0.05f);
    std::vector<tq::Vec2f> uv;
    scalar_texcoords(values, r.min, r.max, uv);
    ASSERT_EQ(uv.size(), 100u);
    EXPECT_EQ(uv[4][0], 0.0f);
    EXPECT_EQ(uv[94][0], 1.0f);
    // The range is [4, 94], so 0 maps to (0 - 4) / 90: finite values outside it are not cut to [0,
    // 1].
    EXPECT_EQ(uv[0][0], -4.0f / 90.0f);
    EXPECT_EQ(uv[99][0], 95.0f / 90.0f);
    for (const tq::Vec2f &t : uv)
        EXPECT_EQ(t[1], 0.5f);

    // Doubles keep double precision in the difference and the quotient.
    const double big = 300000000.25;
    // Converting to float first would drop the 0.25 and give 0 instead of 0.0078125.
    EXPECT_EQ(scalar_coordinate(big, 300000000.0f, 300000032.0f), static_cast<float>(0.25 / 32.0));
    // A constant field and values without a finite coordinate.
    EXPECT_EQ(scalar_coordinate(7, 7.0f, 7.0f), 0.5f);
    EXPECT_EQ(scalar_coordinate(nan_value, 0.0f, 1.0f), 0.0f);
    // Infinities go to the ends of the map, while finite outliers keep their coordinates beyond
    // it.
    EXPECT_EQ(scalar_coordinate(inf_value, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(scalar_coordinate(-inf_value, 0.0f, 1.0f), 0.0f);

    std::vector<bool> flags = {false, true, false};
    // uv still holds the 100 earlier entries, so these checks also need the call to overwrite
    // rather than append.
    scalar_texcoords(flags, 0.0f, 1.0f, uv);
    EXPECT_EQ(uv[0][0], 0.0f);
    EXPECT_EQ(uv[1][0], 1.0f);
    std::vector<char> signed_chars = {-1, 0};
    scalar_texcoords(signed_chars, -1.0f, 0.0f, uv);
    EXPECT_EQ(uv[0][0], 0.0f);
    EXPECT_EQ(uv[1][0], 1.0f);
}

} // namespace
