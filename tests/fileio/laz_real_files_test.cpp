// Real LAZ files against their LAS twins: decoding must give every raw record bit for bit, and
// re-encoding the twin must give the file's compressed bytes (chunk table included).

#include "laz_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using laz_test::LasFile;

// Checks the LAZ codec on stored files instead of generated records. Each table row pairs a
// compressed file with an uncompressed one holding the same points, and the fixture loads both
// before a test body runs. The decoding tests turn the LAZ bytes into raw records and compare them
// with the LAS file's; the encoding tests compress those LAS records with the settings in the LAZ
// file's own VLR and expect the stored bytes. The last two tests do without the pairs: one
// compares with a bare point area, the other only asks that scans decode to the end.
struct Twin {
    const char *laz;
    const char *las;
    bool reencode; // fixed chunks and item versions 2-4
};

// GoogleTest prints a parameter through this operator, so a failing case is listed by its LAZ
// path; without it the struct would show up as raw bytes.
std::ostream &operator<<(std::ostream &os, const Twin &twin) {
    return os << twin.laz;
}

// Two LAZ files may share a twin, since only the point records are compared: both point-time rows
// use point-time.las. The false rows run the decoding tests only.
const Twin kTwins[] = {
    {"laz/1815.laz", "laz/1815.las", true},
    {"laz/autzen_trim.laz", "laz/autzen_trim.las", true},
    {"laz/extrabytes.laz", "laz/extrabytes.las", true},
    {"laz/no-points-1.3.laz", "laz/no-points-1.3.las", true},
    {"laz/point-color-time.las.laz", "laz/point-color-time.las", true},
    {"laz/point-color.las.laz", "laz/point-color.las", true},
    {"laz/point-time.las.laz", "laz/point-time.las", true},
    {"laz/point-time-1.4.las.laz", "laz/point-time.las", true},
    {"laz/point10.las.laz", "laz/point10.las", true},
    {"laz/point10-1.0.laz", "laz/point10-1.0.las", true},
    {"laz/point10-1.1.laz", "laz/point10-1.1.las", true},
    {"laz/generated/pf6_ch0.laz", "laz/generated/pf6_ch0.las", true},
    {"laz/generated/pf6_cycle.laz", "laz/generated/pf6_cycle.las", true},
    {"laz/generated/pf7_eb.laz", "laz/generated/pf7_eb.las", true},
    {"laz/generated/pf8_cycle.laz", "laz/generated/pf8_cycle.las", true},
    {"laz/generated/pf8_cycle_v15.laz", "laz/generated/pf8_cycle_v15.las", true},
    {"laz/generated/rand1_6.laz", "laz/generated/rand1_6.las", true},
    {"laz/generated/var_pf3.laz", "laz/point-color-time.las", false},
    {"laz/generated/var_pf8.laz", "laz/generated/pf8_cycle.las", false},
    {"laz/generated/v1_chunked_pf3.laz", "laz/point-color-time.las", false},
    {"laz/generated/v1_pointwise_pf3eb.laz", "laz/extrabytes.las", false},
    {"MixedConifer.laz", "MixedConifer.las", true},
    {"Topography.laz", "Topography.las", true},
    {"simple.laz", "simple.las", true},
};

class LazTwin : public ::testing::TestWithParam<Twin> {
protected:
    // A failed assertion in SetUp keeps the test body from running, so the bodies may rely on both
    // files being loaded.
    void SetUp() override {
        ASSERT_TRUE(laz_test::parse_las(laz_test::data_path(GetParam().laz), laz_));
        ASSERT_TRUE(laz_test::parse_las(laz_test::data_path(GetParam().las), las_));
        ASSERT_NE(laz_.format_byte & tq::io::laz::kCompressedFormatBit, 0);
        ASSERT_EQ(laz_.point_count, las_.point_count);
        ASSERT_EQ(laz_.record_length, las_.record_length);
    }
    LasFile laz_, las_;
};

TEST_P(LazTwin, DecodesToTheRecordsOfItsTwin) {
    std::vector<uint8_t> records;
    std::string error;
    ASSERT_TRUE(laz_test::decode_laz_bytes(laz_, records, error)) << error;
    const std::vector<uint8_t> expected = laz_test::las_records(las_);
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < las_.point_count; ++i) {
        const size_t offset = i * las_.record_length;
        ASSERT_EQ(0, std::memcmp(records.data() + offset, expected.data() + offset, las_.record_length))
            << "record " << i;
    }
}

// Chunk by chunk on any thread count: the records of the twin, each exactly once, and progress
// reported from the calling thread only. A file without a chunk table is read one at a time only.
TEST_P(LazTwin, DecodesInChunksAlikeOnAnyThreadCount) {
    const std::vector<uint8_t> expected = laz_test::las_records(las_);
    for (const int threads : laz_test::kThreadCounts) {
        SCOPED_TRACE(threads);
        const laz_test::ThreadCount thread_count(threads);
        std::istringstream in(std::string(laz_.bytes.begin(), laz_.bytes.end()));
        tq::io::laz::PointDecompressor decompressor;
        std::string error;
        ASSERT_TRUE(laz_test::open_laz_bytes(laz_, in, decompressor, error)) << error;
        // Zero chunks is normal for an empty file, so only a file that has points must be refused
        // here. The return ends the whole test, not just this thread count.
        if (decompressor.chunk_count() == 0 && laz_.point_count > 0) {
            uint64_t decoded = 0;
            laz_test::CollectingSink sink(laz_.point_count, laz_.record_length);
            EXPECT_FALSE(decompressor.read_chunks(sink, decoded, error));
            return;
        }
        laz_test::CollectingSink sink(laz_.point_count, laz_.record_length);
        uint64_t decoded = 0;
        ASSERT_TRUE(decompressor.read_chunks(sink, decoded, error)) << error;
        EXPECT_EQ(decoded, laz_.point_count);
        // A record stored twice with the same bytes would pass the comparison below; the arrival
        // counts catch it.
        EXPECT_TRUE(sink.once_up_to(laz_.point_count));
        EXPECT_TRUE(sink.records == expected);
        for (const std::thread::id id : sink.progress_threads)
            EXPECT_EQ(id, std::this_thread::get_id());
    }
}

std::vector<Twin> encodable_twins() {
    std::vector<Twin> twins;
    for (const Twin &twin : kTwins) {
        if (twin.reencode)
            twins.push_back(twin);
    }
    return twins;
}

// Only fixed chunks with versions 2-4 are written by our encoder.
class LazTwinEncode : public LazTwin {};

TEST_P(LazTwinEncode, EncodingTheTwinGivesTheFileBytes) {
    tq::io::laz::LazVlr vlr;
    std::string error;
    // Taking the settings from the file rather than from make_vlr gives the encoder the same chunk
    // size and item versions as the bytes it has to match.
    ASSERT_TRUE(tq::io::laz::parse_vlr(laz_.bytes.data() + laz_.laz_vlr_offset, laz_.laz_vlr_size, vlr, error))
        << error;
    std::string area;
    ASSERT_TRUE(laz_test::encode_records(vlr, laz_test::las_records(las_), area, error)) << error;
    // The file may go on after the chunk table, so it only has to be at least as long; this also
    // keeps the loop below inside the buffer.
    ASSERT_GE(laz_.bytes.size(), laz_.point_data_offset + area.size());
    const uint8_t *file_area = laz_.bytes.data() + laz_.point_data_offset;
    uint64_t pointer = 0;
    std::memcpy(&pointer, area.data(), 8);
    // The area was encoded at offset 0, while the file's copy sits behind a header. With point
    // data at 400 and the table 1000 bytes into the area, the encoder writes 1000 and the file
    // holds 1400.
    EXPECT_EQ(pointer + laz_.point_data_offset, laz_test::get<uint64_t>(laz_.bytes, laz_.point_data_offset));
    for (size_t i = 8; i < area.size(); ++i)
        ASSERT_EQ(static_cast<uint8_t>(area[i]), file_area[i]) << "byte " << i << " of " << area.size();
}

// Chunk by chunk on any thread count, the same bytes as one record at a time.
TEST_P(LazTwinEncode, ChunkedEncodingOnAnyThreadCountGivesTheFileBytes) {
    tq::io::laz::LazVlr vlr;
    std::string error;
    ASSERT_TRUE(tq::io::laz::parse_vlr(laz_.bytes.data() + laz_.laz_vlr_offset, laz_.laz_vlr_size, vlr, error))
        << error;
    const std::vector<uint8_t> records = laz_test::las_records(las_);
    std::string expected;
    // The reference is the record-by-record encoding, which the test above ties to the file; both
    // start at offset 0, so even the pointers must agree.
    ASSERT_TRUE(laz_test::encode_records(vlr, records, expected, error)) << error;
    for (const int threads : laz_test::kThreadCounts) {
        const laz_test::ThreadCount thread_count(threads);
        std::string area;
        ASSERT_TRUE(laz_test::encode_records_in_chunks(vlr, records, area, error)) << error;
        EXPECT_TRUE(area == expected) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(RealFiles, LazTwin, ::testing::ValuesIn(kTwins));
INSTANTIATE_TEST_SUITE_P(RealFiles, LazTwinEncode, ::testing::ValuesIn(encodable_twins()));

TEST(LazRealFiles, EncoderMatchesRawPointArea) {
    std::vector<uint8_t> records, expected;
    ASSERT_TRUE(laz_test::read_file(laz_test::data_path("laz/point10-1.las.raw"), records));
    ASSERT_TRUE(laz_test::read_file(laz_test::data_path("laz/point10-1.las.laz.raw"), expected));
    tq::io::laz::LazVlr vlr;
    std::string error;
    ASSERT_TRUE(tq::io::laz::make_vlr(0, 20, vlr, error)) << error;
    std::string area;
    ASSERT_TRUE(laz_test::encode_records(vlr, records, area, error)) << error;
    // the raw file omits the 8-byte pointer; the chunk and the table follow
    ASSERT_LE(area.size() - 8, expected.size());
    // Skipping the pointer lines up byte 8 of the area with byte 0 of the raw file. Bytes the raw
    // file holds beyond the table are not compared.
    EXPECT_EQ(0, std::memcmp(area.data() + 8, expected.data(), area.size() - 8));
}

// LAZ-only scans: decoding must run through every point without error.
TEST(LazRealFiles, DecodesScansWithoutTwins) {
    // EXPECT on the decode lets the other scans run after one fails.
    for (const char *name : {"Megaplot.laz", "autzen_trim.laz", "plane.laz"}) {
        LasFile file;
        ASSERT_TRUE(laz_test::parse_las(laz_test::data_path(name), file)) << name;
        std::vector<uint8_t> records;
        std::string error;
        EXPECT_TRUE(laz_test::decode_laz_bytes(file, records, error)) << name << ": " << error;
    }
}

} // namespace
