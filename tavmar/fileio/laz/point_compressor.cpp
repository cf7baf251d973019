/*
 * Compresses point records into a LAZ point data area: an 8-byte pointer, the compressed chunks,
 * then a table of their byte sizes. The calls run open(), then write() per point or
 * write_records() for many, then close(), which writes the table and patches the pointer. Both
 * ways of adding points run them through a chunk encoder and meet in append_chunk(), which puts
 * the bytes on the stream and notes their size. write() keeps one open chunk between calls, while
 * write_records() compresses whole chunks in parallel and appends them in order.
 */
#include <tavmar/fileio/laz/laz_codec.h>

#include <tavmar/fileio/laz/arithmetic_coder.h>
#include <tavmar/fileio/laz/codec_common.h>
#include <tavmar/fileio/laz/integer_codec.h>
#include <tavmar/fileio/laz/layered_chunk.h>
#include <tavmar/fileio/laz/pointwise_chunk.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <new>

namespace tq {
namespace io {
namespace laz {

namespace {

// Records fetched from a source at a time.
constexpr size_t kBatchRecords = 1024;

// The coding state of one chunk being compressed.
struct ChunkEncoder {
    // Exactly one of the two codecs is created, and the other pointer stays null. The methods test
    // `layered` to pick the path, so begin(), add() and finish() agree for the encoder's whole
    // life.
    explicit ChunkEncoder(const LazVlr &vlr) : first_record(vlr.record_length()) {
        if (vlr.compressor == 3)
            layered = std::make_unique<LayeredChunkCodec>(vlr.items);
        else
            pointwise = std::make_unique<PointwiseChunkCodec>(vlr.items);
    }

    void begin(const uint8_t *record) {
        // A point-wise chunk starts with its first record uncompressed, but the coder's bytes are
        // complete only in finish(). The copy bridges that gap, since the caller may reuse its
        // record buffer.
        std::copy(record, record + first_record.size(), first_record.begin());
        if (layered) {
            layered->begin_encode(record);
        } else {
            pointwise->init(record);
            encoder.init();
        }
        points = 1;
    }

    // Needs a begin() since the last finish(), as the models start from the chunk's first record.
    void add(const uint8_t *record) {
        if (layered)
            layered->encode(record);
        else
            pointwise->encode(encoder, record);
        ++points;
    }

    // The chunk's bytes replace the content of `out`; the next chunk starts with begin().
    void finish(std::vector<uint8_t> &out) {
        out.clear();
        if (layered) {
            layered->finish_encode(out);
        } else {
            encoder.done();
            out.insert(out.end(), first_record.begin(), first_record.end());
            out.insert(out.end(), encoder.bytes().begin(), encoder.bytes().end());
        }
        // Zero marks that no chunk is open: write() then calls begin() for its next record, and
        // close() has nothing left to finish.
        points = 0;
    }

    ArithmeticEncoder encoder;
    std::unique_ptr<PointwiseChunkCodec> pointwise;
    std::unique_ptr<LayeredChunkCodec> layered;
    std::vector<uint8_t> first_record;
    uint32_t points = 0;
};

// Compresses records `first` to `first + count - 1` of the source into one chunk.
bool compress_chunk(PointRecordSource &source, uint64_t first, uint64_t count, uint32_t record_length,
                    ChunkEncoder &encoder, std::vector<uint8_t> &batch, std::vector<uint8_t> &out) {
    // Fetches in batches, so 2500 records come as 1024, 1024 and 452. `count` must be at least 1,
    // or finish() would run without begin(), and `batch` must have room for kBatchRecords records.
    for (uint64_t done = 0; done < count;) {
        const size_t records = static_cast<size_t>(std::min<uint64_t>(count - done, kBatchRecords));
        if (!source.fetch(first + done, records, batch.data()))
            return false;
        for (size_t k = 0; k < records; ++k) {
            const uint8_t *record = batch.data() + k * record_length;
            if (done + k == 0)
                encoder.begin(record);
            else
                encoder.add(record);
        }
        done += records;
    }
    encoder.finish(out);
    return true;
}

} // namespace

struct PointCompressor::Impl {
    explicit Impl(const LazVlr &v) : vlr(v), record_length(v.record_length()), encoder(v) {}

    std::ostream *out = nullptr;
    LazVlr vlr;
    uint32_t record_length = 0;
    // Where the 8-byte table pointer stands in the stream; write_chunk_table() returns here to
    // fill it in.
    std::streamoff pointer_position = 0;
    // The byte size of each appended chunk in stream order. The reader finds a chunk's start by
    // summing the sizes before it, so this order must match the writes.
    std::vector<uint32_t> chunk_bytes;
    // A chunk of fewer than chunk_size points has been written; it must be the last.
    bool short_chunk = false;
    ChunkEncoder encoder;
    std::vector<uint8_t> chunk;
    bool closed = false;

    bool write_bytes(const uint8_t *data, size_t size, std::string &error) {
        out->write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
        if (!*out) {
            error = "writing LAZ point data failed";
            return false;
        }
        return true;
    }
    bool append_chunk(const std::vector<uint8_t> &bytes, uint64_t points, std::string &error);
    bool finish_chunk(std::string &error);
    bool write_chunk_table(std::string &error);
};

// The table stores no point counts, so the reader takes every chunk but the last to hold
// chunk_size points. That is why nothing may follow a short chunk.
bool PointCompressor::Impl::append_chunk(const std::vector<uint8_t> &bytes, uint64_t points, std::string &error) {
    if (short_chunk) {
        error = "LAZ chunk after a short chunk";
        return false;
    }
    // The table holds each size in 32 bits, so this check keeps the cast below from losing bits.
    if (bytes.size() > 0xFFFFFFFFu) {
        error = "LAZ chunk exceeds 4 GiB";
        return false;
    }
    chunk_bytes.push_back(static_cast<uint32_t>(bytes.size()));
    short_chunk = points < vlr.chunk_size;
    return write_bytes(bytes.data(), bytes.size(), error);
}

bool PointCompressor::Impl::finish_chunk(std::string &error) {
    // Taken before finish(), which resets the count to zero.
    const uint32_t points = encoder.points;
    encoder.finish(chunk);
    return append_chunk(chunk, points, error);
}

bool PointCompressor::Impl::write_chunk_table(std::string &error) {
    const std::streamoff table_position = out->tellp();
    if (table_position < 0) {
        error = "LAZ output is not seekable";
        return false;
    }
    uint8_t head[8];
    put_u32(head, 0);
    put_u32(head + 4, static_cast<uint32_t>(chunk_bytes.size()));
    if (!write_bytes(head, 8, error))
        return false;
    // With no chunks the table is just its 8-byte head, and the reader stops there as well.
    if (!chunk_bytes.empty()) {
        ArithmeticEncoder enc;
        enc.init();
        IntegerCodec ic(32, 2);
        uint32_t last = 0;
        for (const uint32_t bytes : chunk_bytes) {
            // Each size is coded against the one before it, the first against 0: sizes 900, 950
            // and 940 are predicted as 0, 900 and 950. The reader must use the same predictions
            // and the same last argument, 1, for byte sizes.
            ic.compress(enc, static_cast<int32_t>(last), static_cast<int32_t>(bytes), 1);
            last = bytes;
        }
        enc.done();
        if (!write_bytes(enc.bytes().data(), enc.bytes().size(), error))
            return false;
    }
    // Kept so that the stream stands after the table again once the pointer is patched.
    const std::streamoff end_position = out->tellp();
    uint8_t pointer[8];
    put_u64(pointer, static_cast<uint64_t>(table_position));
    out->seekp(pointer_position);
    if (!write_bytes(pointer, 8, error))
        return false;
    out->seekp(end_position);
    if (!*out) {
        error = "writing LAZ point data failed";
        return false;
    }
    return true;
}

PointCompressor::PointCompressor() = default;
PointCompressor::~PointCompressor() = default;

bool PointCompressor::open(std::ostream &out, const LazVlr &vlr, std::string &error) {
    impl_.reset();
    if (vlr.items.empty() || (vlr.compressor != 2 && vlr.compressor != 3)) {
        error = "LAZ writer needs compressor 2 or 3";
        return false;
    }
    if (vlr.chunk_size == 0 || vlr.chunk_size == kVariableChunkSize) {
        error = "LAZ writer writes fixed-size chunks only";
        return false;
    }
    // the reader's checks of item types, sizes, versions and order
    LazVlr checked;
    // Serialising the settings and parsing them back applies those checks without repeating them
    // here; `checked` itself is not used further.
    const std::vector<uint8_t> payload = vlr_payload(vlr);
    if (!parse_vlr(payload.data(), payload.size(), checked, error))
        return false;
    auto impl = std::make_unique<Impl>(vlr);
    impl->out = &out;
    impl->pointer_position = out.tellp();
    if (impl->pointer_position < 0) {
        error = "LAZ output is not seekable";
        return false;
    }
    // Until the table is written the pointer holds its own position (an interrupted file).
    uint8_t pointer[8];
    put_u64(pointer, static_cast<uint64_t>(impl->pointer_position));
    if (!impl->write_bytes(pointer, 8, error))
        return false;
    // Set only after every step has succeeded, so a failed open() leaves the compressor closed.
    impl_ = std::move(impl);
    return true;
}

bool PointCompressor::write(const uint8_t *record, std::string &error) {
    if (!impl_ || impl_->closed) {
        error = "LAZ compressor is not open";
        return false;
    }
    Impl &c = *impl_;
    if (c.short_chunk) {
        error = "LAZ chunk after a short chunk";
        return false;
    }
    if (c.encoder.points == 0)
        c.encoder.begin(record);
    else
        c.encoder.add(record);
    // A full chunk is written at once, so the call that adds its last point is the one that
    // reports a stream error.
    if (c.encoder.points == c.vlr.chunk_size)
        return c.finish_chunk(error);
    return true;
}

bool PointCompressor::write_records(PointRecordSource &source, uint64_t count, std::string &error) {
    if (!impl_ || impl_->closed) {
        error = "LAZ compressor is not open";
        return false;
    }
    Impl &c = *impl_;
    // Points left open by write() belong before these chunks, which are appended directly and
    // would overtake them.
    if (c.encoder.points != 0) {
        error = "LAZ records added in chunks inside a chunk";
        return false;
    }
    if (count == 0)
        return true;
    const uint64_t chunk_size = c.vlr.chunk_size;
    // Rounds up: 120000 points in chunks of 50000 give 2 + 1 = 3 chunks, the last with 20000
    // points. A later call is then refused, so only the final call may pass a count that is not a
    // multiple of chunk_size.
    const int64_t chunk_count = static_cast<int64_t>(count / chunk_size + (count % chunk_size != 0 ? 1 : 0));
    const int team = static_cast<int>(std::min<int64_t>(omp_get_max_threads(), chunk_count));
    // Set in the ordered writes only; once set, later chunks are neither compressed nor written.
    std::atomic<bool> failed{false};
    std::string failure;

#pragma omp parallel num_threads(team)
    {
        // Each thread has its own encoder and buffers, and c.encoder stays untouched. The source
        // is shared, so its fetch() must allow calls from several threads at once.
        std::unique_ptr<ChunkEncoder> encoder;
        std::vector<uint8_t> batch, bytes;
        try {
            encoder = std::make_unique<ChunkEncoder>(c.vlr);
            batch.resize(kBatchRecords * c.record_length);
        } catch (const std::bad_alloc &) {
            // An exception must not leave the parallel region. A thread without an encoder still
            // takes its share of the loop and reports the failure for its chunks.
            encoder.reset();
        }
#pragma omp for ordered schedule(dynamic, 1)
        for (int64_t k = 0; k < chunk_count; ++k) {
            const uint64_t first = static_cast<uint64_t>(k) * chunk_size;
            const uint64_t points = std::min(chunk_size, count - first);
            bool compressed = false;
            bool out_of_memory = !encoder;
            // This early look only saves work; the test in the ordered block decides what is
            // written.
            if (encoder && !failed.load(std::memory_order_relaxed)) {
                try {
                    compressed = compress_chunk(source, first, points, c.record_length, *encoder, batch, bytes);
                } catch (const std::bad_alloc &) {
                    out_of_memory = true;
                }
            }
            const char *chunk_error =
                out_of_memory ? "out of memory for a LAZ chunk" : "LAZ point records could not be fetched";
#pragma omp ordered
            {
                // Runs for one chunk at a time in chunk order, so `failure` and the compressor's
                // state need no lock. The first failing chunk in that order sets the error, and
                // the chunks before it are already in the stream.
                if (!failed.load()) {
                    if (!compressed) {
                        failure = chunk_error;
                        failed.store(true);
                    } else if (!c.append_chunk(bytes, points, failure)) {
                        failed.store(true);
                    }
                }
            }
        }
    }

    if (failed.load()) {
        error = failure;
        return false;
    }
    return true;
}

bool PointCompressor::close(std::string &error) {
    if (!impl_ || impl_->closed) {
        error = "LAZ compressor is not open";
        return false;
    }
    Impl &c = *impl_;
    // Set before anything is written, so a close() that fails cannot be repeated and no more
    // points are accepted.
    c.closed = true;
    if (c.encoder.points > 0 && !c.finish_chunk(error))
        return false;
    return c.write_chunk_table(error);
}

} // namespace laz
} // namespace io
} // namespace tq
