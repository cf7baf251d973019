#include <tavmar/fileio/laz/laz_codec.h>

#include <tavmar/fileio/laz/arithmetic_coder.h>
#include <tavmar/fileio/laz/codec_common.h>
#include <tavmar/fileio/laz/integer_codec.h>
#include <tavmar/fileio/laz/layered_chunk.h>
#include <tavmar/fileio/laz/pointwise_chunk.h>

namespace tq {
namespace io {
namespace laz {

struct PointCompressor::Impl {
    std::ostream *out = nullptr;
    LazVlr vlr;
    uint32_t record_length = 0;
    std::streamoff pointer_position = 0;
    uint32_t chunk_points = 0;
    std::vector<uint32_t> chunk_bytes;
    std::vector<uint8_t> first_record;
    std::vector<uint8_t> chunk;
    ArithmeticEncoder encoder;
    std::unique_ptr<PointwiseChunkCodec> pointwise;
    std::unique_ptr<LayeredChunkCodec> layered;
    bool closed = false;

    bool write_bytes(const uint8_t *data, size_t size, std::string &error) {
        out->write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
        if (!*out) {
            error = "writing LAZ point data failed";
            return false;
        }
        return true;
    }
    bool finish_chunk(std::string &error);
    bool write_chunk_table(std::string &error);
};

bool PointCompressor::Impl::finish_chunk(std::string &error) {
    chunk.clear();
    if (layered) {
        layered->finish_encode(chunk);
    } else {
        encoder.done();
        chunk.insert(chunk.end(), first_record.begin(), first_record.end());
        chunk.insert(chunk.end(), encoder.bytes().begin(), encoder.bytes().end());
    }
    if (chunk.size() > 0xFFFFFFFFu) {
        error = "LAZ chunk exceeds 4 GiB";
        return false;
    }
    chunk_bytes.push_back(static_cast<uint32_t>(chunk.size()));
    chunk_points = 0;
    return write_bytes(chunk.data(), chunk.size(), error);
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
    if (!chunk_bytes.empty()) {
        ArithmeticEncoder enc;
        enc.init();
        IntegerCodec ic(32, 2);
        uint32_t last = 0;
        for (const uint32_t bytes : chunk_bytes) {
            ic.compress(enc, static_cast<int32_t>(last), static_cast<int32_t>(bytes), 1);
            last = bytes;
        }
        enc.done();
        if (!write_bytes(enc.bytes().data(), enc.bytes().size(), error))
            return false;
    }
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
    const std::vector<uint8_t> payload = vlr_payload(vlr);
    if (!parse_vlr(payload.data(), payload.size(), checked, error))
        return false;
    auto impl = std::make_unique<Impl>();
    impl->out = &out;
    impl->vlr = vlr;
    impl->record_length = vlr.record_length();
    impl->first_record.resize(impl->record_length);
    if (vlr.compressor == 3)
        impl->layered = std::make_unique<LayeredChunkCodec>(vlr.items);
    else
        impl->pointwise = std::make_unique<PointwiseChunkCodec>(vlr.items);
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
    impl_ = std::move(impl);
    return true;
}

bool PointCompressor::write(const uint8_t *record, std::string &error) {
    if (!impl_ || impl_->closed) {
        error = "LAZ compressor is not open";
        return false;
    }
    Impl &c = *impl_;
    if (c.chunk_points == 0) {
        std::copy(record, record + c.record_length, c.first_record.begin());
        if (c.layered) {
            c.layered->begin_encode(record);
        } else {
            c.pointwise->init(record);
            c.encoder.init();
        }
    } else if (c.layered) {
        c.layered->encode(record);
    } else {
        c.pointwise->encode(c.encoder, record);
    }
    if (++c.chunk_points == c.vlr.chunk_size)
        return c.finish_chunk(error);
    return true;
}

bool PointCompressor::close(std::string &error) {
    if (!impl_ || impl_->closed) {
        error = "LAZ compressor is not open";
        return false;
    }
    Impl &c = *impl_;
    c.closed = true;
    if (c.chunk_points > 0 && !c.finish_chunk(error))
        return false;
    return c.write_chunk_table(error);
}

} // namespace laz
} // namespace io
} // namespace tq
