/*
 * Checks the LAS header, point, quantizer, reader and writer code, first in memory and then
 * through whole files. Two helpers feed the round-trip tests: make_header builds a consistent
 * header and random_point fills a record to match it, and expect_same_record then compares what
 * comes back field by field. The file tests write through LASwriter, collect counts and bounds in
 * a LASinventory, hand them over with update_header before close, and read the result with
 * LASreader. Other tests patch or cut a good file byte by byte to pin down which damage is refused
 * at open and which is reported while reading. The last group reads stored sample files and
 * compares them with their own headers or with a twin.
 */
#include <gtest/gtest.h>

#include "las_test_support.h"

#include <tavmar/fileio/las/las_header.h>
#include <tavmar/fileio/las/las_point.h>
#include <tavmar/fileio/las/las_reader.h>
#include <tavmar/fileio/las/las_writer.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace tq {
namespace io {
namespace {

using las_test::data_file;
using las_test::read_bytes;
using las_test::write_bytes;

// Only the layout, scales and offsets are set here; counts and bounds keep the LASheader defaults
// until a test or update_header fills them. Each axis gets its own scale and offset, so a mix-up
// between axes changes the result. Versions 1.0 to 1.2 share one header size, and the points start
// right after the header. The record length is the standard one plus the extra bytes: format 3
// with 5 extra bytes gives 34 + 5 = 39.
LASheader make_header(uint8_t version_minor, uint8_t point_format, uint16_t extra_bytes) {
    LASheader header;
    header.version_minor = version_minor;
    header.header_size = version_minor >= 4   ? kLasHeaderSize14
                         : version_minor == 3 ? kLasHeaderSize13
                                              : kLasHeaderSize12;
    header.offset_to_point_data = header.header_size;
    header.point_data_format = point_format;
    header.point_data_record_length = static_cast<uint16_t>(las_standard_record_length(point_format) + extra_bytes);
    header.x_scale_factor = 0.001;
    header.y_scale_factor = 0.01;
    header.z_scale_factor = 0.0001;
    header.x_offset = 500000.0;
    header.y_offset = -4000000.0;
    header.z_offset = 12.5;
    return header;
}

// A record with every field of the format set to a value that uses the field's full width.
LASpoint random_point(const LASheader &header, std::mt19937 &random) {
    LASpoint point;
    // init must come first, because have_gps_time and have_rgb below answer for the format it
    // sets. The function returns a value, so the fatal ASSERT macros cannot be used here and a
    // failed init is recorded without stopping.
    EXPECT_TRUE(point.init(header, header.point_format(), header.point_data_record_length));
    const bool extended = las_format_is_extended(header.point_format());
    // The range stays inside int32, whose limit is 2147483647, yet needs nearly all 32 bits.
    std::uniform_int_distribution<int32_t> coordinate(-2000000000, 2000000000);
    // The standard does not allow 8-bit types in uniform_int_distribution, so bytes are drawn as
    // int and cast at each use.
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> word(0, 65535);
    point.X = coordinate(random);
    point.Y = coordinate(random);
    point.Z = coordinate(random);
    point.intensity = static_cast<uint16_t>(word(random));
    // Return numbers have three bits in formats 0 to 5 and four in the extended formats. A value
    // above the mask could not survive encoding, so the comparison after decoding would fail for
    // the wrong reason.
    point.return_number = static_cast<uint8_t>(byte(random) & (extended ? 15 : 7));
    point.number_of_returns = static_cast<uint8_t>(byte(random) & (extended ? 15 : 7));
    point.scan_direction_flag = static_cast<uint8_t>(byte(random) & 1);
    point.edge_of_flight_line = static_cast<uint8_t>(byte(random) & 1);
    // The older formats keep five bits for the class and use the other three bits of that byte for
    // the synthetic, keypoint and withheld flags. Extended formats give the class a full byte.
    point.classification = static_cast<uint8_t>(byte(random) & (extended ? 255 : 31));
    point.synthetic_flag = static_cast<uint8_t>(byte(random) & 1);
    point.keypoint_flag = static_cast<uint8_t>(byte(random) & 1);
    point.withheld_flag = static_cast<uint8_t>(byte(random) & 1);
    // Overlap flag and scanner channel exist only in the extended formats. Elsewhere they keep the
    // value init gave them, which expect_same_record still compares.
    if (extended) {
        point.overlap_flag = static_cast<uint8_t>(byte(random) & 1);
        point.scanner_channel = static_cast<uint8_t>(byte(random) & 3);
        // Subtracting 32768 maps 0..65535 onto the whole int16 range, -32768..32767.
        point.scan_angle = static_cast<int16_t>(word(random) - 32768);
    } else {
        // The older formats store the angle in one signed byte, so the draw of 0..255 becomes
        // -128..127.
        point.scan_angle = static_cast<int16_t>(byte(random) - 128);
    }
    point.user_data = static_cast<uint8_t>(byte(random));
    point.point_source_ID = static_cast<uint16_t>(word(random));
    if (point.have_gps_time())
        point.gps_time = std::uniform_real_distribution<double>(-1e9, 1e9)(random);
    if (point.have_rgb()) {
        for (int c = 0; c < 3; ++c)
            point.rgb[c] = static_cast<uint16_t>(word(random));
        // Only formats 8 and 10 carry a fourth colour channel. For the others rgb[3] stays as init
        // left it, so that the four-channel comparison still holds after a decode that has no such
        // field.
        if (header.point_format() == 8 || header.point_format() == 10)
            point.rgb[3] = static_cast<uint16_t>(word(random));
    }
    return point;
}

// The checks do not stop at the first mismatch, so one bad record reports each field that differs.
// Loops over many thousands of records should therefore leave after a failure, as the LAZ tests
// do.
void expect_same_record(const LASpoint &a, const LASpoint &b, uint64_t index) {
    SCOPED_TRACE("point " + std::to_string(index));
    EXPECT_EQ(a.X, b.X);
    EXPECT_EQ(a.Y, b.Y);
    EXPECT_EQ(a.Z, b.Z);
    EXPECT_EQ(a.intensity, b.intensity);
    EXPECT_EQ(a.return_number, b.return_number);
    EXPECT_EQ(a.number_of_returns, b.number_of_returns);
    EXPECT_EQ(a.scan_direction_flag, b.scan_direction_flag);
    EXPECT_EQ(a.edge_of_flight_line, b.edge_of_flight_line);
    EXPECT_EQ(a.classification, b.classification);
    EXPECT_EQ(a.synthetic_flag, b.synthetic_flag);
    EXPECT_EQ(a.keypoint_flag, b.keypoint_flag);
    EXPECT_EQ(a.withheld_flag, b.withheld_flag);
    EXPECT_EQ(a.overlap_flag, b.overlap_flag);
    EXPECT_EQ(a.scanner_channel, b.scanner_channel);
    EXPECT_EQ(a.scan_angle, b.scan_angle);
    EXPECT_EQ(a.user_data, b.user_data);
    EXPECT_EQ(a.point_source_ID, b.point_source_ID);
    // The time is compared bit by bit: a NaN equals the same NaN, and 0.0 differs from -0.0, which
    // a plain comparison of doubles would treat the other way round.
    EXPECT_EQ(std::memcmp(&a.gps_time, &b.gps_time, sizeof(double)), 0);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(a.rgb[c], b.rgb[c]) << "channel " << c;
}

// Serializes a header, parses it and serializes the result again. Equal bytes show that parse kept
// what serialize wrote, but a field that serialize dropped would go unnoticed, so a few values are
// also compared with the source header at the end.
TEST(LasHeader, SerializeParseRoundTripPerVersion) {
    for (const uint8_t minor : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE("LAS 1." + std::to_string(minor));
        // LAS 1.4 is tried with the extended format 6, the older versions with format 3.
        LASheader header = make_header(minor, minor == 4 ? 6 : 3, 5);
        header.file_source_id = 17;
        header.global_encoding = 0x11;
        header.project_id_guid_data_1 = 0xDEADBEEF;
        std::strcpy(header.system_identifier, "system");
        std::strcpy(header.generating_software, "tarnwick test");
        header.file_creation_day = 300;
        header.file_creation_year = 2026;
        header.number_of_variable_length_records = 2;
        // Leaves a gap of 100 bytes for the two declared records. parse gets only the header
        // bytes, so it has to accept an offset that lies past the end of its buffer.
        header.offset_to_point_data = header.header_size + 100;
        // With the 32-bit count at zero in 1.4, point_count has to come from the 64-bit field. The
        // 5000000000 set below does not fit in 32 bits, whose limit is 4294967295, so a truncated
        // count would show.
        header.number_of_point_records = minor == 4 ? 0 : 123456;
        for (int i = 0; i < 5; ++i)
            header.number_of_points_by_return[i] = 10u * i + 1;
        header.min_x = -1.5;
        header.max_x = 2.5;
        header.min_y = -3.5;
        header.max_y = 4.5;
        header.min_z = -5.5;
        header.max_z = 6.5;
        // The waveform offset was added to the header in LAS 1.3, so for older versions it must
        // stay zero: there is no place to store it.
        header.start_of_waveform_data_packet_record = minor >= 3 ? 99 : 0;
        if (minor == 4) {
            header.start_of_first_extended_variable_length_record = 1u << 20;
            header.number_of_extended_variable_length_records = 3;
            header.extended_number_of_point_records = 5000000000ull;
            for (int i = 0; i < 15; ++i)
                header.extended_number_of_points_by_return[i] = 1000ull * i;
        }

        // serialize receives no length, so the buffer must already hold header_size bytes.
        std::vector<uint8_t> bytes(header.header_size);
        header.serialize(bytes.data());
        LASheader parsed;
        std::string error;
        ASSERT_TRUE(parsed.parse(bytes.data(), bytes.size(), error)) << error;
        std::vector<uint8_t> again(parsed.header_size);
        parsed.serialize(again.data());
        EXPECT_EQ(bytes, again);
        EXPECT_EQ(parsed.point_count(), minor == 4 ? 5000000000ull : 123456u);
        EXPECT_EQ(parsed.x_offset, header.x_offset);
        EXPECT_EQ(parsed.z_scale_factor, header.z_scale_factor);
        EXPECT_EQ(parsed.max_z, header.max_z);
    }
}

TEST(LasPoint, EncodeDecodeRoundTripEveryFormat) {
    // A fixed seed keeps the sequence the same from run to run, so a failing record can be found
    // again.
    std::mt19937 random(7);
    for (uint8_t format = 0; format <= kLasMaxPointFormat; ++format) {
        SCOPED_TRACE("format " + std::to_string(format));
        const LASheader header = make_header(4, format, 3);
        // The buffer starts as all ones, so a byte or bit that encode leaves unwritten in the
        // first record shows up as a wrong field or a non-zero extra byte. Later records overwrite
        // the previous one in the same buffer.
        std::vector<uint8_t> record(header.point_data_record_length, 0xFF);
        for (int i = 0; i < 50; ++i) {
            const LASpoint original = random_point(header, random);
            original.encode(record.data());
            LASpoint decoded;
            // The decoding point needs the same format and length as the source, including the 3
            // extra bytes, before decode can interpret the record.
            ASSERT_TRUE(decoded.init(header, format, header.point_data_record_length));
            decoded.decode(record.data());
            expect_same_record(original, decoded, static_cast<uint64_t>(i));
            // Extra bytes are written as zero.
            for (std::size_t b = las_standard_record_length(format); b < record.size(); ++b)
                EXPECT_EQ(record[b], 0);
        }
    }
}

// Format 11 is one past the highest known format and is refused although 100 bytes would be ample.
// Format 3 needs 34 bytes, so 33 fails and 34 passes. A fresh point starts as return 1 of 1.
TEST(LasPoint, InitRejectsUnknownFormatAndShortRecord) {
    LASpoint point;
    EXPECT_FALSE(point.init(LASquantizer(), 11, 100));
    EXPECT_FALSE(point.init(LASquantizer(), 3, 33));
    ASSERT_TRUE(point.init(LASquantizer(), 3, 34));
    EXPECT_EQ(point.return_number, 1);
    EXPECT_EQ(point.number_of_returns, 1);
    EXPECT_TRUE(point.have_gps_time());
    EXPECT_TRUE(point.have_rgb());
}

TEST(LasQuantizer, RoundsHalvesAwayFromZeroAndRefusesOverflow) {
    struct Case {
        double value;
        bool fits;
        int32_t expected;
    };
    // With scale 0.01, 10.005 is 1000.5 steps and rounds to 1001, while 0.004 is 0.4 steps and
    // rounds to 0. 21474836.47 gives 2147483647, exactly INT32_MAX; one step more no longer fits.
    // -21474836.49 gives -2147483649, one below INT32_MIN. NaN has no integer and is refused as
    // well.
    const Case cases[] = {
        {10.25, true, 1025},     {10.005, true, 1001},     {-10.005, true, -1001},
        {0.004, true, 0},        {-0.004, true, 0},        {21474836.47, true, INT32_MAX},
        {21474836.48, false, 0}, {-21474836.49, false, 0}, {std::nan(""), false, 0},
    };
    for (const Case &c : cases) {
        int32_t out = 0;
        // 0.005 is not exact in binary; shift by a tiny amount so the halves are real halves.
        const double value = c.value == 10.005 ? 10.005 + 1e-12 : c.value == -10.005 ? -10.005 - 1e-12 : c.value;
        EXPECT_EQ(LASquantizer::quantize(value, 0.01, 0.0, out), c.fits) << c.value;
        // The output is checked only when the value fits; the test sets no rule for what a refused
        // call leaves in it.
        if (c.fits) {
            EXPECT_EQ(out, c.expected) << c.value;
        }
    }
}

// Adds a writer helper to the temporary folder fixture. The same header, count and seed give the
// same records, which lets two tests below start from an identical good.las.
class LasFileTest : public las_test::TempFolderTest {
protected:
    // Writes `points` random records of the header's format and returns them.
    std::vector<LASpoint> write_file(const std::string &name, const LASheader &header, int points, uint32_t seed) {
        std::mt19937 random(seed);
        std::string error;
        auto writer = LASwriter::open(path(name), header, false, error);
        // A non-void function cannot use ASSERT, so the failure is recorded here and the null
        // writer is handled by returning no records.
        EXPECT_NE(writer, nullptr) << error;
        if (!writer)
            return {};
        LASinventory inventory;
        std::vector<LASpoint> written;
        for (int i = 0; i < points; ++i) {
            written.push_back(random_point(header, random));
            EXPECT_TRUE(writer->write_point(written.back()));
            inventory.add(written.back());
        }
        // Must run before close, so that the counts and bounds gathered in the inventory reach the
        // finished file; the tests that compare header totals depend on it.
        writer->update_header(inventory);
        // close returns a positive value on success and -1 once the writer has failed.
        EXPECT_GT(writer->close(), 0) << writer->error();
        return written;
    }
};

TEST_F(LasFileTest, WriteReadRoundTripEveryFormat) {
    for (uint8_t format = 0; format <= kLasMaxPointFormat; ++format) {
        SCOPED_TRACE("format " + std::to_string(format));
        // Extended formats need LAS 1.4; the others are written as 1.2, so both kinds of count
        // fields get exercised.
        const uint8_t minor = las_format_is_extended(format) ? 4 : 2;
        const std::string name = "f" + std::to_string(format) + ".las";
        // The extra bytes cycle through 0, 1 and 2 with the format, so format 7 gets 1 and format
        // 8 gets 2. The format also serves as seed.
        const std::vector<LASpoint> written = write_file(name, make_header(minor, format, format % 3), 300, format);

        std::string error;
        auto reader = LASreader::open(path(name), error);
        ASSERT_NE(reader, nullptr) << error;
        const LASheader &header = reader->header();
        ASSERT_EQ(reader->npoints(), 300);
        // The bounds are tracked as stored integers and converted with the header's own scale and
        // offset, so the comparison with the declared doubles needs no wide tolerance.
        int32_t min_x = INT32_MAX, max_x = INT32_MIN;
        std::map<int, uint64_t> by_return;
        for (uint64_t i = 0; i < written.size(); ++i) {
            // Each read replaces the contents of reader->point, so the record is compared before
            // the next call.
            ASSERT_TRUE(reader->read_point()) << reader->error();
            expect_same_record(written[i], reader->point, i);
            min_x = std::min(min_x, written[i].X);
            max_x = std::max(max_x, written[i].X);
            ++by_return[written[i].return_number];
        }
        // read_point returns false both at the end and on an error; the empty error text tells
        // that this was a normal end.
        EXPECT_FALSE(reader->read_point());
        EXPECT_TRUE(reader->error().empty()) << reader->error();
        EXPECT_DOUBLE_EQ(header.min_x, header.get_x(min_x));
        EXPECT_DOUBLE_EQ(header.max_x, header.get_x(max_x));
        // The older headers count only returns 1 to 5, so the check stops there for both versions.
        // Records with return number 0 or above 5 are tallied but not compared, and a return that
        // never occurred reads as 0 from the map.
        for (int r = 1; r <= 5; ++r) {
            const uint64_t declared = minor == 4 ? header.extended_number_of_points_by_return[r - 1]
                                                 : header.number_of_points_by_return[r - 1];
            EXPECT_EQ(declared, by_return[r]) << "return " << r;
        }
        EXPECT_EQ(minor == 4 ? header.extended_number_of_point_records : header.number_of_point_records, 300u);
    }
}

// Each case changes one field of a good LAS 1.4 file; the reader must refuse it at open.
TEST_F(LasFileTest, RefusesHeadersThatDoNotFitTheFile) {
    write_file("good.las", make_header(4, 7, 0), 10, 1);
    const std::vector<uint8_t> good = read_bytes(path("good.las"));
    // Format 7 takes 36 bytes a record. The exact size proves that nothing lies between the header
    // and the points or after them, which the patched offsets and cut sizes rely on.
    ASSERT_EQ(good.size(), kLasHeaderSize14 + 10u * 36u);

    // Each helper returns a change to apply later. The captures are copies because offset and
    // value are gone once the helper returns. The wider versions use memcpy since fields such as
    // those at 105 and 247 are not aligned; the value lands in host byte order, so the host has to
    // be little-endian like the file.
    auto put_u8 = [](std::size_t offset, uint8_t v) { return [=](std::vector<uint8_t> &b) { b[offset] = v; }; };
    auto put_u16 = [](std::size_t offset, uint16_t v) {
        return [=](std::vector<uint8_t> &b) { std::memcpy(b.data() + offset, &v, 2); };
    };
    auto put_u32 = [](std::size_t offset, uint32_t v) {
        return [=](std::vector<uint8_t> &b) { std::memcpy(b.data() + offset, &v, 4); };
    };
    auto put_u64 = [](std::size_t offset, uint64_t v) {
        return [=](std::vector<uint8_t> &b) { std::memcpy(b.data() + offset, &v, 8); };
    };
    auto put_f64 = [](std::size_t offset, double v) {
        return [=](std::vector<uint8_t> &b) { std::memcpy(b.data() + offset, &v, 8); };
    };
    struct Case {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> change;
    };
    // Each value breaks one rule. Offset 200 falls inside the 1.4 header, 60000 and 100000 lie
    // past a file of ten records, and 35 is one byte short of the 36 of format 7. A scale of 1e300
    // is finite by itself, but times an int32 near 2e9 it passes the largest double, about
    // 1.8e308. 7 | 0x80 marks the points as compressed while the file has no record describing the
    // compression.
    const Case cases[] = {
        {"signature", put_u8(0, 'X')},
        {"major version", put_u8(24, 2)},
        {"minor version", put_u8(25, 5)},
        {"header size below 227", put_u16(94, 100)},
        {"header size beyond file", put_u16(94, 60000)},
        {"offset inside header", put_u32(96, 200)},
        {"offset beyond file", put_u32(96, 100000)},
        {"point format 11", put_u8(104, 11)},
        {"record length short", put_u16(105, 35)},
        {"64-bit count above int64", put_u64(247, ~0ull)},
        {"zero x scale", put_f64(131, 0.0)},
        {"infinite z scale", put_f64(147, INFINITY)},
        {"NaN x offset", put_f64(155, NAN)},
        {"infinite y offset", put_f64(163, -INFINITY)},
        {"scale overflowing float range", put_f64(147, 1e300)},
        {"compressed without laszip record", put_u8(104, 7 | 0x80)},
        {"truncated header", [](std::vector<uint8_t> &b) { b.resize(200); }},
    };
    for (const Case &c : cases) {
        // Starts from a fresh copy, so changes do not pile up from case to case.
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        write_bytes(path("bad.las"), bytes);
        std::string error;
        EXPECT_EQ(LASreader::open(path("bad.las"), error), nullptr) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    std::string error;
    EXPECT_EQ(LASreader::open(path("missing.las"), error), nullptr);
    // The unpatched file still opens, which ties the refusals above to the patches.
    EXPECT_NE(LASreader::open(path("good.las"), error), nullptr) << error;
}

// A file that holds fewer records than its header declares opens, gives the records it holds and then
// names the shortfall.
TEST_F(LasFileTest, FileCutShortGivesTheRecordsItHolds) {
    write_file("good.las", make_header(4, 7, 0), 10, 1);
    const std::vector<uint8_t> good = read_bytes(path("good.las"));
    struct Case {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> change;
        uint64_t records;
        const char *error;
    };
    // Byte 107 is the low byte of the 32-bit count and the 64-bit count starts at 247; the
    // expected messages show that either one can set the declared total. Dropping a single byte
    // spoils the tenth record, so only nine whole ones are delivered.
    const Case cases[] = {
        {"legacy count beyond file", [](std::vector<uint8_t> &b) { b[107] = 11; }, 10,
         "the file ends after record 10 of 11"},
        {"64-bit count beyond file",
         [](std::vector<uint8_t> &b) {
             const uint64_t count = 4100000000ull;
             std::memcpy(b.data() + 247, &count, 8);
         },
         10, "the file ends after record 10 of 4100000000"},
        {"last record cut", [](std::vector<uint8_t> &b) { b.resize(b.size() - 1); }, 9,
         "the file ends after record 9 of 10"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        write_bytes(path("cut.las"), bytes);
        std::string error;
        auto reader = LASreader::open(path("cut.las"), error);
        ASSERT_NE(reader, nullptr) << c.name << ": " << error;
        uint64_t read = 0;
        // The loop ends in the same way for a shortfall as for a normal end, so the error text has
        // to be checked afterwards.
        while (reader->read_point())
            ++read;
        EXPECT_EQ(read, c.records) << c.name;
        EXPECT_EQ(reader->error(), c.error) << c.name;
    }
}

TEST_F(LasFileTest, ReadErrorAfterOpenIsReported) {
    // More than one read block, so the truncation is met in the middle of the points.
    write_file("big.las", make_header(2, 1, 0), 60000, 3);
    std::string error;
    auto reader = LASreader::open(path("big.las"), error);
    ASSERT_NE(reader, nullptr) << error;
    // The cut comes after open, so any check of the file size made there has already passed and
    // the shortfall can only be met while reading. Room for 50000 of the 60000 records of 28 bytes
    // remains.
    std::filesystem::resize_file(path("big.las"), kLasHeaderSize12 + 50000u * 28u);
    uint64_t read = 0;
    while (reader->read_point())
        ++read;
    // Asks only for fewer than 60000, not for exactly 50000, so the reader may give up at a block
    // boundary.
    EXPECT_LT(read, 60000u);
    EXPECT_FALSE(reader->error().empty());
}

// A writer that fails must not damage a file already at its target path. The three bytes stand for
// that earlier file and have to survive, and no other file may be left in the folder.
TEST_F(LasFileTest, UnfinishedWriterLeavesTargetUntouched) {
    write_bytes(path("target.las"), {1, 2, 3});
    {
        // The inner scope destroys the writer before the folder is inspected, so whatever it
        // cleans up on destruction is done by then.
        std::string error;
        auto writer = LASwriter::open(path("target.las"), make_header(2, 1, 0), false, error);
        ASSERT_NE(writer, nullptr) << error;
        LASpoint point;
        ASSERT_TRUE(point.init(writer->header(), 1, 28));
        EXPECT_TRUE(writer->write_point(point));
        // A record of another format is refused and fails the writer.
        LASpoint other;
        ASSERT_TRUE(other.init(writer->header(), 3, 34));
        EXPECT_FALSE(writer->write_point(other));
        // The refused record is remembered: close reports failure even though the first point was
        // accepted.
        EXPECT_EQ(writer->close(), -1);
    }
    EXPECT_EQ(read_bytes(path("target.las")), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"target.las"});

    std::string error;
    // A missing folder has to be reported by open itself, before any point is written.
    EXPECT_EQ(LASwriter::open(path("no_such_folder/out.las"), make_header(2, 1, 0), false, error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(LasWriteOpener, ExtensionSelectsCompression) {
    // Only the extension of the last path part counts, in any letter case. "a.laz/out" has it on
    // the folder and stays uncompressed, while "dir/a.b.laz" is compressed because its last
    // extension decides.
    const std::pair<const char *, bool> cases[] = {
        {"out.laz", true}, {"out.LAZ", true},    {"out.Laz", true},     {"out.las", false},
        {"out", false},    {"a.laz/out", false}, {"dir/a.b.laz", true},
    };
    for (const auto &c : cases) {
        LASwriteOpener opener;
        opener.set_file_name(c.first);
        EXPECT_EQ(opener.compressed(), c.second) << c.first;
        EXPECT_TRUE(opener.active());
    }
    EXPECT_FALSE(LASwriteOpener().active());
}

// Real files written by other tools: counts, declared bounds and counts by return against the
// decoded points, and the classes their README lists.
TEST(LasRealFiles, PointsAgreeWithTheirHeaders) {
    // An empty class set or map means there is nothing to check for that file.
    // returns_match_header is left out of most rows and is then true.
    struct Case {
        const char *file;
        uint64_t points;
        uint8_t format;
        std::set<int> classes;                // the classes present, when the README lists them
        std::map<int, uint64_t> class_counts; // counts the README gives
        bool returns_match_header = true;
    };
    const Case cases[] = {
        {"simple.las", 1065, 3, {1, 2}, {}},
        {"extrabytes.las", 1065, 3, {1, 2}, {}},
        {"MixedConifer.las", 37657, 1, {1, 2, 11}, {}},
        {"MixedConifer_trees.las", 37657, 3, {1, 2, 3}, {{3, 27501}}},
        {"Topography.las", 73403, 1, {1, 2, 9}, {{2, 8159}}},
        {"test1_4.las", 1000, 6, {}, {}},
        {"1_4_w_evlr.las", 1000, 6, {}, {}},
        // Its header counts every point as a first return; its records hold return number 0.
        {"simple1_4.las", 22600, 7, {}, {}, false},
        {"vegetation_1_3.las", 10683, 1, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string error;
        auto reader = LASreader::open(data_file(c.file), error);
        ASSERT_NE(reader, nullptr) << error;
        const LASheader &h = reader->header();
        EXPECT_EQ(reader->npoints(), static_cast<int64_t>(c.points));
        EXPECT_EQ(h.point_format(), c.format);
        // Starting from opposite infinities lets the first point set both bounds without a special
        // case.
        double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
        // Sixteen slots cover the largest return number, which has four bits, and the 0 that some
        // records hold.
        uint64_t by_return[16] = {};
        std::map<int, uint64_t> classes;
        uint64_t count = 0;
        while (reader->read_point()) {
            const double p[3] = {reader->point.get_x(), reader->point.get_y(), reader->point.get_z()};
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], p[a]);
                hi[a] = std::max(hi[a], p[a]);
            }
            ++by_return[reader->point.return_number];
            ++classes[reader->point.classification];
            ++count;
        }
        EXPECT_TRUE(reader->error().empty()) << reader->error();
        EXPECT_EQ(count, c.points);
        if (!c.classes.empty()) {
            std::set<int> present;
            for (const auto &entry : classes)
                present.insert(entry.first);
            EXPECT_EQ(present, c.classes);
        }
        // Looking up a missing class yields 0 and adds it to the map, which does no harm because
        // the set of present classes was taken before.
        for (const auto &entry : c.class_counts)
            EXPECT_EQ(classes[entry.first], entry.second) << "class " << entry.first;
        const double scale[3] = {h.x_scale_factor, h.y_scale_factor, h.z_scale_factor};
        const double declared_lo[3] = {h.min_x, h.min_y, h.min_z}, declared_hi[3] = {h.max_x, h.max_y, h.max_z};
        for (int a = 0; a < 3; ++a) {
            // Allows one scale step of difference, since declared bounds may have been rounded in
            // another way than the decoded coordinates.
            EXPECT_NEAR(lo[a], declared_lo[a], scale[a]) << "axis " << a;
            EXPECT_NEAR(hi[a], declared_hi[a], scale[a]) << "axis " << a;
        }
        for (int r = 1; r <= 5; ++r) {
            // The 32-bit fields are used when their total is set; a zero there sends the check to
            // the 64-bit fields.
            const uint64_t declared = h.number_of_point_records != 0 ? h.number_of_points_by_return[r - 1]
                                                                     : h.extended_number_of_points_by_return[r - 1];
            // Some writers leave the counts by return at the defaults; check them when they add up.
            uint64_t declared_total = 0;
            for (int k = 0; k < 5; ++k)
                declared_total += h.number_of_point_records != 0 ? h.number_of_points_by_return[k]
                                                                 : h.extended_number_of_points_by_return[k];
            // The five counters must sum to the number of points before they are compared.
            // simple1_4.las would pass that test, yet its records hold return number 0, so its
            // flag switches the comparison off.
            if (declared_total == c.points && c.returns_match_header) {
                EXPECT_EQ(by_return[r], declared) << "return " << r;
            }
        }
    }
}

// Files that hold the same points in different versions or layouts decode to the same records.
TEST(LasRealFiles, TwinsDecodeToTheSamePoints) {
    const std::pair<const char *, const char *> twins[] = {
        {"simple.las", "extrabytes.las"},               // LAS 1.2 against LAS 1.4 with extra bytes
        {"test1_4.las", "1_4_w_evlr.las"},              // the same points with EVLRs after them
        {"MixedConifer.las", "MixedConifer_trees.las"}, // same coordinates, other classes and format
    };
    for (const auto &twin : twins) {
        SCOPED_TRACE(std::string(twin.first) + " / " + twin.second);
        std::string error;
        auto a = LASreader::open(data_file(twin.first), error);
        auto b = LASreader::open(data_file(twin.second), error);
        ASSERT_TRUE(a && b) << error;
        ASSERT_EQ(a->npoints(), b->npoints());
        uint64_t differing = 0;
        // When the first file ends, the second is not asked again, so both counters should stop at
        // npoints. The p_count checks below catch a file that ended early, which this loop alone
        // would pass over.
        while (a->read_point() && b->read_point()) {
            // One scale step is allowed because the twins may store the same coordinate with
            // different rounding. Class and return fields are left out, as the MixedConifer pair
            // differs in class.
            const bool same = std::fabs(a->point.get_x() - b->point.get_x()) <= a->header().x_scale_factor &&
                              std::fabs(a->point.get_y() - b->point.get_y()) <= a->header().y_scale_factor &&
                              std::fabs(a->point.get_z() - b->point.get_z()) <= a->header().z_scale_factor &&
                              a->point.intensity == b->point.intensity;
            // Mismatches are counted and reported once rather than once for each of many thousand
            // points.
            differing += same ? 0 : 1;
        }
        EXPECT_EQ(a->p_count(), static_cast<uint64_t>(a->npoints()));
        EXPECT_EQ(b->p_count(), static_cast<uint64_t>(b->npoints()));
        EXPECT_EQ(differing, 0u);
    }
}

// LAZ files against their plain twins: every record decodes to the same fields.
TEST(LasRealFiles, LazTwinsMatchTheirPlainFiles) {
    const std::pair<const char *, const char *> twins[] = {
        {"simple.laz", "simple.las"},
        {"Topography.laz", "Topography.las"},
        {"MixedConifer.laz", "MixedConifer.las"},
        {"laz/generated/pf7_eb.laz", "laz/generated/pf7_eb.las"}, // LAS 1.4, layered codec, extra bytes
    };
    for (const auto &twin : twins) {
        SCOPED_TRACE(twin.first);
        std::string error;
        auto compressed = LASreader::open(data_file(twin.first), error);
        ASSERT_NE(compressed, nullptr) << error;
        auto plain = LASreader::open(data_file(twin.second), error);
        ASSERT_NE(plain, nullptr) << error;
        // Makes sure the LAZ path is really exercised and not a plain file under that name.
        EXPECT_TRUE(compressed->header().is_compressed());
        ASSERT_EQ(compressed->npoints(), plain->npoints());
        uint64_t index = 0;
        while (plain->read_point()) {
            ASSERT_TRUE(compressed->read_point()) << compressed->error();
            expect_same_record(plain->point, compressed->point, index++);
            // Leaves at the first bad record, since after a decoding error the following records
            // would probably fail too and flood the output.
            if (::testing::Test::HasFailure())
                return;
        }
        // The compressed file must end at the same record as the plain one, and without an error.
        EXPECT_FALSE(compressed->read_point());
        EXPECT_TRUE(compressed->error().empty()) << compressed->error();
    }
}

TEST_F(LasFileTest, CompressedWriteReadRoundTrip) {
    for (const uint8_t format : {1, 3, 6, 7}) {
        SCOPED_TRACE("format " + std::to_string(format));
        // The header goes in with the plain format number; the request for compression is the
        // separate argument to open.
        const LASheader header = make_header(format >= 6 ? 4 : 2, format, 0);
        std::mt19937 random(format);
        std::string error;
        const std::string name = "f" + std::to_string(format) + ".laz";
        std::vector<LASpoint> written;
        {
            auto writer = LASwriter::open(path(name), header, true, error);
            ASSERT_NE(writer, nullptr) << error;
            LASinventory inventory;
            // The 5000 points past the first 50000 fall into a second chunk, so the change from
            // one chunk to the next is covered in both writing and reading.
            for (int i = 0; i < 55000; ++i) { // more than one chunk of 50000
                written.push_back(random_point(header, random));
                ASSERT_TRUE(writer->write_point(written.back())) << writer->error();
                inventory.add(written.back());
            }
            writer->update_header(inventory);
            ASSERT_GT(writer->close(), 0) << writer->error();
        }
        auto reader = LASreader::open(path(name), error);
        ASSERT_NE(reader, nullptr) << error;
        // The writer marks compression in the top bit of the format, so format 3 is stored as 131.
        // make_header declares no variable length records, so the single one counted here was
        // added by the writer.
        EXPECT_EQ(reader->header().point_data_format, format | 0x80);
        EXPECT_EQ(reader->header().number_of_variable_length_records, 1u);
        for (uint64_t i = 0; i < written.size(); ++i) {
            ASSERT_TRUE(reader->read_point()) << reader->error();
            expect_same_record(written[i], reader->point, i);
            if (HasFailure())
                return;
        }
        EXPECT_FALSE(reader->read_point());
        EXPECT_TRUE(reader->error().empty()) << reader->error();
    }
}

} // namespace
} // namespace io
} // namespace tq
