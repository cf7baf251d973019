// Compress-then-decompress round trips on synthetic records of every point format, item version
// and chunking, plus the VLR helpers.

#include "laz_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using tq::io::laz::LazItem;
using tq::io::laz::LazVlr;

// Builds scan-like records from a seed, compresses them and requires the decoder to return them
// byte for byte. synthetic_records lays out one record after another for a point format, with the
// lengths in the table below indexed by format 0 to 10. The parameterised test takes them through
// make_vlr, the record-by-record writer and reader, then the chunked writer and reader on several
// thread counts, whose output must match the first. Separate tests cover unchanging records, an
// empty point area, an area behind a file header, and building and parsing the VLR payload.
const uint16_t kStandardLength[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};

// Stores the low 16 bits, low byte first, and drops the rest, which lets negative values pass
// through uint32_t: -500 becomes the bytes 0C FE.
void put16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}
void put_double(uint8_t *p, double v) {
    std::memcpy(p, &v, 8);
}

// Records that look like a scan: drifting coordinates, runs of returns, increasing GPS time with
// repeats and jumps, colours that mostly stay; every field also takes odd values now and then.
std::vector<uint8_t> synthetic_records(uint8_t format, uint16_t length, size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    // Gives 0 to n - 1, so n must not be 0; uniform(2001) - 1000 runs from -1000 to 1000.
    auto uniform = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    std::vector<uint8_t> records(count * length, 0);
    const bool legacy = format <= 5;
    const bool has_gps = format != 0 && format != 2;
    const bool has_rgb = format == 2 || format == 3 || format == 5 || format == 7 || format == 8 || format == 10;
    const bool has_nir = format == 8 || format == 10;
    const bool has_wave = format == 4 || format == 5 || format == 9 || format == 10;
    // These values live outside the loop, so a jump, a new colour or another channel carries on
    // into the following records.
    int32_t x = 1000000, y = -2000000, z = 500;
    double gps = 245000.5;
    uint16_t rgb[4] = {1000, 2000, 3000, 4000};
    uint64_t wave_offset = 1000;
    uint32_t channel = 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = records.data() + i * length;
        x += static_cast<int32_t>(uniform(2001)) - 1000;
        y += static_cast<int32_t>(uniform(2001)) - 1000;
        z += static_cast<int32_t>(uniform(201)) - 100;
        if (uniform(50) == 0)
            x = static_cast<int32_t>(rng()); // wild jump
        put32(p, static_cast<uint32_t>(x));
        put32(p + 4, static_cast<uint32_t>(y));
        put32(p + 8, static_cast<uint32_t>(z));
        put16(p + 12, uniform(4) == 0 ? uniform(65536) : 100);
        // Position of the next optional field. Each block below moves it on, so their order is the
        // record layout: format 5 goes 20, 28 after GPS time, 34 after colour, 63 after the wave
        // packet.
        uint32_t offset;
        if (legacy) {
            // r usually lies in 1 to n, but one time in ten it is drawn from 0 to 7 and may be 0
            // or above n, combinations the codec must still keep.
            const uint32_t n = 1 + uniform(7), r = uniform(10) == 0 ? uniform(8) : 1 + uniform(n);
            // r takes bits 0 to 2 and n bits 3 to 5: r = 2, n = 3 gives 26 before the two top bits
            // are added.
            p[14] = static_cast<uint8_t>(r | (n << 3) | (uniform(2) << 6) | (uniform(20) == 0 ? 0x80 : 0));
            p[15] = static_cast<uint8_t>(uniform(5) == 0 ? rng() : 2);
            p[16] = static_cast<uint8_t>(uniform(3) == 0 ? uniform(256) : 250);
            p[17] = static_cast<uint8_t>(uniform(10) == 0 ? rng() : 7);
            put16(p + 18, uniform(100) == 0 ? uniform(65536) : 42);
            offset = 20;
        } else {
            const uint32_t n = 1 + uniform(15), r = uniform(10) == 0 ? uniform(16) : 1 + uniform(n);
            // The channel is redrawn about once in seven records and may come out the same, giving
            // runs in one channel broken by switches.
            if (uniform(7) == 0)
                channel = uniform(4);
            // Here r and n take four bits each, so r = 2, n = 3 gives 0x32.
            p[14] = static_cast<uint8_t>(r | (n << 4));
            p[15] = static_cast<uint8_t>((uniform(8) == 0 ? uniform(16) : 0) | (channel << 4) | (uniform(2) << 6) |
                                         (uniform(30) == 0 ? 0x80 : 0));
            p[16] = static_cast<uint8_t>(uniform(5) == 0 ? rng() : 2);
            p[17] = static_cast<uint8_t>(uniform(10) == 0 ? rng() : 7);
            put16(p + 18, static_cast<uint32_t>(uniform(3) == 0 ? static_cast<int32_t>(uniform(60001)) - 30000 : -500));
            put16(p + 20, uniform(100) == 0 ? uniform(65536) : 42);
            offset = 22;
        }
        if (has_gps) {
            // Of the 20 outcomes, 0 and 1 jump, 2 to 5 repeat the last time and 6 to 19 step
            // forward by 0.00001 to 0.00003.
            const uint32_t kind = uniform(20);
            if (kind == 0)
                gps += 1.0e7; // beyond an i32 difference: a new sequence
            else if (kind == 1)
                gps -= 1.0e7; // back to an earlier sequence
            else if (kind < 6)
                ; // same time
            else
                gps += 0.00001 * (1 + uniform(3));
            put_double(p + offset, gps);
            offset += 8;
        }
        if (has_rgb) {
            for (int c = 0; c < (has_nir ? 4 : 3); ++c) {
                if (uniform(4) == 0)
                    rgb[c] = static_cast<uint16_t>(rng());
            }
            // Overwrites the kept colour, so later records stay grey until a channel is redrawn;
            // rgb[3] is left alone.
            if (uniform(5) == 0)
                rgb[1] = rgb[2] = rgb[0]; // grey
            for (int c = 0; c < 3; ++c)
                put16(p + offset + 2 * c, rgb[c]);
            offset += 6;
            if (has_nir) {
                put16(p + offset, rgb[3]);
                offset += 2;
            }
        }
        if (has_wave) {
            p[offset] = static_cast<uint8_t>(uniform(3));
            const uint32_t size = 256 + uniform(4);
            // 0 keeps the offset, 1 moves it by this record's size, 2 by up to 99999, and 3 by
            // 2^40, which a 32-bit difference cannot hold.
            const uint32_t kind = uniform(4);
            if (kind == 1)
                wave_offset += size;
            else if (kind == 2)
                wave_offset += uniform(100000);
            else if (kind == 3)
                wave_offset += 1ull << 40;
            // The 64-bit offset goes out as low half, then high half: 2^40 + 1000 gives 1000 and
            // 256.
            put32(p + offset + 1, static_cast<uint32_t>(wave_offset));
            put32(p + offset + 5, static_cast<uint32_t>(wave_offset >> 32));
            put32(p + offset + 9, size);
            for (int k = 0; k < 4; ++k)
                put32(p + offset + 13 + 4 * k, uniform(2) ? rng() : 0x3F800000u);
            offset += 29;
        }
        // Fills the extra bytes; at the standard length there are none. Two times in three a byte
        // gets its own position as value, so it tends to repeat from record to record.
        for (; offset < length; ++offset)
            p[offset] = static_cast<uint8_t>(uniform(3) == 0 ? rng() : offset);
    }
    return records;
}

struct RoundTrip {
    uint8_t format;
    uint16_t extra_bytes;
    uint16_t version; // 0: what make_vlr chooses
    uint32_t chunk_size;
};

std::ostream &operator<<(std::ostream &os, const RoundTrip &c) {
    return os << "format " << int(c.format) << " extra " << c.extra_bytes << " version " << c.version << " chunk "
              << c.chunk_size;
}

class LazRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(LazRoundTrip, DecodesWhatWasEncoded) {
    const RoundTrip c = GetParam();
    const uint16_t length = static_cast<uint16_t>(kStandardLength[c.format] + c.extra_bytes);
    LazVlr vlr;
    std::string error;
    ASSERT_TRUE(tq::io::laz::make_vlr(c.format, length, vlr, error)) << error;
    ASSERT_TRUE(tq::io::laz::check_vlr_matches(vlr, c.format, length, error)) << error;
    vlr.chunk_size = c.chunk_size;
    if (c.version != 0) {
        for (LazItem &item : vlr.items)
            item.version = c.version;
    }
    // Chunk size and extra bytes do not enter the seed; format 6 with version 4 gives 1064, which
    // failures print so the records can be rebuilt.
    const uint32_t seed = 1000u + c.format * 10u + c.version;
    // With 1500 records, chunk size 97 makes 15 full chunks and a last one of 45, 500 makes
    // exactly three, and 50000 leaves one unfilled chunk.
    const size_t count = 1500;
    const std::vector<uint8_t> records = synthetic_records(c.format, length, count, seed);
    std::string area;
    ASSERT_TRUE(laz_test::encode_records(vlr, records, area, error)) << error;
    // With one record per chunk there is no earlier record to predict from, so no saving is asked
    // for.
    if (c.chunk_size > 1) {
        EXPECT_LT(area.size(), records.size()) << "seed " << seed;
    }
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(laz_test::decode_area(vlr, area, count, decoded, error)) << error;
    ASSERT_EQ(decoded.size(), records.size());
    for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(0, std::memcmp(decoded.data() + i * length, records.data() + i * length, length))
            << "record " << i << " seed " << seed;
    }

    // chunk by chunk on any thread count: the same bytes, and the records back
    for (const int threads : laz_test::kThreadCounts) {
        SCOPED_TRACE(threads);
        const laz_test::ThreadCount thread_count(threads);
        std::string chunked;
        ASSERT_TRUE(laz_test::encode_records_in_chunks(vlr, records, chunked, error)) << error;
        EXPECT_TRUE(chunked == area);
        // Reads the record-by-record area, not the chunked one, so a writer mismatch does not
        // disturb the reader check.
        std::istringstream in(area);
        tq::io::laz::PointDecompressor decompressor;
        ASSERT_TRUE(decompressor.open(in, 0, area.size(), vlr, count, error)) << error;
        laz_test::CollectingSink sink(count, length);
        uint64_t read = 0;
        ASSERT_TRUE(decompressor.read_chunks(sink, read, error)) << error;
        EXPECT_TRUE(sink.once_up_to(count));
        EXPECT_TRUE(sink.records == records) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, LazRoundTrip,
                         ::testing::Values(RoundTrip{0, 0, 0, 50000}, RoundTrip{1, 0, 0, 50000},
                                           RoundTrip{2, 0, 0, 50000}, RoundTrip{3, 0, 0, 50000},
                                           RoundTrip{4, 0, 0, 50000}, RoundTrip{5, 0, 0, 50000},
                                           RoundTrip{6, 0, 0, 50000}, RoundTrip{7, 0, 0, 50000},
                                           RoundTrip{8, 0, 0, 50000}, RoundTrip{9, 0, 0, 50000},
                                           RoundTrip{10, 0, 0, 50000}));

// Extra bytes meet chunk sizes that leave a partial last chunk (97), divide 1500 evenly (500) or
// hold a single record (1), each once for a format up to 5 and once for one above.
INSTANTIATE_TEST_SUITE_P(ExtraBytesAndChunks, LazRoundTrip,
                         ::testing::Values(RoundTrip{1, 5, 0, 97}, RoundTrip{3, 3, 0, 1}, RoundTrip{5, 2, 0, 500},
                                           RoundTrip{6, 4, 0, 97}, RoundTrip{8, 2, 0, 1}, RoundTrip{10, 3, 0, 500}));

INSTANTIATE_TEST_SUITE_P(ItemVersions, LazRoundTrip,
                         ::testing::Values(RoundTrip{0, 0, 1, 50000}, RoundTrip{3, 4, 1, 200},
                                           RoundTrip{5, 1, 1, 50000}, RoundTrip{6, 0, 4, 97}, RoundTrip{7, 2, 4, 50000},
                                           RoundTrip{10, 1, 4, 300}, RoundTrip{9, 0, 2, 50000}));

// A chunk whose fields never change leaves most layers out; they must still decode.
TEST(LazRoundTrip, ConstantRecordsOfEveryFormat) {
    for (uint8_t format = 0; format <= 10; ++format) {
        const uint16_t length = kStandardLength[format];
        LazVlr vlr;
        std::string error;
        ASSERT_TRUE(tq::io::laz::make_vlr(format, length, vlr, error)) << error;
        std::vector<uint8_t> records = synthetic_records(format, length, 1, 7);
        for (int i = 0; i < 9; ++i)
            records.insert(records.end(), records.begin(), records.begin() + length);
        std::string area;
        ASSERT_TRUE(laz_test::encode_records(vlr, records, area, error)) << error;
        std::vector<uint8_t> decoded;
        ASSERT_TRUE(laz_test::decode_area(vlr, area, 10, decoded, error)) << "format " << int(format) << ": " << error;
        EXPECT_EQ(decoded, records) << "format " << int(format);
    }
}

TEST(LazRoundTrip, NoPointsWritesAnEmptyTable) {
    LazVlr vlr;
    std::string error;
    ASSERT_TRUE(tq::io::laz::make_vlr(3, 34, vlr, error)) << error;
    std::string area;
    ASSERT_TRUE(laz_test::encode_records(vlr, {}, area, error)) << error;
    // pointer to the table right after it, table version 0, no chunks
    const std::string expected("\x08\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    // The length 16 is passed to the string because a constructor from the literal alone would
    // stop at the first zero byte.
    EXPECT_EQ(area, expected);
    std::vector<uint8_t> decoded;
    EXPECT_TRUE(laz_test::decode_area(vlr, area, 0, decoded, error)) << error;
}

// The chunk-table offset is a file offset: written after a header, it must point past it.
TEST(LazRoundTrip, TableOffsetCountsFromTheStartOfTheFile) {
    LazVlr vlr;
    std::string error;
    ASSERT_TRUE(tq::io::laz::make_vlr(1, 28, vlr, error)) << error;
    // 100 records then fill two chunks of 40 and leave 20 in a third, so the table has more than
    // one entry.
    vlr.chunk_size = 40;
    const std::vector<uint8_t> records = synthetic_records(1, 28, 100, 5);
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    const std::string header(227, 'h');
    stream << header;
    tq::io::laz::PointCompressor compressor;
    ASSERT_TRUE(compressor.open(stream, vlr, error)) << error;
    for (size_t i = 0; i < 100; ++i)
        ASSERT_TRUE(compressor.write(records.data() + i * 28, error)) << error;
    ASSERT_TRUE(compressor.close(error)) << error;
    const std::string file = stream.str();
    EXPECT_EQ(file.compare(0, header.size(), header), 0);
    std::istringstream in(file);
    tq::io::laz::PointDecompressor decompressor;
    // The decoder gets the start of the point data and the end of the file as file positions. A
    // table offset counted from the point data would be 227 too small.
    ASSERT_TRUE(decompressor.open(in, header.size(), file.size(), vlr, 100, error)) << error;
    std::vector<uint8_t> decoded(records.size());
    for (size_t i = 0; i < 100; ++i)
        ASSERT_TRUE(decompressor.read(decoded.data() + i * 28, error)) << error;
    EXPECT_EQ(decoded, records);
    EXPECT_FALSE(decompressor.read(decoded.data(), error)); // no 101st point
}

TEST(LazVlr, PayloadParsesBackForEveryFormat) {
    for (uint8_t format = 0; format <= 10; ++format) {
        for (const uint16_t extra : {0, 5}) {
            const uint16_t length = static_cast<uint16_t>(kStandardLength[format] + extra);
            LazVlr vlr, parsed;
            std::string error;
            ASSERT_TRUE(tq::io::laz::make_vlr(format, length, vlr, error)) << error;
            const std::vector<uint8_t> payload = tq::io::laz::vlr_payload(vlr);
            // 34 fixed bytes plus 6 per item, so two items make 46.
            ASSERT_EQ(payload.size(), 34 + 6 * vlr.items.size());
            ASSERT_TRUE(tq::io::laz::parse_vlr(payload.data(), payload.size(), parsed, error)) << error;
            EXPECT_EQ(parsed.compressor, format <= 5 ? 2 : 3);
            EXPECT_EQ(parsed.chunk_size, tq::io::laz::kDefaultChunkSize);
            EXPECT_EQ(parsed.record_length(), length);
            EXPECT_EQ(parsed.special_evlr_count, -1);
            EXPECT_TRUE(tq::io::laz::check_vlr_matches(parsed, format, length, error)) << error;
        }
    }
}

TEST(LazVlr, MakeRejectsImpossibleFormats) {
    LazVlr vlr;
    std::string error;
    EXPECT_FALSE(tq::io::laz::make_vlr(11, 40, vlr, error));
    // One byte short of the 34 that format 3 needs.
    EXPECT_FALSE(tq::io::laz::make_vlr(3, 33, vlr, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
