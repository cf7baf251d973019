// The GPS time type of LAS and LAZ files (bit 0 of the global encoding): kept with the cloud on load and
// written back on save, beside the WKT bit; a cloud without it is written with a global encoding of 0.

#include <gtest/gtest.h>

#include "las_test_support.h"

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/fileio/las/las_header.h>
#include <tavmar/fileio/las/las_point.h>
#include <tavmar/fileio/las/las_writer.h>
#include <tavmar/fileio/point_cloud_io_las.h>

#include <string>

namespace tq {
namespace io {
namespace {

using las_test::data_file;

constexpr uint16_t kAdjustedGpsTimeBit = 0x01;
constexpr uint16_t kWktBit = 0x10;

class LasGpsTimeTest : public las_test::FirstVertexFolderTest {
protected:
    // A LAS 1.2 file of three points in `format` whose header carries `global_encoding`.
    std::string write_small_las(const std::string &name, uint8_t format, uint16_t global_encoding) {
        LASheader header;
        header.global_encoding = global_encoding;
        header.point_data_format = format;
        header.point_data_record_length = las_standard_record_length(format);
        header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 0.001;
        std::string error;
        const std::string file = path(name);
        auto writer = LASwriter::open(file, header, false, error);
        EXPECT_NE(writer, nullptr) << error;
        if (!writer)
            return file;
        LASpoint record;
        EXPECT_TRUE(record.init(header, format, header.point_data_record_length));
        LASinventory inventory;
        for (int i = 0; i < 3; ++i) {
            record.coordinates[0] = 500.0 + i;
            record.coordinates[1] = 800.0 - i;
            record.coordinates[2] = 10.0 * i;
            EXPECT_TRUE(record.compute_XYZ());
            record.gps_time = 3.1e8 + 0.25 * i;
            EXPECT_TRUE(writer->write_point(record));
            inventory.add(record);
        }
        writer->update_header(inventory);
        EXPECT_GT(writer->close(), 0) << writer->error();
        return file;
    }
};

bool adjusted_flag(const PointCloud &cloud) {
    const auto adjusted = get_property(cloud, prop::gpstime_adjusted);
    return adjusted && adjusted[0];
}

uint16_t written_encoding(const std::string &file) {
    LASheader header;
    EXPECT_TRUE(load_las_header(file, header)) << file;
    return header.global_encoding;
}

// Files with and without the bit, loaded and saved as LAS and as LAZ, then the copies loaded again.
TEST_F(LasGpsTimeTest, GpsTimeTypeSurvivesLoadAndSave) {
    struct Case {
        const char *name;
        std::string file;
        bool adjusted;         // the cloud's flag after loading
        uint16_t written_bits; // global encoding of the copies
    };
    const Case cases[] = {
        {"Topography.las", data_file("Topography.las"), true, kAdjustedGpsTimeBit},
        {"Topography.laz", data_file("Topography.laz"), true, kAdjustedGpsTimeBit},
        {"MixedConifer.las", data_file("MixedConifer.las"), false, 0},
        // format 6 with a WKT that the WKT bit makes the defining CRS: both bits come back
        {"test1_4.las", data_file("test1_4.las"), true, kAdjustedGpsTimeBit | kWktBit},
        {"format 1 with the bit", write_small_las("with.las", 1, kAdjustedGpsTimeBit), true, kAdjustedGpsTimeBit},
        {"format 1 without the bit", write_small_las("without.las", 1, 0), false, 0},
        // no GPS time in the records: nothing to qualify
        {"format 2 with the bit", write_small_las("no_time.las", 2, kAdjustedGpsTimeBit), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PointCloud cloud;
        ASSERT_TRUE(load_las(c.file, &cloud));
        EXPECT_EQ(adjusted_flag(cloud), c.adjusted);
        for (const char *name : {"copy.las", "copy.laz"}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(save_las(path(name), &cloud));
            EXPECT_EQ(written_encoding(path(name)), c.written_bits);
            PointCloud copy;
            ASSERT_TRUE(load_las(path(name), &copy));
            EXPECT_EQ(adjusted_flag(copy), c.adjusted);
        }
    }
}

// Without the loaded flag, or without GPS times to qualify, the global encoding stays 0.
TEST_F(LasGpsTimeTest, CloudsWithoutTheFlagOrTimesWriteZero) {
    PointCloud built;
    auto gpstime = add_property(built, prop::gpstime);
    for (int i = 0; i < 4; ++i)
        gpstime[built.add_vertex(Vec3f(static_cast<float>(i), 2.0f * i, 1.0f))] = 3.1e8 + i;

    PointCloud times_removed;
    ASSERT_TRUE(load_las(write_small_las("with.las", 1, kAdjustedGpsTimeBit), &times_removed));
    ASSERT_TRUE(adjusted_flag(times_removed));
    ASSERT_TRUE(remove_property(times_removed, prop::gpstime));

    const struct {
        const char *name;
        const PointCloud *cloud;
    } cases[] = {{"built in memory", &built}, {"GPS times removed", &times_removed}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *name : {"copy.las", "copy.laz"}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(save_las(path(name), c.cloud));
            EXPECT_EQ(written_encoding(path(name)), 0);
        }
    }
}

} // namespace
} // namespace io
} // namespace tq
