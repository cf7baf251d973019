#include <tavmar/fileio/laz/laz_codec.h>

#include <tavmar/fileio/laz/arithmetic_coder.h>
#include <tavmar/fileio/laz/codec_common.h>
#include <tavmar/fileio/laz/integer_codec.h>
#include <tavmar/fileio/laz/layered_chunk.h>
#include <tavmar/fileio/laz/pointwise_chunk.h>
#include <tavmar/util/input_file.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace tq {
namespace io {
namespace laz {

namespace {

// Records handed to a sink at a time.
constexpr size_t kBatchRecords = 1024;

struct ChunkEntry {
    uint64_t start;
    uint64_t bytes;
    uint64_t count;
    uint64_t first; // the chunk's first point
};

bool read_stream_at(std::istream &in, uint64_t offset, uint8_t *data, size_t size) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in)
        return false;
    in.read(reinterpret_cast<char *>(data), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in.gcount()) == size;
}

// The same checks as for a VLR read from a file, whatever built this one.
bool checked_vlr(const LazVlr &vlr, std::string &error) {
    LazVlr checked;
    const std::vector<uint8_t> payload = vlr_payload(vlr);
    return parse_vlr(payload.data(), payload.size(), checked, error);
}

bool variable_chunks(const LazVlr &vlr) {
    return vlr.chunk_size == kVariableChunkSize || vlr.chunk_size == 0;
}

std::string chunk_name(size_t index) {
    return "LAZ chunk " + std::to_string(index);
}

// The entries of a coded chunk table, one at a time.
class ChunkTableReader {
public:
    ChunkTableReader(const uint8_t *begin, const uint8_t *end, bool variable) : variable_(variable), ic_(32, 2) {
        dec_.init(begin, end);
    }
    // The next chunk's point count (variable chunks only, else 0) and byte count; false when the
    // coded bytes end first.
    bool next(uint32_t &count, uint32_t &bytes) {
        if (variable_)
            count_ = static_cast<uint32_t>(ic_.decompress(dec_, static_cast<int32_t>(count_), 0));
        bytes_ = static_cast<uint32_t>(ic_.decompress(dec_, static_cast<int32_t>(bytes_), 1));
        count = variable_ ? count_ : 0;
        bytes = bytes_;
        return !dec_.failed();
    }

private:
    bool variable_;
    ArithmeticDecoder dec_;
    IntegerCodec ic_;
    uint32_t count_ = 0;
    uint32_t bytes_ = 0;
};

// The decoding state of one chunk: its item models, its coder, and its bytes when the chunk is
// read on its own.
struct ChunkState {
    explicit ChunkState(const LazVlr &vlr) : record_length(vlr.record_length()) {
        if (vlr.compressor == 3)
            layered = std::make_unique<LayeredChunkCodec>(vlr.items);
        else
            pointwise = std::make_unique<PointwiseChunkCodec>(vlr.items);
    }

    // Starts chunk `index` of `size` bytes at `data` and writes its first record. A layered chunk
    // sets `used` to the bytes it declares; a point-wise one (0) is known only at its end.
    bool begin(size_t index, const uint8_t *data, size_t size, uint8_t *record, size_t &used, std::string &error) {
        used = 0;
        if (size < record_length) {
            error = chunk_name(index) + " is truncated";
            return false;
        }
        if (layered) {
            std::string layer_error;
            used = layered->begin_decode(data, size, record, layer_error);
            if (used == 0) {
                error = chunk_name(index) + ": " + layer_error;
                return false;
            }
            return true;
        }
        std::memcpy(record, data, record_length);
        pointwise->init(record);
        decoder.init(data + record_length, data + size);
        if (decoder.failed()) {
            error = chunk_name(index) + " is truncated";
            return false;
        }
        return true;
    }

    // Writes the chunk's next record.
    bool next(size_t index, uint8_t *record, std::string &error) {
        bool failed;
        if (layered) {
            layered->decode(record);
            failed = layered->failed();
        } else {
            pointwise->decode(decoder, record);
            failed = decoder.failed();
        }
        if (failed) {
            error = chunk_name(index) + " ends early";
            return false;
        }
        return true;
    }

    // Writes the next record of two chunks at once, interleaved so that their two coder streams,
    // each a chain of dependent steps, run side by side; the caller checks failed() of both.
    static void next_pair(ChunkState &a, uint8_t *record_a, ChunkState &b, uint8_t *record_b) {
        if (a.layered) {
            a.layered->decode(record_a);
            b.layered->decode(record_b);
        } else {
            PointwiseChunkCodec::decode_pair(*a.pointwise, a.decoder, record_a, *b.pointwise, b.decoder, record_b);
        }
    }
    bool failed() const { return layered ? layered->failed() : decoder.failed(); }

    uint32_t record_length;
    ArithmeticDecoder decoder;
    std::unique_ptr<PointwiseChunkCodec> pointwise;
    std::unique_ptr<LayeredChunkCodec> layered;
    std::vector<uint8_t> bytes;
};

} // namespace

struct PointDecompressor::Impl {
    explicit Impl(const LazVlr &v) : vlr(v), record_length(v.record_length()), state(v) {}

    // The bytes come from a file or, one read at a time, from a stream.
    const InputFile *file = nullptr;
    std::istream *in = nullptr;
    LazVlr vlr;
    uint32_t record_length = 0;
    uint32_t min_chunk_bytes = 0;
    uint64_t point_count = 0;
    uint64_t points_read = 0;
    uint64_t data_start = 0;
    uint64_t file_size = 0;

    // With a chunk table every chunk is read on its own; without one (compressor 1, or a writer
    // that never wrote the table) the whole data area is held and the chunks follow each other.
    bool sequential = false;
    std::vector<ChunkEntry> chunks;
    uint64_t sequential_chunk_size = 0;
    size_t sequential_offset = 0;
    std::vector<uint8_t> area;
    // where each chunk read in sequence began in the area
    std::vector<size_t> sequential_starts;
    // the chunk table was met where a point ended: the data holds no more points
    bool table_met = false;
    std::mutex stream_mutex;

    // The state of read(): the chunk it is in and the points left in it.
    size_t chunk_index = 0;
    uint64_t chunk_left = 0;
    ChunkState state;
    std::string failure;

    bool fail(std::string &error, const std::string &message) {
        failure = message;
        error = message;
        return false;
    }

    bool read_chunk_table(uint64_t table_offset, std::string &error);
    bool load_area(std::string &error);
    bool table_follows(size_t position) const;
    void note_point_end();
    bool start_chunk(uint8_t *record, std::string &error);
    bool read_at(uint64_t offset, uint8_t *data, size_t size) {
        if (file)
            return file->read_block_at(offset, data, size);
        const std::lock_guard<std::mutex> lock(stream_mutex);
        return read_stream_at(*in, offset, data, size);
    }
    bool read_chunk(size_t index, std::vector<uint8_t> &bytes, std::string &error);
};

namespace {

// A chunk being decoded by one thread: its state, the records not yet handed to the sink, and the
// points left.
struct Lane {
    explicit Lane(const LazVlr &vlr, uint32_t record_length)
        : state(vlr), batch(kBatchRecords * record_length), record_length(record_length) {}

    uint8_t *next_record() { return batch.data() + filled * record_length; }

    ChunkState state;
    std::vector<uint8_t> batch;
    uint32_t record_length;
    size_t index = 0;
    uint64_t first = 0;  // the chunk's first point
    uint64_t left = 0;   // points still to decode
    uint64_t done = 0;   // records handed to the sink
    size_t filled = 0;   // records in the batch
};

} // namespace


bool PointDecompressor::Impl::read_chunk_table(uint64_t table_offset, std::string &error) {
    if (table_offset < data_start || table_offset > file_size || file_size - table_offset < 8)
        return fail(error, "LAZ chunk table offset " + std::to_string(table_offset) + " lies outside the point data");
    uint8_t head[8];
    if (!read_at(table_offset, head, 8))
        return fail(error, "cannot read the LAZ chunk table");
    if (get_u32(head) != 0)
        return fail(error, "unknown LAZ chunk table version " + std::to_string(get_u32(head)));
    const uint64_t chunk_count = get_u32(head + 4);
    // Every chunk holds at least one raw record and a coder stream.
    const uint64_t max_chunks = (table_offset - data_start) / min_chunk_bytes;
    if (chunk_count > max_chunks)
        return fail(error, "LAZ chunk table declares " + std::to_string(chunk_count) +
                               " chunks, the data holds at most " + std::to_string(max_chunks));
    const bool variable = variable_chunks(vlr);
    if (!variable) {
        const uint64_t expected = point_count / vlr.chunk_size + (point_count % vlr.chunk_size != 0 ? 1 : 0);
        if (chunk_count != expected)
            return fail(error, "LAZ chunk table declares " + std::to_string(chunk_count) + " chunks for " +
                                   std::to_string(point_count) + " points, expected " + std::to_string(expected));
    }
    if (chunk_count == 0)
        return point_count == 0 ? true : fail(error, "LAZ chunk table holds no chunks");

    const uint64_t available = file_size - table_offset - 8;
    // the coder's initial word: a coded table is never shorter
    if (available < 4)
        return fail(error, "LAZ chunk table is truncated");
    // Each coded value takes a few bytes at most; never read more than the table can need.
    const uint64_t wanted = 16 + chunk_count * 32;
    std::vector<uint8_t> coded(static_cast<size_t>(available < wanted ? available : wanted));
    if (!read_at(table_offset + 8, coded.data(), coded.size()))
        return fail(error, "cannot read the LAZ chunk table");
    chunks.resize(static_cast<size_t>(chunk_count));
    ChunkTableReader table(coded.data(), coded.data() + coded.size(), variable);
    uint64_t start = data_start, total = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        uint32_t variable_count = 0, last_bytes = 0;
        if (!table.next(variable_count, last_bytes))
            return fail(error, "LAZ chunk table is truncated");
        const uint64_t count =
            variable ? variable_count
                     : (i + 1 < chunks.size() ? vlr.chunk_size : point_count - (chunk_count - 1) * vlr.chunk_size);
        if (count == 0 || last_bytes < min_chunk_bytes || last_bytes > table_offset - start)
            return fail(error, chunk_name(i) + " of " + std::to_string(last_bytes) + " bytes and " +
                                   std::to_string(count) + " points does not fit the point data");
        chunks[i] = {start, last_bytes, count, total};
        start += last_bytes;
        total += count;
        if (total > point_count)
            break;
    }
    if (total != point_count)
        return fail(error,
                    "LAZ chunks hold " + std::to_string(total) + " points, header says " + std::to_string(point_count));
    return true;
}

bool PointDecompressor::Impl::load_area(std::string &error) {
    if (data_start > file_size)
        return fail(error, "LAZ point data lies outside the file");
    const uint64_t size = file_size - data_start;
    const uint64_t min_chunks =
        point_count / sequential_chunk_size + (point_count % sequential_chunk_size != 0 ? 1 : 0);
    if (min_chunks > size / min_chunk_bytes)
        return fail(error, "LAZ point data of " + std::to_string(size) + " bytes cannot hold " +
                               std::to_string(point_count) + " points");
    try {
        area.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc &) {
        return fail(error, "out of memory for the LAZ point data");
    }
    if (!read_at(data_start, area.data(), area.size()))
        return fail(error, "cannot read the LAZ point data");
    sequential_offset = 0;
    return true;
}

// A writer puts the chunk table right after the last chunk: a table at `position` that lists exactly
// the chunks read in sequence, the current one ending there, ends the point data. (A header count
// larger than the data holds would otherwise decode the table's bytes as points.)
bool PointDecompressor::Impl::table_follows(size_t position) const {
    // head, chunk count, and the shortest coded table
    if (area.size() - position < 12 || get_u32(&area[position]) != 0 ||
        get_u32(&area[position + 4]) != sequential_starts.size())
        return false;
    ChunkTableReader table(area.data() + position + 8, area.data() + area.size(), false);
    for (size_t i = 0; i < sequential_starts.size(); ++i) {
        const size_t end = i + 1 < sequential_starts.size() ? sequential_starts[i + 1] : position;
        uint32_t count = 0, bytes = 0;
        if (!table.next(count, bytes) || bytes != end - sequential_starts[i])
            return false;
    }
    return true;
}

// After each point of a point-wise chunked stream read in sequence, while the header asks for more.
void PointDecompressor::Impl::note_point_end() {
    if (!sequential || vlr.compressor != 2 || state.layered || points_read >= point_count)
        return;
    table_met = table_follows(static_cast<size_t>(state.decoder.position() - area.data()));
}

bool PointDecompressor::Impl::read_chunk(size_t index, std::vector<uint8_t> &bytes, std::string &error) {
    const ChunkEntry &chunk = chunks[index];
    try {
        bytes.resize(static_cast<size_t>(chunk.bytes));
    } catch (const std::bad_alloc &) {
        error = "out of memory for a LAZ chunk";
        return false;
    }
    if (!read_at(chunk.start, bytes.data(), bytes.size())) {
        error = chunk_name(index) + " is truncated";
        return false;
    }
    return true;
}

bool PointDecompressor::Impl::start_chunk(uint8_t *record, std::string &error) {
    const uint8_t *begin;
    size_t size;
    uint64_t count;
    if (sequential) {
        sequential_starts.push_back(sequential_offset);
        begin = area.data() + sequential_offset;
        size = area.size() - sequential_offset;
        const uint64_t left = point_count - points_read;
        count = left < sequential_chunk_size ? left : sequential_chunk_size;
    } else {
        if (chunk_index >= chunks.size())
            return fail(error, "LAZ point data holds fewer points than the header says");
        std::string chunk_error;
        if (!read_chunk(chunk_index, state.bytes, chunk_error))
            return fail(error, chunk_error);
        begin = state.bytes.data();
        size = state.bytes.size();
        count = chunks[chunk_index].count;
    }
    size_t used;
    std::string chunk_error;
    if (!state.begin(chunk_index, begin, size, record, used, chunk_error))
        return fail(error, chunk_error);
    if (state.layered)
        sequential_offset += used;
    else if (sequential && count == 1)
        sequential_offset = static_cast<size_t>(state.decoder.position() - area.data());
    ++chunk_index;
    chunk_left = count - 1;
    return true;
}

PointDecompressor::PointDecompressor() = default;
PointDecompressor::~PointDecompressor() = default;

uint32_t PointDecompressor::record_length() const {
    return impl_ ? impl_->record_length : 0;
}

std::size_t PointDecompressor::chunk_count() const {
    return impl_ && !impl_->sequential ? impl_->chunks.size() : 0;
}

bool PointDecompressor::open(std::istream &in, uint64_t point_data_offset, uint64_t file_size, const LazVlr &vlr,
                             uint64_t point_count, std::string &error) {
    return open(nullptr, &in, point_data_offset, file_size, vlr, point_count, error);
}

bool PointDecompressor::open(const InputFile &file, uint64_t point_data_offset, const LazVlr &vlr,
                             uint64_t point_count, std::string &error) {
    return open(&file, nullptr, point_data_offset, file.size(), vlr, point_count, error);
}

bool PointDecompressor::open(const InputFile *file, std::istream *in, uint64_t point_data_offset, uint64_t file_size,
                             const LazVlr &vlr, uint64_t point_count, std::string &error) {
    impl_.reset();
    if (!checked_vlr(vlr, error))
        return false;
    auto impl = std::make_unique<Impl>(vlr);
    impl->file = file;
    impl->in = in;
    impl->point_count = point_count;
    impl->file_size = file_size;
    if (impl->state.layered)
        impl->min_chunk_bytes = impl->record_length + 4 + 4 * impl->state.layered->layer_count();
    else
        impl->min_chunk_bytes = impl->record_length + 4;
    if (point_count > 0) {
        if (point_data_offset >= file_size) {
            error = "LAZ point data offset lies outside the file";
            return false;
        }
        if (vlr.compressor == 1) {
            impl->data_start = point_data_offset;
            impl->sequential = true;
            impl->sequential_chunk_size = point_count;
            if (!impl->load_area(error))
                return false;
        } else {
            uint8_t pointer_bytes[8];
            if (file_size - point_data_offset < 8 || !impl->read_at(point_data_offset, pointer_bytes, 8)) {
                error = "LAZ point data is truncated";
                return false;
            }
            impl->data_start = point_data_offset + 8;
            const uint64_t pointer = get_u64(pointer_bytes);
            bool table_read = false;
            if (pointer == ~0ull) {
                // written to a stream that could not seek: the real offset ends the file, and
                // when that is unusable too the chunks are read in sequence
                uint8_t tail[8];
                std::string table_error;
                table_read = file_size >= 8 && impl->read_at(file_size - 8, tail, 8) &&
                             impl->read_chunk_table(get_u64(tail), table_error);
                if (!table_read) {
                    impl->chunks.clear();
                    impl->failure.clear();
                }
            } else if (pointer != point_data_offset && pointer < file_size) {
                // a pointer to itself means the writer never wrote the table; one beyond the end
                // means the file was cut short: both read the chunks in sequence
                if (!impl->read_chunk_table(pointer, error))
                    return false;
                table_read = true;
            }
            if (!table_read) {
                if (variable_chunks(vlr)) {
                    error = "LAZ file with variable chunks has no chunk table";
                    return false;
                }
                impl->sequential = true;
                impl->sequential_chunk_size = vlr.chunk_size;
                if (!impl->load_area(error))
                    return false;
            }
        }
    }
    impl_ = std::move(impl);
    return true;
}

bool PointDecompressor::read(uint8_t *record, std::string &error) {
    if (!impl_) {
        error = "LAZ decompressor is not open";
        return false;
    }
    Impl &d = *impl_;
    if (!d.failure.empty()) {
        error = d.failure;
        return false;
    }
    if (d.points_read >= d.point_count) {
        error = "no more LAZ points";
        return false;
    }
    if (d.table_met)
        return d.fail(error,
                      "LAZ point data ends at its chunk table after " + std::to_string(d.points_read) + " points");
    if (d.chunk_left == 0) {
        if (!d.start_chunk(record, error))
            return false;
    } else {
        --d.chunk_left;
        std::string chunk_error;
        if (!d.state.next(d.chunk_index - 1, record, chunk_error))
            return d.fail(error, chunk_error);
        if (d.chunk_left == 0 && d.sequential && !d.state.layered)
            d.sequential_offset = static_cast<size_t>(d.state.decoder.position() - d.area.data());
    }
    ++d.points_read;
    d.note_point_end();
    return true;
}

bool PointDecompressor::read_chunks(PointRecordSink &sink, uint64_t &decoded, std::string &error) {
    decoded = 0;
    if (!impl_) {
        error = "LAZ decompressor is not open";
        return false;
    }
    Impl &d = *impl_;
    if (d.point_count == 0)
        return true;
    if (d.sequential || d.chunks.empty()) {
        error = "LAZ point data has no chunk table";
        return false;
    }
    const int64_t chunk_count = static_cast<int64_t>(d.chunks.size());
    const int team = static_cast<int>(std::min<int64_t>(omp_get_max_threads(), chunk_count));
    std::atomic<uint64_t> stored{0};
    // The lowest failing chunk decides, as if the chunks had been decoded in order; chunks after
    // it are skipped.
    std::atomic<int64_t> failed_chunk{chunk_count};
    uint64_t failed_before = 0;
    std::string failure;
    std::mutex failure_mutex;

    std::atomic<int64_t> next_chunk{0};
    // with fewer chunks, every thread takes one at a time
    const bool pairs = chunk_count >= 2 * team;

    // Each thread decodes two chunks at a time, point by point in turn: one coder stream is a chain
    // of dependent steps that leaves most of a core idle, two independent ones fill it better.
    // A lane that ends its chunk takes the next chunk of the table.
#pragma omp parallel num_threads(team)
    {
        std::unique_ptr<Lane> lanes[2];
        try {
            lanes[0] = std::make_unique<Lane>(d.vlr, d.record_length);
            if (pairs)
                lanes[1] = std::make_unique<Lane>(d.vlr, d.record_length);
        } catch (const std::bad_alloc &) {
            lanes[0].reset();
        }
        const auto report = [&](int64_t c, uint64_t failed_at, const std::string &chunk_error) {
            const std::lock_guard<std::mutex> lock(failure_mutex);
            if (c < failed_chunk.load()) {
                failed_chunk.store(c);
                failed_before = failed_at;
                failure = chunk_error;
            }
        };
        const auto count_stored = [&](uint64_t records) {
            const uint64_t total = stored.fetch_add(records) + records;
            if (omp_get_thread_num() == 0)
                sink.progress(total);
        };
        const auto flush = [&](Lane &lane) {
            sink.store(lane.first + lane.done, lane.batch.data(), lane.filled);
            lane.done += lane.filled;
            count_stored(lane.filled);
            lane.filled = 0;
        };
        // Starts the lane on the next chunk to decode, its first record in the batch; false when
        // none is left.
        const auto start = [&](Lane &lane) {
            for (;;) {
                const int64_t c = next_chunk.fetch_add(1);
                if (c >= chunk_count)
                    return false;
                if (c > failed_chunk.load(std::memory_order_relaxed))
                    continue;
                const size_t index = static_cast<size_t>(c);
                const ChunkEntry &chunk = d.chunks[index];
                std::string chunk_error;
                size_t used;
                if (!d.read_chunk(index, lane.state.bytes, chunk_error) ||
                    !lane.state.begin(index, lane.state.bytes.data(), lane.state.bytes.size(), lane.batch.data(),
                                      used, chunk_error)) {
                    report(c, chunk.first, chunk_error);
                    continue;
                }
                lane.index = index;
                lane.first = chunk.first;
                lane.left = chunk.count - 1;
                lane.done = 0;
                lane.filled = 1;
                return true;
            }
        };
        // Ends the lane's chunk; a failed chunk keeps the records before the failing one.
        const auto finish = [&](Lane &lane, bool ok) {
            flush(lane);
            if (!ok)
                report(static_cast<int64_t>(lane.index), lane.first + lane.done, chunk_name(lane.index) + " ends early");
        };

        if (!lanes[0]) {
            const int64_t c = next_chunk.fetch_add(1);
            if (c < chunk_count)
                report(c, d.chunks[static_cast<size_t>(c)].first, "out of memory for a LAZ chunk");
        } else {
            Lane &a = *lanes[0];
            Lane &b = pairs ? *lanes[1] : a;
            bool busy_a = start(a);
            bool busy_b = pairs && busy_a && start(b);
            while (busy_a && busy_b) {
                uint64_t steps = std::min(a.left, b.left);
                steps = std::min<uint64_t>(steps, kBatchRecords - std::max(a.filled, b.filled));
                bool ok_a = true, ok_b = true;
                for (uint64_t k = 0; k < steps; ++k) {
                    ChunkState::next_pair(a.state, a.next_record(), b.state, b.next_record());
                    ok_a = !a.state.failed();
                    ok_b = !b.state.failed();
                    if (!ok_a || !ok_b) {
                        // the pair's failing records are not kept; a sound one is
                        a.filled += ok_a ? 1 : 0;
                        b.filled += ok_b ? 1 : 0;
                        a.left -= k + 1;
                        b.left -= k + 1;
                        break;
                    }
                    ++a.filled;
                    ++b.filled;
                }
                if (ok_a && ok_b) {
                    a.left -= steps;
                    b.left -= steps;
                }
                for (Lane *lane : {&a, &b}) {
                    const bool ok = lane == &a ? ok_a : ok_b;
                    bool &busy = lane == &a ? busy_a : busy_b;
                    if (!ok || lane->left == 0) {
                        finish(*lane, ok);
                        busy = start(*lane);
                    } else if (lane->filled == kBatchRecords) {
                        flush(*lane);
                    }
                }
            }
            // one chunk at a time: the lane still busy, and every chunk left
            Lane *single = busy_a ? &a : (busy_b ? &b : nullptr);
            while (single != nullptr) {
                Lane &lane = *single;
                bool ok = true;
                for (; lane.left > 0; --lane.left) {
                    if (lane.filled == kBatchRecords)
                        flush(lane);
                    std::string chunk_error;
                    if (!lane.state.next(lane.index, lane.next_record(), chunk_error)) {
                        ok = false;
                        break;
                    }
                    ++lane.filled;
                }
                finish(lane, ok);
                if (!start(lane))
                    single = nullptr;
            }
        }
    }

    if (failed_chunk.load() < chunk_count) {
        decoded = failed_before;
        error = failure;
        return false;
    }
    decoded = d.point_count;
    return true;
}

} // namespace laz
} // namespace io
} // namespace tq
