#ifndef TAVMAR_FILEIO_LAZ_POINTWISE_CHUNK_H
#define TAVMAR_FILEIO_LAZ_POINTWISE_CHUNK_H

// The item list of a point-wise chunk (compressors 1 and 2): every item codes its part of each
// record, in item order, into one arithmetic-coded stream.

#include <tavmar/fileio/laz/laz_codec.h>
#include <tavmar/fileio/laz/pointwise_items.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tq {
namespace io {
namespace laz {

class PointwiseChunkCodec {
public:
    // The items must have passed parse_vlr (point-wise types, versions 1 or 2).
    explicit PointwiseChunkCodec(const std::vector<LazItem> &items);

    // Resets every item from the raw first record of a chunk.
    void init(const uint8_t *record);
    void decode(ArithmeticDecoder &dec, uint8_t *record);
    // The next record of two chunks of the same item list, their coding steps interleaved.
    static void decode_pair(PointwiseChunkCodec &a, ArithmeticDecoder &dec_a, uint8_t *record_a,
                            PointwiseChunkCodec &b, ArithmeticDecoder &dec_b, uint8_t *record_b);
    void encode(ArithmeticEncoder &enc, const uint8_t *record);

private:
    enum class Kind { Point10V1, Point10V2, GpsTime11V1, GpsTime11V2, Rgb12V1, Rgb12V2, ByteV1, ByteV2, WavePacket };
    struct Entry {
        Kind kind;
        uint32_t offset;
        size_t index; // into the vector of that kind
    };

    // Item lists of the common point formats 0-3 are coded without a per-item dispatch.
    enum class Layout { Generic, Point10, Point10Gps, Point10Rgb, Point10GpsRgb };

    Layout layout_ = Layout::Generic;
    std::vector<Entry> entries_;
    std::vector<Point10V1> point10_v1_;
    std::vector<Point10V2> point10_v2_;
    std::vector<GpsTime11V1> gps_v1_;
    std::vector<GpsTime11V2> gps_v2_;
    std::vector<Rgb12V1> rgb_v1_;
    std::vector<Rgb12V2> rgb_v2_;
    std::vector<ByteV1> byte_v1_;
    std::vector<ByteV2> byte_v2_;
    std::vector<WavePacket13> wave_;
};

} // namespace laz
} // namespace io
} // namespace tq

#endif
