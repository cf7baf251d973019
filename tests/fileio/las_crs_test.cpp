// The coordinate reference system records of LAS and LAZ files: kept with the cloud on load, written back
// on save, and a cloud without them written as before.

#include <gtest/gtest.h>

#include "fileio_test_support.h"
#include "las_test_support.h"

#include <tavmar/core/coordinate_system.h>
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
using las_test::read_bytes;
using las_test::write_bytes;

constexpr uint16_t kProjectedKey = 3072;
constexpr uint16_t kGeographicKey = 2048;
constexpr std::size_t kVlrHeaderBytes = 54;

using LasCrsTest = las_test::FirstVertexFolderTest;

// The value of a key held in place in a GeoKey directory, 0 when absent.
uint16_t key_value(const CoordinateSystem &crs, uint16_t id) {
    const std::vector<uint16_t> &d = crs.geo_keys;
    for (std::size_t i = 4; i + 3 < d.size(); i += 4)
        if (d[i] == id && d[i + 1] == 0)
            return d[i + 3];
    return 0;
}

// The bytes the CRS records take before the point data: a 54-byte header each, with the data.
std::size_t record_bytes(const CoordinateSystem &crs) {
    std::size_t bytes = 0;
    if (!crs.geo_keys.empty())
        bytes += kVlrHeaderBytes + 2 * crs.geo_keys.size();
    if (!crs.geo_doubles.empty())
        bytes += kVlrHeaderBytes + 8 * crs.geo_doubles.size();
    if (!crs.geo_ascii.empty())
        bytes += kVlrHeaderBytes + crs.geo_ascii.size();
    if (!crs.wkt.empty())
        bytes += kVlrHeaderBytes + crs.wkt.size() + 1;
    return bytes;
}

PointCloud load(const std::string &file) {
    PointCloud cloud;
    EXPECT_TRUE(load_las(file, &cloud)) << file;
    return cloud;
}

// Each real file with a CRS: what the reader keeps, and that a LAS and a LAZ copy give it back.
TEST_F(LasCrsTest, RealFilesKeepTheirCrsThroughLasAndLaz) {
    struct Case {
        const char *file;
        uint16_t code_key;   // GeoKey that names the EPSG code, 0 for a WKT-only CRS
        uint16_t code;       // its value (32767: user-defined)
        std::size_t doubles; // GeoDoubleParams values
        bool ascii;          // GeoAsciiParams present
        const char *wkt;     // text the WKT holds, null without WKT
        bool wkt_preferred;  // the WKT bit of the LAS 1.4 header
    };
    const Case cases[] = {
        {"MixedConifer.las", kProjectedKey, 26912, 0, false, nullptr, false},
        {"MixedConifer.laz", kProjectedKey, 26912, 0, false, nullptr, false},
        {"Topography.las", kProjectedKey, 2949, 0, false, nullptr, false},
        {"Topography.laz", kProjectedKey, 2949, 0, false, nullptr, false},
        // GeoKeys of EPSG:4326 with their doubles, a WKT in an extended record, WKT bit clear
        {"simple1_4.las", kGeographicKey, 4326, 3, false, "WGS84", false},
        // WKT alone, WKT bit set; of the two WKT records only the "LASF_Projection" one counts
        {"1_4_w_evlr.las", 0, 0, 0, false, "AUTHORITY[\"EPSG\",\"2903\"]", true},
        {"test1_4.las", 0, 0, 0, false, "AUTHORITY[\"EPSG\",\"2903\"]", true},
        // a user-defined projection: keys, doubles, ASCII parameters and WKT in a LAS 1.2 file
        {"autzen_trim.laz", kProjectedKey, 32767, 9, true, "Lambert_Conformal_Conic_2SP", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const PointCloud cloud = load(data_file(c.file));
        CoordinateSystem crs;
        ASSERT_TRUE(crs_of(cloud, crs));
        EXPECT_EQ(crs.geo_keys.empty(), c.code_key == 0);
        if (c.code_key != 0) {
            EXPECT_EQ(key_value(crs, c.code_key), c.code);
        }
        EXPECT_EQ(crs.geo_doubles.size(), c.doubles);
        EXPECT_EQ(!crs.geo_ascii.empty(), c.ascii);
        EXPECT_EQ(!crs.wkt.empty(), c.wkt != nullptr);
        if (c.wkt != nullptr) {
            EXPECT_NE(crs.wkt.find(c.wkt), std::string::npos) << crs.wkt;
            EXPECT_NE(crs.wkt.back(), '\0');
        }
        EXPECT_EQ(crs.wkt_preferred, c.wkt_preferred);

        for (const char *name : {"copy.las", "copy.laz"}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(save_las(path(name), &cloud));
            LASheader header;
            ASSERT_TRUE(load_las_header(path(name), header));
            // WKT needs LAS 1.4, and its bit there when it defines the CRS; keys alone keep LAS 1.2.
            const bool with_wkt = c.wkt != nullptr;
            EXPECT_EQ(header.version_minor, with_wkt ? 4 : 2);
            EXPECT_EQ(header.header_size, with_wkt ? kLasHeaderSize14 : kLasHeaderSize12);
            EXPECT_EQ((header.global_encoding & 0x10) != 0, crs.uses_wkt());
            const bool compressed = std::string(name) == "copy.laz";
            EXPECT_EQ(header.is_compressed(), compressed);
            const std::size_t crs_records =
                !crs.geo_keys.empty() + !crs.geo_doubles.empty() + !crs.geo_ascii.empty() + !crs.wkt.empty();
            EXPECT_EQ(header.number_of_variable_length_records, crs_records + (compressed ? 1 : 0));
            if (!compressed) {
                EXPECT_EQ(header.offset_to_point_data, header.header_size + record_bytes(crs));
            }
            const PointCloud copy = load(path(name));
            CoordinateSystem read_back;
            ASSERT_TRUE(crs_of(copy, read_back));
            EXPECT_TRUE(read_back == crs);
            EXPECT_EQ(copy.n_vertices(), cloud.n_vertices());
        }
    }
}

// A cloud without CRS records gets no "crs", and is written as it always was: no records of its own, the
// points right after the LAS 1.2 header (after the one "laszip encoded" record in LAZ).
TEST_F(LasCrsTest, FilesWithoutCrsStayWithout) {
    for (const char *file : {"simple.las", "MixedConifer_trees.las", "vegetation_1_3.las"}) {
        SCOPED_TRACE(file);
        const PointCloud cloud = load(data_file(file));
        EXPECT_FALSE(cloud.get_model_property<CoordinateSystem>("crs"));
        for (const char *name : {"copy.las", "copy.laz"}) {
            ASSERT_TRUE(save_las(path(name), &cloud));
            LASheader header;
            ASSERT_TRUE(load_las_header(path(name), header));
            const bool compressed = std::string(name) == "copy.laz";
            EXPECT_EQ(header.version_minor, 2);
            EXPECT_EQ(header.header_size, kLasHeaderSize12);
            EXPECT_EQ(header.global_encoding, 0);
            EXPECT_EQ(header.number_of_variable_length_records, compressed ? 1u : 0u);
            if (!compressed) {
                EXPECT_EQ(header.offset_to_point_data, kLasHeaderSize12);
            }
            EXPECT_FALSE(load(path(name)).get_model_property<CoordinateSystem>("crs"));
        }
    }
}

// A WKT longer than a VLR holds goes after the points as an extended record, in LAS and LAZ.
TEST_F(LasCrsTest, LongWktTravelsAsExtendedRecord) {
    PointCloud cloud;
    for (int i = 0; i < 100; ++i)
        cloud.add_vertex(Vec3f(static_cast<float>(i), static_cast<float>(i % 7), 1.0f));
    CoordinateSystem crs;
    crs.wkt = "LOCAL_CS[\"" + std::string(70000, 'x') + "\"]";
    ASSERT_TRUE(set_crs(cloud, crs));
    for (const char *name : {"long.las", "long.laz"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(save_las(path(name), &cloud));
        LASheader header;
        ASSERT_TRUE(load_las_header(path(name), header));
        EXPECT_EQ(header.number_of_extended_variable_length_records, 1u);
        EXPECT_GT(header.start_of_first_extended_variable_length_record, header.offset_to_point_data);
        EXPECT_NE(header.global_encoding & 0x10, 0);
        const PointCloud copy = load(path(name));
        EXPECT_EQ(copy.n_vertices(), 100u);
        CoordinateSystem read_back;
        ASSERT_TRUE(crs_of(copy, read_back));
        EXPECT_EQ(read_back.wkt, crs.wkt);
        EXPECT_TRUE(read_back.uses_wkt());
    }
}

// Record headers that run past the point data cost the CRS, not the points: the load succeeds with one
// warning and without "crs".
TEST_F(LasCrsTest, DamagedRecordAreaLoadsThePointsWithoutCrs) {
    std::vector<uint8_t> bytes = read_bytes(data_file("MixedConifer.las"));
    LASheader header;
    std::string error;
    ASSERT_TRUE(header.parse(bytes.data(), bytes.size(), error)) << error;
    // the second record (the GeoKey directory) declares more data than lies before the points
    const std::size_t second = header.header_size + kVlrHeaderBytes + 192;
    ASSERT_EQ(std::memcmp(bytes.data() + second + 2, "LASF_Projection", 15), 0);
    const uint16_t too_long = 60000;
    std::memcpy(bytes.data() + second + 20, &too_long, 2);
    write_bytes(path("damaged.las"), bytes);

    test::LogCapture log;
    const PointCloud cloud = load(path("damaged.las"));
    EXPECT_EQ(cloud.n_vertices(), 37657u);
    EXPECT_FALSE(cloud.get_model_property<CoordinateSystem>("crs"));
    EXPECT_TRUE(log.contains(el::Level::Warning, "coordinate system records not read")) << log.messages().size();
}

// Reads a LAS or LAZ header and its VLRs with the struct module alone and writes the minor version, the
// point format, whether the WKT bit is set, then one line per "LASF_Projection" record: its id and, for the
// WKT record, its text.
const char *const kStructCrsDump = R"(import struct, sys
data = open(sys.argv[1], "rb").read()
header_size, = struct.unpack_from("<H", data, 94)
count, = struct.unpack_from("<I", data, 100)
encoding, = struct.unpack_from("<H", data, 6)
with open(sys.argv[2], "w") as out:
    out.write("%d %d %d\n" % (data[25], data[104] & 0x3F, (encoding >> 4) & 1))
    pos = header_size
    for i in range(count):
        user = data[pos + 2:pos + 18].split(b"\0")[0]
        record, length = struct.unpack_from("<HH", data, pos + 18)
        if user == b"LASF_Projection":
            text = data[pos + 54:pos + 54 + length].split(b"\0")[0].decode() if record == 2112 else ""
            out.write("%d %s\n" % (record, text))
        pos += 54 + length
)";

// The WKT bit, the point format and the CRS records of a written file, as the independent reader sees them.
struct CrsDump {
    int version_minor = -1, point_format = -1, wkt_bit = -1;
    std::vector<uint16_t> records;
    std::string wkt;
};

bool dump_crs(const std::string &folder, const std::string &las, CrsDump &dump) {
    const std::string script = folder + "/crs_dump.py", output = folder + "/crs_dump.txt";
    test::write_file(script, kStructCrsDump);
    const std::string command = "/usr/bin/python3 '" + script + "' '" + las + "' '" + output + "'";
    if (std::system(command.c_str()) != 0)
        return false;
    std::ifstream in(output);
    if (!(in >> dump.version_minor >> dump.point_format >> dump.wkt_bit))
        return false;
    uint16_t record = 0;
    while (in >> record) {
        dump.records.push_back(record);
        if (record == 2112) {
            in.get();
            std::getline(in, dump.wkt);
        }
    }
    return true;
}

// LAS 1.4 point formats 6 and 7 state the CRS as WKT: keys that define it go with the WKT made of them and
// the WKT bit; without such a WKT the keys are written alone and a warning names the file. Formats 1 and 3
// write the keys as they are.
TEST_F(LasCrsTest, WidePointFormatsStateKeysAsWkt) {
    const std::string utm_wkt =
        "PROJCS[\"NAD83 / UTM zone 12N\",GEOGCS[\"NAD83\",DATUM[\"North_American_Datum_1983\","
        "SPHEROID[\"GRS 1980\",6378137,298.257222101]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
        "0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"central_meridian\","
        "-111],PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],UNIT["
        "\"metre\",1],AUTHORITY[\"EPSG\",\"26912\"]]";
    struct Case {
        const char *name;
        unsigned short klass; // 40 needs point format 6
        bool keys_wkt;
        int format, wkt_bit;
        std::vector<uint16_t> records;
        bool warned;
    };
    const Case cases[] = {
        {"wide.las", 40, true, 6, 1, {34735, 2112}, false},
        {"wide.laz", 40, true, 6, 1, {34735, 2112}, false},
        {"wide_unknown.las", 40, false, 6, 0, {34735}, true},
        {"legacy.las", 2, true, 1, 0, {34735}, false},
    };
    CoordinateSystem crs;
    crs.geo_keys = {1, 1, 0, 2, 1024, 0, 1, 1, 3072, 0, 1, 26912};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PointCloud cloud;
        for (int i = 0; i < 10; ++i)
            cloud.add_vertex(Vec3f(static_cast<float>(i), 2.0f * static_cast<float>(i), 1.0f));
        cloud.add_vertex_property<unsigned short>("v:classification", c.klass);
        crs.keys_wkt = c.keys_wkt ? utm_wkt : std::string();
        ASSERT_TRUE(set_crs(cloud, crs));
        test::LogCapture log;
        ASSERT_TRUE(save_las(path(c.name), &cloud));
        EXPECT_EQ(log.contains(el::Level::Warning, path(c.name)), c.warned);
        CrsDump dump;
        ASSERT_TRUE(dump_crs(folder_, path(c.name), dump));
        EXPECT_EQ(dump.point_format, c.format);
        EXPECT_EQ(dump.wkt_bit, c.wkt_bit);
        EXPECT_EQ(dump.records, c.records);
        EXPECT_EQ(dump.wkt, c.records.back() == 2112 ? utm_wkt : std::string());

        CoordinateSystem read_back;
        ASSERT_TRUE(crs_of(load(path(c.name)), read_back));
        EXPECT_EQ(read_back.geo_keys, crs.geo_keys);
        EXPECT_EQ(read_back.uses_wkt(), c.wkt_bit == 1);
    }
}

// Copies keep the CRS; a join keeps the CRS of the cloud joined onto.
TEST_F(LasCrsTest, CopiesAndJoinsKeepTheCrs) {
    const PointCloud cloud = load(data_file("Topography.las"));
    CoordinateSystem crs;
    ASSERT_TRUE(crs_of(cloud, crs));
    const PointCloud copy(cloud);
    PointCloud assigned;
    assigned = cloud;
    PointCloud joined(cloud);
    joined.join(load(data_file("simple.las")));
    for (const PointCloud *other : std::vector<const PointCloud *>{&copy, &assigned, &joined}) {
        CoordinateSystem kept;
        ASSERT_TRUE(crs_of(*other, kept));
        EXPECT_TRUE(kept == crs);
    }
}

} // namespace
} // namespace io
} // namespace tq
