/*
 * Codes the colour, extra byte and wave packet fields of a record as differences from an earlier
 * value. Each codec holds several contexts, each with its own models and last value; init fills
 * one from the raw first record, and select moves to the context given for the current point.
 * Encoding and decoding go through the same select and update the same last values, which keeps
 * both sides in step. Encoders flag a layer as changed once a value differs, and decoders repeat
 * the last value when a layer is absent.
 */
#include <tavmar/fileio/laz/layered_items.h>

#include <cstring>

namespace tq {
namespace io {
namespace laz {

namespace {

// Applies the hand-over of context number k: returns the context whose last value is used and
// updated; `active` becomes the context whose models code the value.
template <typename Context, typename InitFrom>
uint32_t hand_over(Context *contexts, uint32_t &active, uint32_t k, uint32_t version, InitFrom init_from) {
    // The models and the last value may come from different contexts. With version 3, context 0
    // active and context 1 already used, a switch to 1 returns 0: the models of 1 code the value
    // against the last value of 0, which is then updated. The next point in 1 returns 1, as
    // `active` has moved. Version 4 returns 1 at once.
    uint32_t source = active;
    if (k != active) {
        active = k;
        // First use in this chunk: the new context starts from the previous one's last value, so
        // `source` may move to k only after the copy.
        if (!contexts[k].used) {
            init_from(contexts[k], contexts[source]);
            contexts[k].used = true;
            source = k;
        } else if (version >= 4) {
            source = k;
        }
    }
    return source;
}

} // namespace

// ---- RGB14 / RGBNIR14

RgbNir14Codec::Context::Context() : nir_mask(4), nir_low(256), nir_high(256) {}

RgbNir14Codec::RgbNir14Codec(uint32_t version, bool nir) : version_(version), nir_(nir) {}

void RgbNir14Codec::init(const uint8_t *item, uint32_t context) {
    // Forgets the contexts of the previous chunk; their models and last values stay stale until
    // hand_over sets them up again on first use.
    for (Context &c : contexts_)
        c.used = false;
    active_ = context;
    Context &c = contexts_[context];
    c.rgb.reset();
    c.nir_mask.mark_stale();
    c.nir_low.mark_stale();
    c.nir_high.mark_stale();
    // Without NIR the item is just three 16-bit values, and reading a fourth would run past it.
    for (uint32_t i = 0; i < (nir_ ? 4u : 3u); ++i)
        c.last[i] = get_u16(item + 2 * i);
    c.used = true;
}

uint32_t RgbNir14Codec::select(uint32_t context) {
    return hand_over(contexts_, active_, context, version_, [](Context &to, const Context &from) {
        to.rgb.reset();
        to.nir_mask.mark_stale();
        to.nir_low.mark_stale();
        to.nir_high.mark_stale();
        std::memcpy(to.last, from.last, sizeof(to.last));
    });
}

TAV_LAZ_CLONES void RgbNir14Codec::decode(Layer *layers, uint8_t *item, uint32_t context) {
    const uint32_t source = select(context);
    // Must follow select, which moves active_.
    Context &c = contexts_[active_];
    uint16_t *last = contexts_[source].last;
    // Starting from the last values means that an absent layer simply repeats them.
    uint16_t value[4] = {last[0], last[1], last[2], last[3]};
    if (layers[0].present)
        c.rgb.decode(layers[0].decoder, last, value);
    if (nir_ && layers[1].present) {
        ArithmeticDecoder &dec = layers[1].decoder;
        // Bit 0 of the mask says that the low byte differs, bit 1 the high byte; a byte whose bit
        // is clear has no symbol in the stream.
        const uint32_t s = dec.decode_symbol(c.nir_mask);
        uint32_t low = last[3] & 0xFFu, high = last[3] >> 8;
        if (s & 1)
            low = (dec.decode_symbol(c.nir_low) + low) & 0xFFu;
        if (s & 2)
            high = (dec.decode_symbol(c.nir_high) + high) & 0xFFu;
        value[3] = static_cast<uint16_t>(low | (high << 8));
    }
    const uint32_t count = nir_ ? 4 : 3;
    for (uint32_t i = 0; i < count; ++i) {
        last[i] = value[i];
        put_u16(item + 2 * i, value[i]);
    }
}

void RgbNir14Codec::encode(Layer *layers, const uint8_t *item, uint32_t context) {
    const uint32_t source = select(context);
    Context &c = contexts_[active_];
    uint16_t *last = contexts_[source].last;
    const uint16_t value[4] = {get_u16(item), get_u16(item + 2), get_u16(item + 4),
                               nir_ ? get_u16(item + 6) : uint16_t(0)};
    // Symbols are coded even when nothing changed; if that holds for the whole chunk the layer can
    // be dropped, since repeating the last values gives the same result.
    if (c.rgb.encode(layers[0].encoder, last, value) != 0)
        layers[0].changed = true;
    if (nir_) {
        ArithmeticEncoder &enc = layers[1].encoder;
        const uint32_t low = value[3] & 0xFFu, high = value[3] >> 8;
        const uint32_t last_low = last[3] & 0xFFu, last_high = last[3] >> 8;
        // From 0x12FF to 0x1302 both bytes differ, so s is 3; the low byte is coded as (0x02 -
        // 0xFF) & 0xFF = 3 and the high byte as 1. Decoding adds 3 to 0xFF and masks to get 0x02
        // back.
        const uint32_t s = (low != last_low ? 1u : 0u) | (high != last_high ? 2u : 0u);
        enc.encode_symbol(c.nir_mask, s);
        if (s & 1)
            enc.encode_symbol(c.nir_low, (low - last_low) & 0xFFu);
        if (s & 2)
            enc.encode_symbol(c.nir_high, (high - last_high) & 0xFFu);
        if (s != 0)
            layers[1].changed = true;
    }
    for (uint32_t i = 0; i < (nir_ ? 4u : 3u); ++i)
        last[i] = value[i];
}

// ---- BYTE14

Byte14Codec::Byte14Codec(uint32_t version, uint32_t size) : version_(version), size_(size) {
    // Every context gets its full size here, which the memcpy in init relies on.
    for (Context &c : contexts_) {
        c.last.assign(size, 0);
        c.models = make_symbol_models(size, 256);
    }
}

void Byte14Codec::init(const uint8_t *item, uint32_t context) {
    for (Context &c : contexts_)
        c.used = false;
    active_ = context;
    Context &c = contexts_[context];
    mark_stale(c.models);
    std::memcpy(c.last.data(), item, size_);
    c.used = true;
}

uint32_t Byte14Codec::select(uint32_t context) {
    return hand_over(contexts_, active_, context, version_, [](Context &to, const Context &from) {
        mark_stale(to.models);
        to.last = from.last;
    });
}

// Byte i of the item has layer i and model i to itself, so one layer can be absent or ended while
// the others go on; its byte then repeats the last value.
void Byte14Codec::decode(Layer *layers, uint8_t *item, uint32_t context) {
    const uint32_t source = select(context);
    Context &c = contexts_[active_];
    uint8_t *last = contexts_[source].last.data();
    for (uint32_t i = 0; i < size_; ++i) {
        // an ended layer stops decoding before it touches (and allocates) its model
        if (layers[i].present && !layers[i].decoder.failed())
            last[i] = static_cast<uint8_t>(last[i] + layers[i].decoder.decode_symbol(c.models[i]));
        item[i] = last[i];
    }
}

void Byte14Codec::encode(Layer *layers, const uint8_t *item, uint32_t context) {
    const uint32_t source = select(context);
    Context &c = contexts_[active_];
    uint8_t *last = contexts_[source].last.data();
    for (uint32_t i = 0; i < size_; ++i) {
        // The difference wraps modulo 256: from 250 to 4 it is 10, and the decoder's 250 + 10 =
        // 260 is cut back to 4.
        const uint32_t diff = static_cast<uint8_t>(item[i] - last[i]);
        layers[i].encoder.encode_symbol(c.models[i], diff);
        if (diff != 0)
            layers[i].changed = true;
        last[i] = item[i];
    }
}

// ---- WAVEPACKET14

WavePacket14Codec::WavePacket14Codec(uint32_t version) : version_(version) {}

void WavePacket14Codec::init(const uint8_t *item, uint32_t context) {
    for (Context &c : contexts_)
        c.used = false;
    active_ = context;
    Context &c = contexts_[context];
    c.codec.reset_models();
    std::memcpy(c.last, item, 29);
    c.used = true;
}

uint32_t WavePacket14Codec::select(uint32_t context) {
    return hand_over(contexts_, active_, context, version_, [](Context &to, const Context &from) {
        to.codec.reset_models();
        std::memcpy(to.last, from.last, 29);
    });
}

void WavePacket14Codec::decode(Layer *layers, uint8_t *item, uint32_t context) {
    const uint32_t source = select(context);
    uint8_t *last = contexts_[source].last;
    // Decodes in place: `last` is both the reference and the output, so without the layer it stays
    // as it was and is copied out again.
    if (layers[0].present)
        contexts_[active_].codec.decode_from(layers[0].decoder, last, last);
    std::memcpy(item, last, 29);
}

void WavePacket14Codec::encode(Layer *layers, const uint8_t *item, uint32_t context) {
    const uint32_t source = select(context);
    uint8_t *last = contexts_[source].last;
    contexts_[active_].codec.encode_from(layers[0].encoder, last, item);
    // The comparison has to come before `last` is overwritten, or no change would ever be seen and
    // the layer would be dropped.
    if (std::memcmp(last, item, 29) != 0)
        layers[0].changed = true;
    std::memcpy(last, item, 29);
}

} // namespace laz
} // namespace io
} // namespace tq
