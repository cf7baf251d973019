// The colour maps made at build time, against known colours of their published definitions.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/fileio/image_io.h>
#include <tavmar/util/file_system.h>

namespace {

// One colour to look up in a map: the column it sits in and the 8-bit red, green and blue expected
// there.
struct KnownColour {
    int index; // 0 to 255 along the width
    int r, g, b;
};

struct MapCase {
    const char *name;
    std::vector<KnownColour> colours;
};

TEST(ColormapFiles, MatchTheirPublishedDefinitions) {
    // The path starts at the test binary's own directory, so the result does not depend on the
    // directory the test is run from.
    const std::string folder = tq::file_system::executable_directory() + "/../resources/colormaps/";
    const MapCase cases[] = {
        {"jet", {{0, 0, 0, 128}, {128, 125, 255, 122}, {255, 128, 0, 0}}},
        {"viridis", {{0, 68, 1, 84}, {128, 33, 145, 140}, {255, 253, 231, 37}}},
        {"terrain", {{0, 51, 51, 153}, {128, 254, 254, 152}, {255, 255, 255, 255}}},
        {"gist_ncar", {{0, 0, 0, 128}, {255, 254, 248, 254}}},
        {"turbo", {{0, 48, 18, 59}, {128, 164, 252, 60}, {255, 122, 4, 3}}},
    };
    for (const MapCase &map : cases) {
        std::vector<unsigned char> data;
        int width = 0, height = 0, channels = 0;
        ASSERT_TRUE(tq::ImageIO::load(folder + map.name + ".png", data, width, height, channels, 0, false)) << map.name;
        // A fatal check, as the pixel offsets below take 256 columns of 3 bytes for granted.
        ASSERT_EQ(width, 256) << map.name;
        ASSERT_EQ(channels, 3) << map.name;
        for (const KnownColour &known : map.colours) {
            // Every row holds the same colours.
            for (const int row : {0, height - 1}) {
                // The cast comes first so that the whole offset is computed as size_t. In row 0,
                // index 128 starts at byte 384 and index 255 at byte 765, the last pixel of the
                // row.
                const unsigned char *pixel = &data[(static_cast<std::size_t>(row) * width + known.index) * 3];
                // One step of slack per channel allows for rounding to 8 bits: a half-way 0.5 may
                // be stored as 127 or 128.
                EXPECT_NEAR(pixel[0], known.r, 1) << map.name << " " << known.index;
                EXPECT_NEAR(pixel[1], known.g, 1) << map.name << " " << known.index;
                EXPECT_NEAR(pixel[2], known.b, 1) << map.name << " " << known.index;
            }
        }
    }
}

TEST(FontFiles, AreInstalledUnderTheirNames) {
    const std::string folder = tq::file_system::executable_directory() + "/../resources/fonts/";
    // The size floor also rejects an empty or stub file that merely has the right name.
    for (const char *name : {"en_Roboto-Medium.ttf", "en_DancingScript-Bold.ttf", "en_Earth-Normal.ttf"})
        EXPECT_GT(tq::file_system::file_size(folder + name), 10000) << name;
}

} // namespace
