// Damaged and hostile LAZ input: every case must fail cleanly (or, where the format allows it,
// recover), never crash, hang or allocate from a count the data cannot hold.

#include "laz_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

namespace {

using tq::io::laz::LazVlr;

// Records of a small format-3 or format-8 cloud with a few distinct values per field.
std::vector<uint8_t> simple_records(uint16_t length, size_t count) {
    std::vector<uint8_t> records(count * length);
    std::mt19937 rng(42);
    for (auto &b : records)
        b = static_cast<uint8_t>(rng() % 4);
    return records;
}

struct Encoded {
    LazVlr vlr;
    std::string area;
    uint64_t count = 0;
    std::vector<uint8_t> records;
};

Encoded encode(uint8_t format, uint16_t length, size_t count, uint32_t chunk_size) {
    Encoded e;
    std::string error;
    EXPECT_TRUE(tq::io::laz::make_vlr(format, length, e.vlr, error)) << error;
    e.vlr.chunk_size = chunk_size;
    e.count = count;
    e.records = simple_records(length, count);
    EXPECT_TRUE(laz_test::encode_records(e.vlr, e.records, e.area, error)) << error;
    return e;
}

uint64_t table_offset(const std::string &area) {
    uint64_t offset;
    std::memcpy(&offset, area.data(), 8);
    return offset;
}

void set_u32(std::string &area, size_t offset, uint32_t value) {
    std::memcpy(&area[offset], &value, 4);
}
void set_u64(std::string &area, size_t offset, uint64_t value) {
    std::memcpy(&area[offset], &value, 8);
}

// Replaces the table of a one-chunk area by `table`.
std::string with_table(const std::string &area, const std::string &table) {
    std::string out = area.substr(0, static_cast<size_t>(table_offset(area)));
    return out + table;
}

// Opens and reads every point; returns false at the first failure, with the error.
bool decode_all(const LazVlr &vlr, const std::string &area, uint64_t count, std::string &error) {
    std::istringstream in(area);
    tq::io::laz::PointDecompressor decompressor;
    if (!decompressor.open(in, 0, area.size(), vlr, count, error))
        return false;
    std::vector<uint8_t> record(vlr.record_length());
    for (uint64_t i = 0; i < count; ++i) {
        if (!decompressor.read(record.data(), error))
            return false;
    }
    return true;
}

struct Damage {
    const char *name;
    uint8_t format;
    std::function<void(Encoded &)> apply;
};

std::ostream &operator<<(std::ostream &os, const Damage &d) {
    return os << d.name;
}

class LazDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(LazDamage, FailsWithAnError) {
    const Damage &d = GetParam();
    Encoded e = d.format <= 5 ? encode(d.format, 34, 250, 100) : encode(d.format, 38, 250, 100);
    d.apply(e);
    std::string error;
    EXPECT_FALSE(decode_all(e.vlr, e.area, e.count, error));
    EXPECT_FALSE(error.empty());
}

const Damage kDamages[] = {
    {"TableOffsetBeforeChunks", 3, [](Encoded &e) { set_u64(e.area, 0, 4); }},
    {"TableVersionNotZero", 3, [](Encoded &e) { set_u32(e.area, table_offset(e.area), 1); }},
    {"HugeChunkCount", 3, [](Encoded &e) { set_u32(e.area, table_offset(e.area) + 4, 0xFFFFFFFFu); }},
    {"ChunkCountDisagreesWithPoints", 3, [](Encoded &e) { set_u32(e.area, table_offset(e.area) + 4, 2); }},
    {"MorePointsThanChunks", 3, [](Encoded &e) { e.count += 100; }},
    {"HugePointCount", 3, [](Encoded &e) { e.count = 1ull << 40; }},
    {"TruncatedFile", 3, [](Encoded &e) { e.area.resize(e.area.size() / 2); }},
    {"TruncatedTable", 3, [](Encoded &e) { e.area.resize(static_cast<size_t>(table_offset(e.area)) + 9); }},
    {"TableCutAfterItsHead", 3, [](Encoded &e) { e.area.resize(static_cast<size_t>(table_offset(e.area)) + 8); }},
    {"VariableTableCutAfterItsHead", 3,
     [](Encoded &e) {
         e.vlr.chunk_size = tq::io::laz::kVariableChunkSize;
         const uint32_t data = static_cast<uint32_t>(table_offset(e.area) - 8);
         const std::string table = laz_test::chunk_table({{100, data / 3}, {100, data / 3}, {50, data / 3}}, true);
         e.area = with_table(e.area, table.substr(0, 8));
     }},
    {"ChunkBeyondTable", 3,
     [](Encoded &e) {
         const uint32_t data = static_cast<uint32_t>(table_offset(e.area) - 8);
         e.area = with_table(e.area, laz_test::chunk_table({{100, data / 2}, {100, data}, {50, 100}}, false));
     }},
    {"VariableCountsExceedPoints", 3,
     [](Encoded &e) {
         e.vlr.chunk_size = tq::io::laz::kVariableChunkSize;
         const uint32_t data = static_cast<uint32_t>(table_offset(e.area) - 8);
         e.area = with_table(e.area, laz_test::chunk_table({{200, data / 3}, {200, data / 3}, {200, data / 3}}, true));
     }},
    {"VariableCountZero", 3,
     [](Encoded &e) {
         e.vlr.chunk_size = tq::io::laz::kVariableChunkSize;
         const uint32_t data = static_cast<uint32_t>(table_offset(e.area) - 8);
         e.area = with_table(e.area, laz_test::chunk_table({{0, data / 3}, {200, data / 3}, {50, data / 3}}, true));
     }},
    {"VariableChunksWithoutTable", 3,
     [](Encoded &e) {
         e.vlr.chunk_size = tq::io::laz::kVariableChunkSize;
         set_u64(e.area, 0, 0);
     }},
    {"LayerSizesExceedChunk", 8, [](Encoded &e) { set_u32(e.area, 8 + 38 + 4, 0x7FFFFFFFu); }},
};

INSTANTIATE_TEST_SUITE_P(Hostile, LazDamage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });

// A table pointer beyond the end of the file (a file cut short): the chunks are read in sequence.
TEST(LazHostile, TableOffsetBeyondFileReadsChunksInSequence) {
    Encoded e = encode(3, 34, 250, 100);
    set_u64(e.area, 0, e.area.size() + 100);
    std::string error;
    EXPECT_TRUE(decode_all(e.vlr, e.area, e.count, error)) << error;
}

// A chunk whose table entry is shorter than its coded stream: the decoder must stop at the end of
// the chunk's bytes and report it instead of reading on.
TEST(LazHostile, StreamEndingEarlyFails) {
    Encoded e = encode(3, 34, 100, 50000);
    const uint32_t bytes = static_cast<uint32_t>(table_offset(e.area) - 8);
    const std::string area = with_table(e.area, laz_test::chunk_table({{100, bytes / 2}}, false));
    std::string error;
    EXPECT_FALSE(decode_all(e.vlr, area, e.count, error));
    EXPECT_NE(error.find("ends early"), std::string::npos) << error;
}

// A chunk in the middle that ends early: reading chunk by chunk on any thread count stops where
// reading one record at a time stops, with the same error, and every record before it arrives.
TEST(LazHostile, DamagedMiddleChunkStopsWhereOneAtATimeStops) {
    for (const uint8_t format : {3, 8}) {
        SCOPED_TRACE(int(format));
        const uint16_t length = format == 3 ? 34 : 38;
        const Encoded e = encode(format, length, 2000, 100);
        ASSERT_EQ(laz_test::chunk_sizes(e.area, 0).size(), 20u);
        const std::string area = laz_test::cut_chunk(e.area, 0, 10);

        uint64_t serial = 0;
        std::string serial_error;
        {
            std::istringstream in(area);
            tq::io::laz::PointDecompressor decompressor;
            ASSERT_TRUE(decompressor.open(in, 0, area.size(), e.vlr, e.count, serial_error)) << serial_error;
            std::vector<uint8_t> record(length);
            while (serial < e.count && decompressor.read(record.data(), serial_error))
                ++serial;
        }
        ASSERT_GE(serial, 1000u);
        ASSERT_LT(serial, 1100u);
        ASSERT_FALSE(serial_error.empty());

        for (const int threads : laz_test::kThreadCounts) {
            SCOPED_TRACE(threads);
            const laz_test::ThreadCount thread_count(threads);
            std::istringstream in(area);
            tq::io::laz::PointDecompressor decompressor;
            std::string error;
            ASSERT_TRUE(decompressor.open(in, 0, area.size(), e.vlr, e.count, error)) << error;
            laz_test::CollectingSink sink(e.count, length);
            uint64_t decoded = 0;
            EXPECT_FALSE(decompressor.read_chunks(sink, decoded, error));
            EXPECT_EQ(decoded, serial);
            EXPECT_EQ(error, serial_error);
            EXPECT_TRUE(sink.once_up_to(decoded));
            EXPECT_TRUE(sink.prefix(decoded) == std::vector<uint8_t>(e.records.begin(),
                                                                       e.records.begin() + decoded * length));
        }
    }
}

// A single stream (compressor 1) claiming far more points than it holds runs out and fails.
TEST(LazHostile, PointwiseStreamClaimingTooManyPointsFails) {
    Encoded e = encode(1, 28, 200, 50000);
    e.vlr.compressor = 1;
    for (auto &item : e.vlr.items)
        item.version = 2;
    const std::string area = e.area.substr(8, static_cast<size_t>(table_offset(e.area)) - 8);
    std::istringstream in(area);
    tq::io::laz::PointDecompressor decompressor;
    std::string error;
    ASSERT_TRUE(decompressor.open(in, 0, area.size(), e.vlr, 1ull << 40, error)) << error;
    std::vector<uint8_t> record(28);
    uint64_t read = 0;
    while (read < 100000 && decompressor.read(record.data(), error))
        ++read;
    EXPECT_GE(read, 200u);
    EXPECT_LT(read, 100000u);
}

// Writers that could not seek or were interrupted leave a table the reader can still work around.
TEST(LazHostile, RecoversFromMissingTablePointer) {
    for (const uint8_t format : {3, 8}) {
        Encoded e = format == 3 ? encode(3, 34, 250, 100) : encode(8, 38, 250, 100);
        std::string error;
        std::vector<uint8_t> decoded;

        std::string streamed = e.area; // -1, real offset in the last 8 bytes
        const uint64_t offset = table_offset(streamed);
        set_u64(streamed, 0, ~0ull);
        streamed.append(reinterpret_cast<const char *>(&offset), 8);
        ASSERT_TRUE(laz_test::decode_area(e.vlr, streamed, e.count, decoded, error)) << error;
        EXPECT_EQ(decoded, e.records);

        std::string unusable_tail = e.area; // -1 and a last word that is no table offset: read in sequence
        set_u64(unusable_tail, 0, ~0ull);
        ASSERT_TRUE(laz_test::decode_area(e.vlr, unusable_tail, e.count, decoded, error)) << error;
        EXPECT_EQ(decoded, e.records);

        std::string interrupted = e.area.substr(0, static_cast<size_t>(offset)); // pointer to itself, no table
        set_u64(interrupted, 0, 0);
        ASSERT_TRUE(laz_test::decode_area(e.vlr, interrupted, e.count, decoded, error)) << error;
        EXPECT_EQ(decoded, e.records);
    }
}

// A header that declares more points than a file without a usable table pointer holds: reading in
// sequence stops where the chunk table follows the last chunk, inside a chunk or at its end, and
// decodes none of the table's bytes as points.
TEST(LazHostile, CountBeyondTheDataStopsAtTheChunkTable) {
    for (const size_t points : {250, 200}) {
        SCOPED_TRACE(points);
        Encoded e = encode(3, 34, points, 100);
        set_u64(e.area, 0, 0); // pointing at itself
        std::istringstream in(e.area);
        tq::io::laz::PointDecompressor decompressor;
        std::string error;
        ASSERT_TRUE(decompressor.open(in, 0, e.area.size(), e.vlr, 1000, error)) << error;
        std::vector<uint8_t> records(points * 34 + 34 * 100);
        size_t read = 0;
        while (read < 100 + points && decompressor.read(records.data() + read * 34, error))
            ++read;
        EXPECT_EQ(read, points);
        EXPECT_NE(error.find("chunk table"), std::string::npos) << error;
        records.resize(read * 34);
        EXPECT_TRUE(records == e.records);
    }
}

// Random byte damage inside the chunks of real files must never crash or hang the decoder.
TEST(LazHostile, SurvivesCorruptedChunks) {
    for (const char *name : {"simple.laz", "laz/generated/pf8_cycle.laz"}) {
        laz_test::LasFile file;
        ASSERT_TRUE(laz_test::parse_las(laz_test::data_path(name), file));
        const uint64_t table = laz_test::get<uint64_t>(file.bytes, file.point_data_offset);
        const uint32_t seed = 99;
        std::mt19937 rng(seed);
        for (int round = 0; round < 40; ++round) {
            laz_test::LasFile damaged = file;
            const uint64_t begin = file.point_data_offset + 8;
            for (int k = 0; k < 3; ++k)
                damaged.bytes[begin + rng() % (table - begin)] ^= static_cast<uint8_t>(1 + rng() % 255);
            std::vector<uint8_t> records;
            std::string error;
            laz_test::decode_laz_bytes(damaged, records, error); // either outcome, but it must return
        }
        SUCCEED() << name << " seed " << seed;
    }
}

struct BadVlr {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> apply;
};

std::ostream &operator<<(std::ostream &os, const BadVlr &b) {
    return os << b.name;
}

class LazBadVlr : public ::testing::TestWithParam<BadVlr> {};

TEST_P(LazBadVlr, IsRejected) {
    LazVlr vlr, parsed;
    std::string error;
    ASSERT_TRUE(tq::io::laz::make_vlr(3, 34, vlr, error));
    std::vector<uint8_t> payload = tq::io::laz::vlr_payload(vlr);
    GetParam().apply(payload);
    EXPECT_FALSE(tq::io::laz::parse_vlr(payload.data(), payload.size(), parsed, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(parsed.items.empty()); // untouched
}

const BadVlr kBadVlrs[] = {
    {"TooShort", [](std::vector<uint8_t> &p) { p.resize(20); }},
    {"ItemsBeyondPayload", [](std::vector<uint8_t> &p) { p[32] = 9; }},
    {"NoItems", [](std::vector<uint8_t> &p) { p[32] = 0; }},
    {"UnknownCompressor", [](std::vector<uint8_t> &p) { p[0] = 7; }},
    {"UncompressedCompressor", [](std::vector<uint8_t> &p) { p[0] = 0; }},
    {"UnknownCoder", [](std::vector<uint8_t> &p) { p[2] = 1; }},
    {"UnknownItemType", [](std::vector<uint8_t> &p) { p[34 + 6] = 5; }},
    {"WrongItemSize", [](std::vector<uint8_t> &p) { p[34 + 2] = 21; }},
    {"ItemVersionZero", [](std::vector<uint8_t> &p) { p[34 + 4] = 0; }},
    {"ItemsOutOfOrder",
     [](std::vector<uint8_t> &p) { std::swap_ranges(p.begin() + 34, p.begin() + 40, p.begin() + 40); }},
    {"LayeredItemInPointwiseStream", [](std::vector<uint8_t> &p) { p[34 + 12] = 11; }},
};

INSTANTIATE_TEST_SUITE_P(Hostile, LazBadVlr, ::testing::ValuesIn(kBadVlrs),
                         [](const ::testing::TestParamInfo<BadVlr> &info) { return std::string(info.param.name); });

TEST(LazVlr, ItemsMustMatchFormatAndLength) {
    LazVlr vlr;
    std::string error;
    ASSERT_TRUE(tq::io::laz::make_vlr(3, 34, vlr, error));
    EXPECT_TRUE(tq::io::laz::check_vlr_matches(vlr, 3, 34, error)) << error;
    EXPECT_FALSE(tq::io::laz::check_vlr_matches(vlr, 3, 36, error));
    EXPECT_FALSE(tq::io::laz::check_vlr_matches(vlr, 1, 34, error));
    EXPECT_FALSE(tq::io::laz::check_vlr_matches(vlr, 12, 34, error));
}

} // namespace
