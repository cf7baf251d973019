// Classes above 31 and return numbers above 7 through save_las: written into the wider fields of LAS 1.4
// point formats 6 and 7, read back by this system's reader and by an independent one (Python's struct
// module on the raw records); clouds within the legacy ranges keep LAS 1.2 formats 1 and 3.

#include <gtest/gtest.h>

#include "fileio_test_support.h"
#include "las_test_support.h"

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/las/las_header.h>
#include <tavmar/fileio/point_cloud_io_las.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace tq {
namespace io {
namespace {

using las_test::data_file;

const char *const kPython = "/usr/bin/python3";

// Reads a plain LAS file with the struct module alone and writes its version, point format, record
// length and count, whether the records end the file, then per point: class, return number, number of
// returns.
const char *const kStructLasDump = R"(import struct, sys
data = open(sys.argv[1], "rb").read()
minor = data[25]
offset, = struct.unpack_from("<I", data, 96)
point_format = data[104] & 0x3F
length, count = struct.unpack_from("<HI", data, 105)
if count == 0 and minor >= 4:
    count, = struct.unpack_from("<Q", data, 247)
with open(sys.argv[2], "w") as out:
    out.write("%d %d %d %d %d\n" % (minor, point_format, length, count, offset + count * length == len(data)))
    for i in range(count):
        record = data[offset + i * length: offset + (i + 1) * length]
        if point_format >= 6:
            values = (record[16], record[14] & 0x0F, record[14] >> 4)
        else:
            values = (record[15] & 0x1F, record[14] & 0x07, (record[14] >> 3) & 0x07)
        out.write("%d %d %d\n" % values)
)";

struct Attributes {
    std::vector<unsigned short> classification, return_number, number_of_returns;
};

Attributes attributes_of(const PointCloud &cloud) {
    Attributes a;
    const auto classification = cloud.get_vertex_property<unsigned short>("v:classification");
    const auto return_number = cloud.get_vertex_property<unsigned short>("v:return_number");
    const auto number_of_returns = cloud.get_vertex_property<unsigned short>("v:number_of_returns");
    EXPECT_TRUE(classification && return_number && number_of_returns);
    if (classification && return_number && number_of_returns)
        a = {classification.vector(), return_number.vector(), number_of_returns.vector()};
    return a;
}

void expect_same_attributes(const Attributes &expected, const Attributes &actual) {
    EXPECT_EQ(actual.classification, expected.classification);
    EXPECT_EQ(actual.return_number, expected.return_number);
    EXPECT_EQ(actual.number_of_returns, expected.number_of_returns);
}

struct LasDump {
    int version_minor = -1, point_format = -1, record_length = -1;
    bool records_end_the_file = false;
    Attributes points;
};

// The independent reader's view of a LAS file; false when Python fails.
bool dump_las(const tav_test::TempDir &dir, const std::string &las, LasDump &dump) {
    const std::string script = dir.file("dump.py");
    const std::string output = dir.file("dump.txt");
    tq::test::write_file(script, kStructLasDump);
    const std::string command = std::string(kPython) + " '" + script + "' '" + las + "' '" + output + "'";
    if (std::system(command.c_str()) != 0)
        return false;
    std::ifstream in(output);
    std::size_t count = 0;
    int ends = 0;
    if (!(in >> dump.version_minor >> dump.point_format >> dump.record_length >> count >> ends))
        return false;
    dump.records_end_the_file = ends == 1;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned short c = 0, r = 0, n = 0;
        if (!(in >> c >> r >> n))
            return false;
        dump.points.classification.push_back(c);
        dump.points.return_number.push_back(r);
        dump.points.number_of_returns.push_back(n);
    }
    return true;
}

PointCloud load(const std::string &file) {
    PointCloud cloud;
    EXPECT_TRUE(load_las(file, &cloud)) << file;
    return cloud;
}

using LasWideFieldsTest = las_test::FirstVertexFolderTest;

// Every class up to `most_class`, return number up to `most_return` and number of returns up to
// `most_returns`, cycling over 512 points; the record fields that hold them decide the point format.
TEST_F(LasWideFieldsTest, ClassesAndReturnsSurviveLasAndLaz) {
    struct Case {
        const char *name;
        unsigned short most_class, most_return, most_returns;
        bool color;
        int format;  // written
        int version; // minor version written
        int length;  // record length written
    };
    const Case cases[] = {
        {"legacy limits", 31, 7, 7, true, 3, 2, 34},
        {"legacy limits without colour", 31, 7, 7, false, 1, 2, 28},
        {"class 32", 32, 7, 7, false, 6, 4, 30},
        {"return number 8", 31, 8, 7, false, 6, 4, 30},
        {"number of returns 8", 31, 7, 8, true, 7, 4, 36},
        {"every class and return", 255, 15, 15, true, 7, 4, 36},
        {"every class and return without colour", 255, 15, 15, false, 6, 4, 30},
    };
    ASSERT_EQ(std::system((std::string(kPython) + " -c 'import struct' > /dev/null 2>&1").c_str()), 0)
        << kPython << " is missing: scripts/install-deps.sh installs python3 with numpy";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PointCloud cloud;
        auto classification = cloud.add_vertex_property<unsigned short>("v:classification");
        auto return_number = cloud.add_vertex_property<unsigned short>("v:return_number");
        auto number_of_returns = cloud.add_vertex_property<unsigned short>("v:number_of_returns");
        if (c.color)
            cloud.add_vertex_property<Vec3f>("v:color", Vec3f(0.5f, 0.25f, 1.0f));
        for (int i = 0; i < 512; ++i) {
            const PointCloud::Vertex v =
                cloud.add_vertex(Vec3f(static_cast<float>(i % 23), static_cast<float>(i / 23), 1.0f));
            classification[v] = static_cast<unsigned short>(i % (c.most_class + 1));
            return_number[v] = static_cast<unsigned short>((i / 3) % (c.most_return + 1));
            number_of_returns[v] = static_cast<unsigned short>((i / 5) % (c.most_returns + 1));
        }
        const Attributes written = attributes_of(cloud);

        ASSERT_TRUE(save_las(path("wide.las"), &cloud));
        LASheader header;
        ASSERT_TRUE(load_las_header(path("wide.las"), header));
        EXPECT_EQ(header.point_format(), c.format);
        EXPECT_EQ(header.version_minor, c.version);
        EXPECT_EQ(header.header_size, c.version == 4 ? kLasHeaderSize14 : kLasHeaderSize12);
        const Attributes las = attributes_of(load(path("wide.las")));
        expect_same_attributes(written, las);

        ASSERT_TRUE(save_las(path("wide.laz"), &cloud));
        ASSERT_TRUE(load_las_header(path("wide.laz"), header));
        EXPECT_TRUE(header.is_compressed());
        EXPECT_EQ(header.point_format(), c.format);
        expect_same_attributes(las, attributes_of(load(path("wide.laz"))));

        LasDump dump;
        ASSERT_TRUE(dump_las(dir_, path("wide.las"), dump));
        EXPECT_EQ(dump.version_minor, c.version);
        EXPECT_EQ(dump.point_format, c.format);
        EXPECT_EQ(dump.record_length, c.length);
        EXPECT_TRUE(dump.records_end_the_file);
        expect_same_attributes(written, dump.points);
    }
}

// A LAS 1.4 file of random values: classes above 31 (every value 0-255) and returns up to 15 come back
// from a LAS and a LAZ copy as loaded, so that no class is folded into another.
TEST_F(LasWideFieldsTest, RandomFormat6FileKeepsItsClasses) {
    const PointCloud cloud = load(data_file("laz/generated/rand1_6.las"));
    const Attributes loaded = attributes_of(cloud);
    const auto ground = [](const Attributes &a) {
        std::size_t count = 0;
        for (const unsigned short c : a.classification)
            count += c == 2 ? 1 : 0;
        return count;
    };
    EXPECT_EQ(ground(loaded), 242u);
    for (const char *name : {"copy.las", "copy.laz"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(save_las(path(name), &cloud));
        LASheader header;
        ASSERT_TRUE(load_las_header(path(name), header));
        EXPECT_EQ(header.point_format(), 6);
        const PointCloud copy = load(path(name));
        const Attributes copied = attributes_of(copy);
        EXPECT_EQ(ground(copied), 242u);
        expect_same_attributes(loaded, copied);
        EXPECT_EQ(copy.get_vertex_property<double>("v:intensity").vector(),
                  cloud.get_vertex_property<double>("v:intensity").vector());
        // bit for bit: the random GPS times include NaNs
        const std::vector<double> &times = cloud.get_vertex_property<double>("v:gpstime").vector();
        const std::vector<double> &copied_times = copy.get_vertex_property<double>("v:gpstime").vector();
        ASSERT_EQ(copied_times.size(), times.size());
        EXPECT_EQ(std::memcmp(copied_times.data(), times.data(), times.size() * sizeof(double)), 0);
    }
}

} // namespace
} // namespace io
} // namespace tq
