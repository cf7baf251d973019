#ifndef TAVMAR_FILEIO_LAZ_POINTWISE_ITEMS_H
#define TAVMAR_FILEIO_LAZ_POINTWISE_ITEMS_H

// Point-wise item codecs (versions 1 and 2) for point formats 0-5. Each codec is constructed once
// (allocating its models), re-initialised from the raw first record of every chunk, and then
// decodes or encodes one item per point into or from its bytes of the record.

#include <tavmar/fileio/laz/arithmetic_coder.h>
#include <tavmar/fileio/laz/codec_common.h>
#include <tavmar/fileio/laz/integer_codec.h>

#include <cstdint>
#include <vector>

namespace tq {
namespace io {
namespace laz {

class Point10V2 {
public:
    Point10V2();
    void init(const uint8_t *item);
    void decode(ArithmeticDecoder &dec, uint8_t *item);
    // Two items of two independent streams, their coding steps interleaved.
    static void decode_pair(Point10V2 &a, ArithmeticDecoder &dec_a, uint8_t *item_a, Point10V2 &b,
                            ArithmeticDecoder &dec_b, uint8_t *item_b);
    void encode(ArithmeticEncoder &enc, const uint8_t *item);

private:
    struct Steps;
    void write(uint8_t *item) const;

    int32_t x_ = 0, y_ = 0, z_ = 0;
    uint16_t intensity_ = 0;
    uint8_t return_byte_ = 0, classification_ = 0, scan_angle_ = 0, user_data_ = 0;
    uint16_t point_source_ = 0;
    uint16_t last_intensity_[16] = {};
    Median5 median_x_[16], median_y_[16];
    int32_t last_z_[8] = {};

    SymbolModel changed_;
    std::vector<SymbolModel> return_byte_models_, classification_models_, user_data_models_;
    SymbolModel scan_angle_models_[2];
    IntegerCodec ic_intensity_, ic_point_source_, ic_dx_, ic_dy_, ic_z_;
};

class Point10V1 {
public:
    Point10V1();
    void init(const uint8_t *item);
    void decode(ArithmeticDecoder &dec, uint8_t *item);
    void encode(ArithmeticEncoder &enc, const uint8_t *item);

private:
    uint8_t last_[20] = {};
    int32_t last_dx_[3] = {}, last_dy_[3] = {};
    uint32_t slot_ = 0;

    SymbolModel changed_;
    std::vector<SymbolModel> return_byte_models_, classification_models_, user_data_models_;
    IntegerCodec ic_dx_, ic_dy_, ic_z_, ic_intensity_, ic_scan_angle_, ic_point_source_;
};

class GpsTime11V2 {
public:
    GpsTime11V2();
    void init(const uint8_t *item);
    void decode(ArithmeticDecoder &dec, uint8_t *item);
    // Two items of two independent streams, their coding steps interleaved.
    static void decode_pair(GpsTime11V2 &a, ArithmeticDecoder &dec_a, uint8_t *item_a, GpsTime11V2 &b,
                            ArithmeticDecoder &dec_b, uint8_t *item_b);
    void encode(ArithmeticEncoder &enc, const uint8_t *item);

private:
    // The decode in steps: the symbol of the current sequence; whether it is followed by one
    // coded difference (its prediction and context); that difference applied; and the whole
    // rest of the point from a symbol, false when the symbol switched sequence and another follows.
    uint32_t decode_symbol(ArithmeticDecoder &dec);
    bool integer_step(uint32_t s, int32_t &prediction, uint32_t &context) const;
    void apply_difference(uint32_t s, int32_t d);
    bool finish(ArithmeticDecoder &dec, uint32_t s);
    void finish_point(ArithmeticDecoder &dec, uint32_t s, uint8_t *item);
    void code_full(ArithmeticEncoder &enc, int64_t t);

    int64_t last_time_[4] = {};
    int32_t last_diff_[4] = {};
    int32_t jump_count_[4] = {};
    uint32_t current_ = 0, next_ = 0;
    SymbolModel multiplier_, no_delta_;
    IntegerCodec ic_;
};

class GpsTime11V1 {
public:
    GpsTime11V1();
    void init(const uint8_t *item);
    void decode(ArithmeticDecoder &dec, uint8_t *item);
    void encode(ArithmeticEncoder &enc, const uint8_t *item);

private:
    int64_t last_time_ = 0;
    int32_t last_diff_ = 0;
    int32_t jump_count_ = 0;
    SymbolModel multiplier_, no_delta_;
    IntegerCodec ic_;
};

// Colour prediction shared by RGB12 version 2 and the layered RGB items.
struct RgbModels {
    RgbModels();
    void reset();
    void decode(ArithmeticDecoder &dec, const uint16_t *last, uint16_t *rgb);
    // Returns the change-mask symbol that was coded.
    uint32_t encode(ArithmeticEncoder &enc, const uint16_t *last, const uint16_t *rgb);

    SymbolModel mask;
    SymbolModel diff[6];
};

class Rgb12V2 {
public:
    void init(const uint8_t *item);
    void decode(ArithmeticDecoder &dec, uint8_t *item);
    static void decode_pair(Rgb12V2 &a, ArithmeticDecoder &dec_a, uint8_t *item_a, Rgb12V2 &b,
                            ArithmeticDecoder &dec_b, uint8_t *item_b);
    void encode(ArithmeticEncoder &enc, const uint8_t *item);

private:
    uint16_t last_[3] = {};
    RgbModels models_;
};

class Rgb12V1 {
public:
    Rgb12V1();
    void init(const uint8_t *item);
    void decode(ArithmeticDecoder &dec, uint8_t *item);
    void encode(ArithmeticEncoder &enc, const uint8_t *item);

private:
    uint8_t last_[6] = {};
    SymbolModel mask_;
    IntegerCodec ic_;
};

class ByteV2 {
public:
    explicit ByteV2(uint32_t size);
    void init(const uint8_t *item);
    void decode(ArithmeticDecoder &dec, uint8_t *item);
    void encode(ArithmeticEncoder &enc, const uint8_t *item);

private:
    std::vector<uint8_t> last_;
    std::vector<SymbolModel> models_;
};

class ByteV1 {
public:
    explicit ByteV1(uint32_t size);
    void init(const uint8_t *item);
    void decode(ArithmeticDecoder &dec, uint8_t *item);
    void encode(ArithmeticEncoder &enc, const uint8_t *item);

private:
    std::vector<uint8_t> last_;
    IntegerCodec ic_;
};

// Wave packet descriptor (29 bytes); also the per-context scheme of the layered wave packet item.
class WavePacket13 {
public:
    WavePacket13();
    void init(const uint8_t *item);
    void decode(ArithmeticDecoder &dec, uint8_t *item);
    void encode(ArithmeticEncoder &enc, const uint8_t *item);
    // Fresh models; the last record is supplied by the caller (layered contexts).
    void reset_models();
    void decode_from(ArithmeticDecoder &dec, const uint8_t *last, uint8_t *item);
    void encode_from(ArithmeticEncoder &enc, const uint8_t *last, const uint8_t *item);

private:
    uint8_t last_[29] = {};
    int32_t last_offset_diff_ = 0;
    uint32_t last_offset_symbol_ = 0;
    SymbolModel index_;
    SymbolModel offset_[4];
    IntegerCodec ic_offset_, ic_size_, ic_return_point_, ic_xyz_;
};

} // namespace laz
} // namespace io
} // namespace tq

#endif
