// The binning helpers against their definitions: the spacing of floats by std::nextafter, and a point's cell
// as the nearest edge when within the band, else the floor (the ceiling for a closing edge), on seeded random
// coordinates that lie on, just beside and far from cell edges at every magnitude.

#include <pcd_algorithm/frame_bins.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace tq {
namespace {

double step_by_definition(double magnitude) {
    const double value = std::abs(magnitude);
    // The negated <= also catches NaN, and it keeps values past the largest float away from the
    // narrowing cast below.
    if (!(value <= static_cast<double>(std::numeric_limits<float>::max())))
        return std::numeric_limits<double>::infinity();
    const float stored = static_cast<float>(value);
    return static_cast<double>(std::nextafter(stored, std::numeric_limits<float>::infinity())) -
           static_cast<double>(stored);
}

// Index of the nearest edge if a lies within band of it, else NaN, which both callers take as "no
// edge". A NaN or infinite a ends there too, because the distance is then NaN and the comparison
// false.
double edge_by_definition(double a, double origin, double size, double band) {
    const double k = std::round((a - origin) / size);
    return std::abs(a - (origin + k * size)) <= band ? k : std::numeric_limits<double>::quiet_NaN();
}

// With origin 0, size 1 and band 0.001, a = 2.9995 is 0.0005 from edge 3 and gets cell 3, where
// the floor alone would give 2.
double cell_by_definition(double a, double origin, double size, double band) {
    const double edge = edge_by_definition(a, origin, size, band);
    return std::isnan(edge) ? std::floor((a - origin) / size) : edge;
}

// With the same numbers, a = 3.0005 closes at edge 3 rather than at the ceiling 4.
double closing_by_definition(double a, double origin, double size, double band) {
    const double edge = edge_by_definition(a, origin, size, band);
    return std::isnan(edge) ? std::ceil((a - origin) / size) : edge;
}

// Equal values, NaN with NaN, and the same sign of zero.
bool same(double x, double y) {
    return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
}

TEST(FrameBins, FloatStepIsTheSpacingOfFloats) {
    const unsigned seed = 20261218;
    std::mt19937_64 random(seed);
    for (const double special : {0.0, -0.0, 1.0, 0.75, 1e-45, 1e-40, 3.4028234663852886e38, 3.4028235e38, 1e39,
                                 std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_TRUE(same(frame_bins::float_step(special), step_by_definition(special))) << special;
    // Even rounds read 64 random bits as a double, so any exponent, NaN or infinity can turn up.
    // Odd rounds scale by 2^-160 to 2^139, which covers the float range from below its smallest
    // subnormal to past its overflow.
    for (int i = 0; i < 1000000; ++i) {
        std::uint64_t bits = random();
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof(value));
        if (i % 2 == 1)
            value = std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(random),
                               static_cast<int>(random() % 300) - 160);
        ASSERT_TRUE(same(frame_bins::float_step(value), step_by_definition(value)))
            << std::hexfloat << value << " seed " << seed;
    }
}

TEST(FrameBins, CellsFollowTheirDefinition) {
    const unsigned seed = 4242;
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double sizes[] = {1.0, 0.5, 0.3, 0.1, 2.0, 0.01, 1e-6, 1e6};
    for (int i = 0; i < 2000000; ++i) {
        const double size = sizes[random() % 8];
        // From 2^-30 to 2^59. The cast to int must come before the subtraction, since random() is
        // unsigned and would wrap.
        const double magnitude = std::ldexp(1.0, static_cast<int>(random() % 90) - 30);
        const double origin = random() % 3 == 0 ? 0.0 : std::floor((unit(random) - 0.5) * magnitude / size) * size;
        const double k = std::floor((unit(random) - 0.5) * 2.0 * magnitude / size);
        double a = 0.0;
        switch (i % 4) {
        case 0: // anywhere
            a = (unit(random) - 0.5) * 2.0 * magnitude;
            break;
        case 1: // on an edge
            a = origin + k * size;
            break;
        case 2: // beside an edge, by a little up to half a cell
            a = origin + k * size + (unit(random) - 0.5) * std::ldexp(1.0, static_cast<int>(random() % 50) - 50) * size;
            break;
        default: // the next double beside an edge
            a = std::nextafter(origin + k * size, random() % 2 == 0 ? 1e300 : -1e300);
            break;
        }
        const float local =
            static_cast<float>((unit(random) - 0.5) * std::ldexp(1.0, static_cast<int>(random() % 40) - 10));
        const frame_bins::Bands bands(std::ldexp(unit(random), static_cast<int>(random() % 40) - 10), 0.0, 0.0);
        // About one round in twenty uses a random band of up to 16 cells. Past half a cell the
        // nearest edge is in reach from anywhere, so floor and ceiling no longer decide: size 1,
        // band 8, a = 2.4 gives 2 both ways.
        const double band =
            random() % 20 == 0 ? std::ldexp(unit(random), static_cast<int>(random() % 10) - 5) * size : bands(0, local);
        ASSERT_TRUE(same(frame_bins::cell_of(a, origin, size, band), cell_by_definition(a, origin, size, band)))
            << std::hexfloat << "a " << a << " origin " << origin << " size " << size << " band " << band << " seed "
            << seed;
        ASSERT_TRUE(same(frame_bins::closing_edge(a, origin, size, band), closing_by_definition(a, origin, size, band)))
            << std::hexfloat << "a " << a << " origin " << origin << " size " << size << " band " << band << " seed "
            << seed;
    }
    const double inf = std::numeric_limits<double>::infinity();
    // The sign of zero counts here: for a = -0.25 the closing edge at band 0 is ceil(-0.25) =
    // -0.0, and an infinite band moves the cell from -1 to -0.0.
    for (const double a : {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 0.0, -0.0, 1e308, -1e308, -0.25})
        for (const double band : {0.0, 1e-3, inf}) {
            EXPECT_TRUE(same(frame_bins::cell_of(a, 0.0, 1.0, band), cell_by_definition(a, 0.0, 1.0, band))) << a;
            EXPECT_TRUE(same(frame_bins::closing_edge(a, 0.0, 1.0, band), closing_by_definition(a, 0.0, 1.0, band)))
                << a;
        }
}

} // namespace
} // namespace tq
