/*
 * Splits a chunk of point records into separately coded layers and joins them again. The
 * constructor walks the item list once, giving each item codec its byte offset in the record and
 * its first index in one shared layer array. For each record the point codec runs first, and the
 * context it returns steers the colour, wave packet and extra byte codecs. begin_decode or
 * begin_encode must precede the per-record calls, as they take the first record raw and seed the
 * codecs from it; finish_encode then writes the chunk.
 */
#include <tavmar/fileio/laz/layered_chunk.h>

#include <tavmar/fileio/laz/layered_items.h>

#include <cstring>

namespace tq {
namespace io {
namespace laz {

namespace {

// Versions 2 and 3 of the layered items decode alike.
uint32_t layered_version(uint16_t version) {
    return version >= 4 ? 4 : 3;
}

} // namespace

struct LayeredChunkCodec::Impl {
    uint32_t record_length = 0;
    std::unique_ptr<Point14Codec> point;
    std::unique_ptr<RgbNir14Codec> rgb;
    std::unique_ptr<WavePacket14Codec> wave;
    std::unique_ptr<Byte14Codec> bytes;
    // Byte positions in the record and starting indices in `layers`; the point item needs neither
    // because it sits first, at zero in both.
    uint32_t rgb_offset = 0, wave_offset = 0, bytes_offset = 0;
    uint32_t rgb_layer = 0, wave_layer = 0, bytes_layer = 0;
    std::vector<Layer> layers;
    uint32_t chunk_points = 0;
    std::vector<uint8_t> first_record;

    // Calls f for the optional items that exist. Their order here need not match the record, since
    // each codec touches just its own bytes and layers, but the point codec must already have
    // supplied `context`.
    template <typename F> void for_each_item(uint32_t context, F f) {
        if (rgb)
            f(*rgb, rgb_offset, rgb_layer, context);
        if (wave)
            f(*wave, wave_offset, wave_layer, context);
        if (bytes)
            f(*bytes, bytes_offset, bytes_layer, context);
    }
};

LayeredChunkCodec::LayeredChunkCodec(const std::vector<LazItem> &items) : impl_(std::make_unique<Impl>()) {
    Impl &d = *impl_;
    uint32_t offset = 0;
    uint32_t layer = 0;
    for (const LazItem &item : items) {
        const uint32_t version = layered_version(item.version);
        switch (static_cast<ItemType>(item.type)) {
        case ItemType::Point14:
            d.point = std::make_unique<Point14Codec>(version);
            layer += Point14Codec::kLayers;
            break;
        case ItemType::Rgb14:
        case ItemType::RgbNir14:
            d.rgb = std::make_unique<RgbNir14Codec>(version, item.type == static_cast<uint16_t>(ItemType::RgbNir14));
            d.rgb_offset = offset;
            d.rgb_layer = layer;
            layer += d.rgb->layer_count();
            break;
        case ItemType::WavePacket14:
            d.wave = std::make_unique<WavePacket14Codec>(version);
            d.wave_offset = offset;
            d.wave_layer = layer;
            layer += d.wave->layer_count();
            break;
        default: // Byte14
            d.bytes = std::make_unique<Byte14Codec>(version, item.size);
            d.bytes_offset = offset;
            d.bytes_layer = layer;
            layer += d.bytes->layer_count();
            break;
        }
        // Offsets add up the item sizes, so items of 30, 6 and 4 bytes start at 0, 30 and 36 and
        // give a record length of 40.
        offset += item.size;
    }
    d.record_length = offset;
    d.layers.resize(layer);
    d.first_record.resize(offset);
}

LayeredChunkCodec::~LayeredChunkCodec() = default;

uint32_t LayeredChunkCodec::layer_count() const {
    return static_cast<uint32_t>(impl_->layers.size());
}

size_t LayeredChunkCodec::begin_decode(const uint8_t *chunk, size_t size, uint8_t *record, std::string &error) {
    Impl &d = *impl_;
    // Raw first record, 4-byte point count, then a 4-byte size per layer: a 40-byte record with 10
    // layers needs 40 + 4 + 40 = 84 bytes before any layer data.
    const size_t layer_table = static_cast<size_t>(d.record_length) + 4 + 4 * d.layers.size();
    if (size < layer_table) {
        error = "layer table is truncated";
        return 0;
    }
    std::memcpy(record, chunk, d.record_length);
    // Steps over the point count, which is not read here.
    const uint8_t *sizes = chunk + d.record_length + 4;
    // Summed in 64 bits so that large 32-bit layer sizes cannot wrap round and slip under `size`.
    uint64_t total = layer_table;
    for (size_t i = 0; i < d.layers.size(); ++i)
        total += get_u32(sizes + 4 * i);
    if (total > size) {
        error = "layer sizes exceed the chunk";
        return 0;
    }
    const uint8_t *data = chunk + layer_table;
    for (size_t i = 0; i < d.layers.size(); ++i) {
        const uint32_t layer_size = get_u32(sizes + 4 * i);
        // An absent layer keeps whatever decoder state it had, so `present` must be tested before
        // its decoder is used.
        Layer &layer = d.layers[i];
        // the channel/returns/XY layer drives every point and cannot be absent
        layer.present = layer_size > 0 || i == 0;
        if (layer.present)
            layer.decoder.init(data, data + layer_size);
        data += layer_size;
    }
    // Seeds the point codec from the raw record and yields the context in which the other items
    // start.
    const uint32_t context = d.point->init(record);
    d.for_each_item(context,
                    [record](auto &codec, uint32_t offset, uint32_t, uint32_t k) { codec.init(record + offset, k); });
    return static_cast<size_t>(total);
}

void LayeredChunkCodec::decode(uint8_t *record) {
    Impl &d = *impl_;
    Layer *layers = d.layers.data();
    const uint32_t context = d.point->decode(layers, record);
    d.for_each_item(context, [record, layers](auto &codec, uint32_t offset, uint32_t layer, uint32_t k) {
        codec.decode(layers + layer, record + offset, k);
    });
}

bool LayeredChunkCodec::failed() const {
    // Absent layers are skipped because their decoders were not set up for this chunk.
    for (const Layer &layer : impl_->layers) {
        if (layer.present && layer.decoder.failed())
            return true;
    }
    return false;
}

void LayeredChunkCodec::begin_encode(const uint8_t *record) {
    Impl &d = *impl_;
    // Kept until finish_encode, which writes it uncoded at the head of the chunk.
    std::memcpy(d.first_record.data(), record, d.record_length);
    for (Layer &layer : d.layers) {
        layer.encoder.init();
        layer.changed = false;
    }
    // The raw first record counts as a point, so begin_encode followed by two encode calls gives
    // 3.
    d.chunk_points = 1;
    const uint32_t context = d.point->init(record);
    d.for_each_item(context,
                    [record](auto &codec, uint32_t offset, uint32_t, uint32_t k) { codec.init(record + offset, k); });
}

void LayeredChunkCodec::encode(const uint8_t *record) {
    Impl &d = *impl_;
    Layer *layers = d.layers.data();
    ++d.chunk_points;
    const uint32_t context = d.point->encode(layers, record);
    d.for_each_item(context, [record, layers](auto &codec, uint32_t offset, uint32_t layer, uint32_t k) {
        codec.encode(layers + layer, record + offset, k);
    });
}

void LayeredChunkCodec::finish_encode(std::vector<uint8_t> &out) {
    Impl &d = *impl_;
    out.insert(out.end(), d.first_record.begin(), d.first_record.end());
    uint8_t word[4];
    put_u32(word, d.chunk_points);
    out.insert(out.end(), word, word + 4);
    // the channel/returns/XY and Z layers are always written
    d.layers[0].changed = true;
    d.layers[1].changed = true;
    // The size table comes before all layer data, so every encoder is finished and measured here
    // before the second loop appends bytes. A layer that never changed gets size 0 and no data,
    // which begin_decode reads as absent.
    for (Layer &layer : d.layers) {
        layer.encoder.done();
        put_u32(word, layer.changed ? static_cast<uint32_t>(layer.encoder.bytes().size()) : 0u);
        out.insert(out.end(), word, word + 4);
    }
    for (const Layer &layer : d.layers) {
        if (layer.changed)
            out.insert(out.end(), layer.encoder.bytes().begin(), layer.encoder.bytes().end());
    }
}

} // namespace laz
} // namespace io
} // namespace tq
