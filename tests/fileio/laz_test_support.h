#ifndef TESTS_FILEIO_LAZ_TEST_SUPPORT_H
#define TESTS_FILEIO_LAZ_TEST_SUPPORT_H

// Minimal LAS header and VLR access for the codec tests, and whole-file decode helpers.

#include <gtest/gtest.h>

#include <tests/common/test_data.h>

#include <tavmar/fileio/laz/arithmetic_coder.h>
#include <tavmar/fileio/laz/integer_codec.h>
#include <tavmar/fileio/laz/laz_codec.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace laz_test {

inline std::string data_path(const std::string &name) {
    return tav_test::data_file(name);
}

// The failure names the file: a missing data file must say which.
inline ::testing::AssertionResult read_file(const std::string &path, std::vector<uint8_t> &bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ::testing::AssertionFailure() << "cannot read " << path;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return ::testing::AssertionSuccess();
}

template <typename T> T get(const std::vector<uint8_t> &bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

struct LasFile {
    std::vector<uint8_t> bytes;
    uint8_t format_byte = 0;
    uint16_t record_length = 0;
    uint32_t point_data_offset = 0;
    uint64_t point_count = 0;
    size_t laz_vlr_offset = 0; // payload offset, 0 when absent
    size_t laz_vlr_size = 0;
};

inline ::testing::AssertionResult parse_las(const std::string &path, LasFile &file) {
    ::testing::AssertionResult read = read_file(path, file.bytes);
    if (!read)
        return read;
    if (file.bytes.size() < 227)
        return ::testing::AssertionFailure() << path << " holds no LAS header";
    const std::vector<uint8_t> &b = file.bytes;
    const uint16_t header_size = get<uint16_t>(b, 94);
    file.point_data_offset = get<uint32_t>(b, 96);
    const uint32_t vlr_count = get<uint32_t>(b, 100);
    file.format_byte = b[104];
    file.record_length = get<uint16_t>(b, 105);
    file.point_count = get<uint32_t>(b, 107);
    if (b[25] >= 4 && b.size() >= 255)
        file.point_count = get<uint64_t>(b, 247);
    size_t offset = header_size;
    for (uint32_t i = 0; i < vlr_count && offset + 54 <= b.size(); ++i) {
        const uint16_t length = get<uint16_t>(b, offset + 20);
        const std::string user_id(reinterpret_cast<const char *>(&b[offset + 2]),
                                  strnlen(reinterpret_cast<const char *>(&b[offset + 2]), 16));
        if (user_id == tq::io::laz::kVlrUserId && get<uint16_t>(b, offset + 18) == tq::io::laz::kVlrRecordId) {
            file.laz_vlr_offset = offset + 54;
            file.laz_vlr_size = length;
        }
        offset += 54 + length;
    }
    return ::testing::AssertionSuccess();
}

inline std::vector<uint8_t> las_records(const LasFile &file) {
    const size_t size = static_cast<size_t>(file.point_count) * file.record_length;
    const auto begin = file.bytes.begin() + file.point_data_offset;
    return std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(size));
}

// Opens the decompressor on an in-memory LAZ file read from `in`.
inline bool open_laz_bytes(const LasFile &file, std::istream &in, tq::io::laz::PointDecompressor &decompressor,
                           std::string &error) {
    tq::io::laz::LazVlr vlr;
    if (file.laz_vlr_offset == 0) {
        error = "no LAZ VLR";
        return false;
    }
    if (!tq::io::laz::parse_vlr(file.bytes.data() + file.laz_vlr_offset, file.laz_vlr_size, vlr, error))
        return false;
    if (!tq::io::laz::check_vlr_matches(vlr, file.format_byte & tq::io::laz::kPointFormatMask, file.record_length,
                                        error))
        return false;
    return decompressor.open(in, file.point_data_offset, file.bytes.size(), vlr, file.point_count, error);
}

// Decodes every point of an in-memory LAZ file.
inline bool decode_laz_bytes(const LasFile &file, std::vector<uint8_t> &records, std::string &error) {
    std::istringstream in(std::string(file.bytes.begin(), file.bytes.end()));
    tq::io::laz::PointDecompressor decompressor;
    if (!open_laz_bytes(file, in, decompressor, error))
        return false;
    records.assign(static_cast<size_t>(file.point_count) * file.record_length, 0);
    for (uint64_t i = 0; i < file.point_count; ++i) {
        if (!decompressor.read(records.data() + i * file.record_length, error))
            return false;
    }
    return true;
}

// Compresses records into a point data area that starts at offset 0 of `out`.
inline bool encode_records(const tq::io::laz::LazVlr &vlr, const std::vector<uint8_t> &records, std::string &out,
                           std::string &error) {
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    tq::io::laz::PointCompressor compressor;
    if (!compressor.open(stream, vlr, error))
        return false;
    const size_t length = vlr.record_length();
    for (size_t offset = 0; offset + length <= records.size(); offset += length) {
        if (!compressor.write(records.data() + offset, error))
            return false;
    }
    if (!compressor.close(error))
        return false;
    out = stream.str();
    return true;
}

// Decodes a point data area that starts at offset 0 of `area`.
inline bool decode_area(const tq::io::laz::LazVlr &vlr, const std::string &area, uint64_t point_count,
                        std::vector<uint8_t> &records, std::string &error) {
    std::istringstream in(area);
    tq::io::laz::PointDecompressor decompressor;
    if (!decompressor.open(in, 0, area.size(), vlr, point_count, error))
        return false;
    const size_t length = vlr.record_length();
    records.assign(static_cast<size_t>(point_count) * length, 0);
    for (uint64_t i = 0; i < point_count; ++i) {
        if (!decompressor.read(records.data() + i * length, error))
            return false;
    }
    return true;
}

// A chunk table coded the way writers code it, with the given (count, bytes) pairs.
inline std::string chunk_table(const std::vector<std::pair<uint32_t, uint32_t>> &chunks, bool variable) {
    tq::io::laz::ArithmeticEncoder enc;
    enc.init();
    tq::io::laz::IntegerCodec ic(32, 2);
    uint32_t last_count = 0, last_bytes = 0;
    for (const auto &chunk : chunks) {
        if (variable) {
            ic.compress(enc, static_cast<int32_t>(last_count), static_cast<int32_t>(chunk.first), 0);
            last_count = chunk.first;
        }
        ic.compress(enc, static_cast<int32_t>(last_bytes), static_cast<int32_t>(chunk.second), 1);
        last_bytes = chunk.second;
    }
    enc.done();
    std::string table(8, '\0');
    const uint32_t count = static_cast<uint32_t>(chunks.size());
    std::memcpy(&table[4], &count, 4);
    table.append(enc.bytes().begin(), enc.bytes().end());
    return table;
}

// The chunk sizes in the fixed-chunk table of LAZ bytes whose table pointer (a position in `bytes`)
// is at `pointer_at`.
inline std::vector<uint32_t> chunk_sizes(const std::string &bytes, size_t pointer_at) {
    uint64_t table;
    std::memcpy(&table, &bytes[pointer_at], 8);
    uint32_t count;
    std::memcpy(&count, &bytes[static_cast<size_t>(table) + 4], 4);
    const uint8_t *data = reinterpret_cast<const uint8_t *>(bytes.data());
    tq::io::laz::ArithmeticDecoder dec;
    dec.init(data + table + 8, data + bytes.size());
    tq::io::laz::IntegerCodec ic(32, 2);
    std::vector<uint32_t> sizes;
    uint32_t last = 0;
    for (uint32_t i = 0; i < count; ++i) {
        last = static_cast<uint32_t>(ic.decompress(dec, static_cast<int32_t>(last), 1));
        sizes.push_back(last);
    }
    return sizes;
}

// The bytes with a new fixed-chunk table in which chunk `index` gives two thirds of its bytes to
// the next chunk: it then ends early, and the chunks after the next keep their places.
inline std::string cut_chunk(const std::string &bytes, size_t pointer_at, size_t index) {
    std::vector<uint32_t> sizes = chunk_sizes(bytes, pointer_at);
    const uint32_t cut = sizes[index] * 2 / 3;
    sizes[index] -= cut;
    sizes[index + 1] += cut;
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (const uint32_t size : sizes)
        entries.push_back({0, size});
    uint64_t table;
    std::memcpy(&table, &bytes[pointer_at], 8);
    return bytes.substr(0, static_cast<size_t>(table)) + chunk_table(entries, false);
}

// The parallel readers and writers run on this many OpenMP threads while it lives.
class ThreadCount {
public:
    explicit ThreadCount(int threads) : previous_(omp_get_max_threads()) { omp_set_num_threads(threads); }
    ~ThreadCount() { omp_set_num_threads(previous_); }
    ThreadCount(const ThreadCount &) = delete;
    ThreadCount &operator=(const ThreadCount &) = delete;

private:
    int previous_;
};

constexpr int kThreadCounts[] = {1, 2, 8};

// Collects the records of a block-wise read. Counts how often each record arrives and which threads
// report progress, without a lock of its own that could hide a race in the reader.
class CollectingSink : public tq::io::PointRecordSink {
public:
    CollectingSink(uint64_t count, size_t length)
        : records(static_cast<size_t>(count) * length), count_(count), length_(length),
          arrivals_(new std::atomic<uint32_t>[static_cast<size_t>(count)]()) {}

    void store(uint64_t first, const uint8_t *data, size_t count) override {
        if (first + count > count_) {
            outside_.store(true);
            return;
        }
        std::memcpy(records.data() + first * length_, data, count * length_);
        for (size_t k = 0; k < count; ++k)
            arrivals_[first + k].fetch_add(1, std::memory_order_relaxed);
    }
    void progress(uint64_t stored) override {
        progress_threads.push_back(std::this_thread::get_id());
        last_progress = stored;
    }

    // Whether records [0, n) arrived exactly once and nothing arrived outside the file.
    bool once_up_to(uint64_t n) const {
        for (uint64_t i = 0; i < n; ++i) {
            if (arrivals_[i].load() != 1)
                return false;
        }
        return !outside_.load();
    }
    std::vector<uint8_t> prefix(uint64_t n) const {
        return std::vector<uint8_t>(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(n * length_));
    }

    std::vector<uint8_t> records;
    std::vector<std::thread::id> progress_threads;
    uint64_t last_progress = 0;

private:
    uint64_t count_;
    size_t length_;
    std::unique_ptr<std::atomic<uint32_t>[]> arrivals_;
    std::atomic<bool> outside_{false};
};

// Hands out records kept in memory.
class BufferSource : public tq::io::PointRecordSource {
public:
    BufferSource(const std::vector<uint8_t> &records, size_t length) : records_(records), length_(length) {}
    bool fetch(uint64_t first, size_t count, uint8_t *out) override {
        if ((first + count) * length_ > records_.size())
            return false;
        std::memcpy(out, records_.data() + first * length_, count * length_);
        return true;
    }

private:
    const std::vector<uint8_t> &records_;
    size_t length_;
};

// Compresses records chunk by chunk on the current thread count into a point data area that starts
// at offset 0 of `out`.
inline bool encode_records_in_chunks(const tq::io::laz::LazVlr &vlr, const std::vector<uint8_t> &records,
                                     std::string &out, std::string &error) {
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    tq::io::laz::PointCompressor compressor;
    if (!compressor.open(stream, vlr, error))
        return false;
    const size_t length = vlr.record_length();
    BufferSource source(records, length);
    if (!compressor.write_records(source, records.size() / length, error) || !compressor.close(error))
        return false;
    out = stream.str();
    return true;
}

} // namespace laz_test

#endif
