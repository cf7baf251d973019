#include <tavmar/fileio/laz/laz_codec.h>

#include <tavmar/fileio/laz/arithmetic_coder.h>
#include <tavmar/fileio/laz/codec_common.h>
#include <tavmar/fileio/laz/integer_codec.h>
#include <tavmar/fileio/laz/layered_chunk.h>
#include <tavmar/fileio/laz/pointwise_chunk.h>

#include <cstring>
#include <new>

namespace tq {
namespace io {
namespace laz {

namespace {

struct ChunkEntry {
    uint64_t start;
    uint64_t bytes;
    uint64_t count;
};

bool read_at(std::istream &in, uint64_t offset, uint8_t *data, size_t size) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in)
        return false;
    in.read(reinterpret_cast<char *>(data), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in.gcount()) == size;
}

bool variable_chunks(const LazVlr &vlr) {
    return vlr.chunk_size == kVariableChunkSize || vlr.chunk_size == 0;
}

} // namespace

struct PointDecompressor::Impl {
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

    size_t chunk_index = 0;
    uint64_t chunk_left = 0;
    std::vector<uint8_t> buffer;

    ArithmeticDecoder decoder;
    std::unique_ptr<PointwiseChunkCodec> pointwise;
    std::unique_ptr<LayeredChunkCodec> layered;
    std::string failure;

    bool fail(std::string &error, const std::string &message) {
        failure = message;
        error = message;
        return false;
    }

    bool read_chunk_table(uint64_t table_offset, std::string &error);
    bool load_area(std::string &error);
    bool start_chunk(uint8_t *record, std::string &error);
};

bool PointDecompressor::Impl::read_chunk_table(uint64_t table_offset, std::string &error) {
    if (table_offset < data_start || table_offset > file_size || file_size - table_offset < 8)
        return fail(error, "LAZ chunk table offset " + std::to_string(table_offset) + " lies outside the point data");
    uint8_t head[8];
    if (!read_at(*in, table_offset, head, 8))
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

    // Each coded value takes a few bytes at most; never read more than the table can need.
    const uint64_t available = file_size - table_offset - 8;
    const uint64_t wanted = 16 + chunk_count * 32;
    std::vector<uint8_t> coded(static_cast<size_t>(available < wanted ? available : wanted));
    if (!read_at(*in, table_offset + 8, coded.data(), coded.size()))
        return fail(error, "cannot read the LAZ chunk table");
    chunks.resize(static_cast<size_t>(chunk_count));
    ArithmeticDecoder dec;
    dec.init(coded.data(), coded.data() + coded.size());
    IntegerCodec ic(32, 2);
    uint32_t last_count = 0, last_bytes = 0;
    uint64_t start = data_start, total = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        uint64_t count;
        if (variable) {
            last_count = static_cast<uint32_t>(ic.decompress(dec, static_cast<int32_t>(last_count), 0));
            count = last_count;
        } else {
            count = i + 1 < chunks.size() ? vlr.chunk_size : point_count - (chunk_count - 1) * vlr.chunk_size;
        }
        last_bytes = static_cast<uint32_t>(ic.decompress(dec, static_cast<int32_t>(last_bytes), 1));
        if (dec.failed())
            return fail(error, "LAZ chunk table is truncated");
        if (count == 0 || last_bytes < min_chunk_bytes || last_bytes > table_offset - start)
            return fail(error, "LAZ chunk " + std::to_string(i) + " of " + std::to_string(last_bytes) + " bytes and " +
                                   std::to_string(count) + " points does not fit the point data");
        chunks[i] = {start, last_bytes, count};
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
        buffer.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc &) {
        return fail(error, "out of memory for the LAZ point data");
    }
    if (!read_at(*in, data_start, buffer.data(), buffer.size()))
        return fail(error, "cannot read the LAZ point data");
    sequential_offset = 0;
    return true;
}

bool PointDecompressor::Impl::start_chunk(uint8_t *record, std::string &error) {
    const uint8_t *begin;
    size_t size;
    uint64_t count;
    if (sequential) {
        begin = buffer.data() + sequential_offset;
        size = buffer.size() - sequential_offset;
        const uint64_t left = point_count - points_read;
        count = left < sequential_chunk_size ? left : sequential_chunk_size;
    } else {
        if (chunk_index >= chunks.size())
            return fail(error, "LAZ point data holds fewer points than the header says");
        const ChunkEntry &chunk = chunks[chunk_index];
        try {
            buffer.resize(static_cast<size_t>(chunk.bytes));
        } catch (const std::bad_alloc &) {
            return fail(error, "out of memory for a LAZ chunk");
        }
        if (!read_at(*in, chunk.start, buffer.data(), buffer.size()))
            return fail(error, "LAZ chunk " + std::to_string(chunk_index) + " is truncated");
        begin = buffer.data();
        size = buffer.size();
        count = chunk.count;
    }
    if (size < record_length)
        return fail(error, "LAZ chunk " + std::to_string(chunk_index) + " is truncated");
    if (layered) {
        const size_t used = layered->begin_decode(begin, size, record, error);
        if (used == 0)
            return fail(error, "LAZ chunk " + std::to_string(chunk_index) + ": " + error);
        sequential_offset += used;
    } else {
        std::memcpy(record, begin, record_length);
        pointwise->init(record);
        decoder.init(begin + record_length, begin + size);
        if (decoder.failed())
            return fail(error, "LAZ chunk " + std::to_string(chunk_index) + " is truncated");
        if (sequential && count == 1)
            sequential_offset = static_cast<size_t>(decoder.position() - buffer.data());
    }
    ++chunk_index;
    chunk_left = count - 1;
    return true;
}

PointDecompressor::PointDecompressor() = default;
PointDecompressor::~PointDecompressor() = default;

uint32_t PointDecompressor::record_length() const {
    return impl_ ? impl_->record_length : 0;
}

bool PointDecompressor::open(std::istream &in, uint64_t point_data_offset, uint64_t file_size, const LazVlr &vlr,
                             uint64_t point_count, std::string &error) {
    impl_.reset();
    auto impl = std::make_unique<Impl>();
    impl->in = &in;
    impl->vlr = vlr;
    impl->record_length = vlr.record_length();
    impl->point_count = point_count;
    impl->file_size = file_size;
    // the same checks as for a VLR read from a file, whatever built this one
    LazVlr checked;
    const std::vector<uint8_t> payload = vlr_payload(vlr);
    if (!parse_vlr(payload.data(), payload.size(), checked, error))
        return false;
    const bool is_layered = vlr.compressor == 3;
    if (is_layered) {
        impl->layered = std::make_unique<LayeredChunkCodec>(vlr.items);
        impl->min_chunk_bytes = impl->record_length + 4 + 4 * impl->layered->layer_count();
    } else {
        impl->pointwise = std::make_unique<PointwiseChunkCodec>(vlr.items);
        impl->min_chunk_bytes = impl->record_length + 4;
    }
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
            if (file_size - point_data_offset < 8 || !read_at(in, point_data_offset, pointer_bytes, 8)) {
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
                table_read = file_size >= 8 && read_at(in, file_size - 8, tail, 8) &&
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
    if (d.chunk_left == 0) {
        if (!d.start_chunk(record, error))
            return false;
    } else {
        --d.chunk_left;
        bool failed;
        if (d.layered) {
            d.layered->decode(record);
            failed = d.layered->failed();
        } else {
            d.pointwise->decode(d.decoder, record);
            failed = d.decoder.failed();
        }
        if (failed)
            return d.fail(error, "LAZ chunk " + std::to_string(d.chunk_index - 1) + " ends early");
        if (d.chunk_left == 0 && d.sequential && !d.layered)
            d.sequential_offset = static_cast<size_t>(d.decoder.position() - d.buffer.data());
    }
    ++d.points_read;
    return true;
}

} // namespace laz
} // namespace io
} // namespace tq
