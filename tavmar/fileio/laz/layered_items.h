#ifndef TAVMAR_FILEIO_LAZ_LAYERED_ITEMS_H
#define TAVMAR_FILEIO_LAZ_LAYERED_ITEMS_H

// Layered item codecs (versions 3 and 4) for point formats 6-10. Each item keeps four contexts,
// one per scanner channel; POINT14 decides the channel and hands a context number to the others.

#include <tavmar/fileio/laz/arithmetic_coder.h>
#include <tavmar/fileio/laz/codec_common.h>
#include <tavmar/fileio/laz/integer_codec.h>
#include <tavmar/fileio/laz/pointwise_items.h>

#include <cstdint>
#include <vector>

namespace tq {
namespace io {
namespace laz {

// One arithmetic-coded layer of a chunk, for decoding or encoding.
struct Layer {
    ArithmeticDecoder decoder;
    ArithmeticEncoder encoder;
    bool present = false; // decoding: size > 0
    bool changed = false; // encoding: the layer must be written
};

struct Point14Fields {
    int32_t x = 0, y = 0, z = 0;
    uint16_t intensity = 0;
    uint32_t r = 0, n = 0;
    uint8_t flags = 0; // classification flags, channel, scan direction, edge
    uint8_t classification = 0, user_data = 0;
    int16_t scan_angle = 0;
    uint16_t point_source = 0;
    int64_t gps = 0; // bit pattern of the double
    bool gps_changed = false;

    void read(const uint8_t *item);
    void write(uint8_t *item) const;
};

class Point14Codec {
public:
    static constexpr uint32_t kLayers = 9;
    explicit Point14Codec(uint32_t version);

    // Returns the context number handed to the other items for the first point.
    uint32_t init(const uint8_t *item);
    uint32_t decode(Layer *layers, uint8_t *item);
    uint32_t encode(Layer *layers, const uint8_t *item);

private:
    struct Context {
        Context();
        void init_from(const Point14Fields &q);

        bool used = false;
        Point14Fields last;
        SymbolModel changed[8], channel, returns[16], return_number[16], return_number_same;
        IntegerCodec dx, dy, z;
        std::vector<SymbolModel> classification, flags, user_data;
        IntegerCodec intensity, scan_angle, point_source;
        SymbolModel gps_multiplier, gps_no_delta;
        IntegerCodec gps;
        Median5 median_x[12], median_y[12];
        int32_t last_z[8];
        uint16_t last_intensity[8];
        int64_t last_time[4];
        int32_t last_diff[4];
        int32_t jump_count[4];
        uint32_t sequence = 0, next = 0;
    };

    void decode_gps(ArithmeticDecoder &dec, Context &c);
    void encode_gps(ArithmeticEncoder &enc, Context &c, int64_t t);

    uint32_t version_;
    uint32_t current_ = 0;
    Context contexts_[4];
};

// RGB14 and RGBNIR14: colour (and near infrared) with per-context models.
class RgbNir14Codec {
public:
    RgbNir14Codec(uint32_t version, bool nir);
    uint32_t layer_count() const { return nir_ ? 2 : 1; }
    void init(const uint8_t *item, uint32_t context);
    void decode(Layer *layers, uint8_t *item, uint32_t context);
    void encode(Layer *layers, const uint8_t *item, uint32_t context);

private:
    struct Context {
        Context();
        bool used = false;
        uint16_t last[4] = {};
        RgbModels rgb;
        SymbolModel nir_mask, nir_low, nir_high;
    };
    uint32_t select(uint32_t context);

    uint32_t version_;
    bool nir_;
    uint32_t active_ = 0;
    Context contexts_[4];
};

class Byte14Codec {
public:
    Byte14Codec(uint32_t version, uint32_t size);
    uint32_t layer_count() const { return size_; }
    void init(const uint8_t *item, uint32_t context);
    void decode(Layer *layers, uint8_t *item, uint32_t context);
    void encode(Layer *layers, const uint8_t *item, uint32_t context);

private:
    struct Context {
        bool used = false;
        std::vector<uint8_t> last;
        std::vector<SymbolModel> models;
    };
    uint32_t select(uint32_t context);

    uint32_t version_;
    uint32_t size_;
    uint32_t active_ = 0;
    Context contexts_[4];
};

class WavePacket14Codec {
public:
    explicit WavePacket14Codec(uint32_t version);
    uint32_t layer_count() const { return 1; }
    void init(const uint8_t *item, uint32_t context);
    void decode(Layer *layers, uint8_t *item, uint32_t context);
    void encode(Layer *layers, const uint8_t *item, uint32_t context);

private:
    struct Context {
        bool used = false;
        uint8_t last[29] = {};
        WavePacket13 codec;
    };
    uint32_t select(uint32_t context);

    uint32_t version_;
    uint32_t active_ = 0;
    Context contexts_[4];
};

} // namespace laz
} // namespace io
} // namespace tq

#endif
