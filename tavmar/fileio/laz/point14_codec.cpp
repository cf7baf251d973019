/*
 * Compresses and restores the 30-byte point core of formats 6 to 10, one record at a time,
 * spreading its fields over nine arithmetic-coded layers. After init has stored the first point,
 * decode and encode take the same steps in the same order: a change mask, a possible channel
 * switch, return numbers, x, y, z, then the other attributes. Each scanner channel has a context
 * with its last point and adaptive models, and current_ tells which one is in use. Both sides must
 * update models and histories identically, or later points decode wrongly.
 */
#include <tavmar/fileio/laz/layered_items.h>

#include <cstring>

namespace tq {
namespace io {
namespace laz {

namespace {

// Return-map class of (number of returns, return number) for 4-bit returns.
const uint8_t kReturnMap6[16][16] = {
    {0, 1, 2, 3, 4, 5, 3, 4, 4, 5, 5, 5, 5, 5, 5, 5}, {1, 0, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {2, 1, 2, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3}, {3, 3, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 3, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, {5, 3, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {3, 3, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4}, {4, 3, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 3, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4}, {5, 3, 4, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4},
    {5, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4}, {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 4, 4}, {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 4},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5}, {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5}};

// Positions in the layer array given to decode and encode. The change mask, channel and return
// numbers travel in kXy together with x and y.
enum LayerIndex { kXy = 0, kZ, kClass, kFlags, kIntensity, kScanAngle, kUserData, kPointSource, kGps };

// Subtracts as unsigned, because two arbitrary bit patterns can be further apart than int64_t
// holds and signed overflow is undefined.
int64_t time_diff(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

double as_double(int64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Packs the flag bits into 0 to 63, leaving out bits 4 and 5, the channel, which is coded in the
// kXy layer. Example: 0xD5 gives 32 + 16 + 5 = 53.
uint32_t flag_value(uint8_t flags) {
    return ((flags >> 7) & 1u) * 32 + ((flags >> 6) & 1u) * 16 + (flags & 15u);
}

} // namespace

// ---- POINT14

void Point14Fields::read(const uint8_t *item) {
    x = get_i32(item);
    y = get_i32(item + 4);
    z = get_i32(item + 8);
    intensity = get_u16(item + 12);
    r = item[14] & 15u;
    n = item[14] >> 4;
    flags = item[15];
    classification = item[16];
    user_data = item[17];
    scan_angle = static_cast<int16_t>(get_u16(item + 18));
    point_source = get_u16(item + 20);
    gps = static_cast<int64_t>(get_u64(item + 22));
}

void Point14Fields::write(uint8_t *item) const {
    put_u32(item, static_cast<uint32_t>(x));
    put_u32(item + 4, static_cast<uint32_t>(y));
    put_u32(item + 8, static_cast<uint32_t>(z));
    put_u16(item + 12, intensity);
    // Needs r and n within 0 to 15; the 16-symbol models and the masks in decode keep them there.
    item[14] = static_cast<uint8_t>(r | (n << 4));
    item[15] = flags;
    item[16] = classification;
    item[17] = user_data;
    put_u16(item + 18, static_cast<uint16_t>(scan_angle));
    put_u16(item + 20, point_source);
    put_u64(item + 22, static_cast<uint64_t>(gps));
}

// The sizes follow from the indices used in decode and encode, so widening one there means
// widening it here. dy takes an even value up to 20 plus 0 or 1, hence 22 contexts; z goes up to
// 18 + 1, hence 20. Seven mask bits give 128 symbols.
Point14Codec::Context::Context()
    : dx(32, 2), dy(32, 22), z(32, 20), classification(make_symbol_models(64, 256)), flags(make_symbol_models(64, 64)),
      user_data(make_symbol_models(64, 256)), intensity(16, 4), scan_angle(16, 2), point_source(16, 1), gps(32, 9) {
    for (SymbolModel &model : changed)
        model.init(128);
    channel.init(3);
    for (SymbolModel &model : returns)
        model.init(16);
    for (SymbolModel &model : return_number)
        model.init(16);
    // The offsets 0, +1 and -1 have their own codes in the change mask, so 2 to 14 remain: 13
    // symbols.
    return_number_same.init(13);
    // Symbols 0 to 510 pick a multiple of the last difference, 511 starts a new time sequence and
    // 512 to 514 switch to another. In the smaller model below, 0 is a plain difference, 1 a new
    // sequence and 2 to 4 a switch.
    gps_multiplier.init(515);
    gps_no_delta.init(5);
}

// Starts a context from a real point, so that its first differences stay small. q is the first
// point of all or, when a channel turns up later, the last point of the channel just left.
void Point14Codec::Context::init_from(const Point14Fields &q) {
    for (SymbolModel &model : changed)
        model.mark_stale();
    channel.mark_stale();
    for (SymbolModel &model : returns)
        model.mark_stale();
    for (SymbolModel &model : return_number)
        model.mark_stale();
    return_number_same.mark_stale();
    dx.reset();
    dy.reset();
    z.reset();
    mark_stale(classification);
    mark_stale(flags);
    mark_stale(user_data);
    intensity.reset();
    scan_angle.reset();
    point_source.reset();
    gps_multiplier.mark_stale();
    gps_no_delta.mark_stale();
    gps.reset();
    for (int i = 0; i < 12; ++i) {
        median_x[i].reset();
        median_y[i].reset();
    }
    last = q;
    last.gps_changed = false;
    for (int i = 0; i < 8; ++i) {
        last_z[i] = q.z;
        last_intensity[i] = q.intensity;
    }
    last_time[0] = q.gps;
    last_time[1] = last_time[2] = last_time[3] = 0;
    std::memset(last_diff, 0, sizeof(last_diff));
    std::memset(jump_count, 0, sizeof(jump_count));
    sequence = next = 0;
    used = true;
}

Point14Codec::Point14Codec(uint32_t version) : version_(version) {}

// Other contexts are only marked unused and get filled when their channel first appears. The first
// point itself is not coded into any layer here.
uint32_t Point14Codec::init(const uint8_t *item) {
    for (Context &c : contexts_)
        c.used = false;
    Point14Fields first;
    first.read(item);
    current_ = (first.flags >> 4) & 3u;
    contexts_[current_].init_from(first);
    return current_;
}

// Four time sequences are tracked, each with its last time and last difference. A symbol codes a
// difference in the current sequence, switches to another and loops to read again, or opens a new
// one. The caller takes the result from last_time of the sequence left current.
TAV_LAZ_CLONES void Point14Codec::decode_gps(ArithmeticDecoder &dec, Context &c) {
    // A valid stream switches sequence at most once per point.
    for (int attempt = 0;; ++attempt) {
        if (attempt > 4) {
            dec.fail();
            return;
        }
        const uint32_t q = c.sequence;
        uint32_t s;
        if (c.last_diff[q] == 0) {
            s = dec.decode_symbol(c.gps_no_delta);
            if (s == 0) {
                // No usable difference is known yet, so the prediction is 0 and the result becomes
                // the base for later multiples.
                const int32_t d = c.gps.decompress(dec, 0, 0);
                c.last_diff[q] = d;
                add_time(c.last_time[q], d);
                c.jump_count[q] = 0;
                return;
            }
            if (s > 1) {
                // Symbols 2, 3 and 4 move one, two or three sequences ahead, modulo 4: from
                // sequence 3, symbol 2 leads to 0.
                c.sequence = (q + s - 1) & 3u;
                continue;
            }
        } else {
            s = dec.decode_symbol(c.gps_multiplier);
            if (s == 1) {
                add_time(c.last_time[q], c.gps.decompress(dec, c.last_diff[q], 1));
                c.jump_count[q] = 0;
                return;
            }
            // These stand for a ratio of 0, of 500 or more, and of -10 or less, where the stored
            // difference predicts badly. The fourth such case without a reset in between replaces
            // it.
            if (s == 0 || s == 500 || s == 510) {
                const int32_t multiplier = s == 0 ? 0 : (s == 500 ? 500 : -10);
                const uint32_t context = s == 0 ? 7 : (s == 500 ? 4 : 6);
                const int32_t d = c.gps.decompress(dec, wrap_mul(multiplier, c.last_diff[q]), context);
                if (++c.jump_count[q] > 3) {
                    c.last_diff[q] = d;
                    c.jump_count[q] = 0;
                }
                add_time(c.last_time[q], d);
                return;
            }
            // The symbol is the ratio itself. With a last difference of 100, symbol 3 predicts 300
            // and the integer codec supplies the correction; the stored difference stays 100.
            if (s < 500) {
                add_time(c.last_time[q],
                         c.gps.decompress(dec, wrap_mul(static_cast<int32_t>(s), c.last_diff[q]), s < 10 ? 2 : 3));
                return;
            }
            // Symbols 501 to 509 are the ratios -1 to -9, so 503 predicts -3 times the last
            // difference.
            if (s < 510) {
                add_time(c.last_time[q],
                         c.gps.decompress(dec, wrap_mul(500 - static_cast<int32_t>(s), c.last_diff[q]), 5));
                return;
            }
            if (s > 511) {
                c.sequence = (q + s - 511) & 3u;
                continue;
            }
        }
        // new sequence: upper word against the current sequence, lower word raw
        c.next = (c.next + 1) & 3u;
        // The prediction has to be read before last_time[c.next] is written, since after a switch
        // next can come round to the current sequence itself.
        const int32_t high =
            c.gps.decompress(dec, static_cast<int32_t>(static_cast<uint64_t>(c.last_time[q]) >> 32), 8);
        const uint32_t low = dec.read_int();
        c.last_time[c.next] = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
        c.sequence = c.next;
        c.last_diff[c.sequence] = 0;
        c.jump_count[c.sequence] = 0;
        return;
    }
}

// Mirrors decode_gps symbol by symbol. If the difference does not fit 32 bits, the other three
// sequences are tried, and a new one is opened when none is near enough. At most one switch
// happens, as the sequence switched to is known to fit.
void Point14Codec::encode_gps(ArithmeticEncoder &enc, Context &c, int64_t t) {
    for (;;) {
        const uint32_t q = c.sequence;
        const int64_t diff64 = time_diff(t, c.last_time[q]);
        const bool no_delta = c.last_diff[q] == 0;
        SymbolModel &model = no_delta ? c.gps_no_delta : c.gps_multiplier;
        if (fits_i32(diff64)) {
            const int32_t diff = static_cast<int32_t>(diff64);
            if (no_delta) {
                enc.encode_symbol(model, 0);
                c.gps.compress(enc, 0, diff, 0);
                c.last_diff[q] = diff;
                c.jump_count[q] = 0;
                break;
            }
            const int32_t mu = gps_multiplier(diff, c.last_diff[q]);
            if (mu == 1) {
                enc.encode_symbol(model, 1);
                c.gps.compress(enc, c.last_diff[q], diff, 1);
                c.jump_count[q] = 0;
            } else if (mu >= 2 && mu < 500) {
                enc.encode_symbol(model, static_cast<uint32_t>(mu));
                c.gps.compress(enc, wrap_mul(mu, c.last_diff[q]), diff, mu < 10 ? 2 : 3);
            } else if (mu > -10 && mu < 0) {
                enc.encode_symbol(model, static_cast<uint32_t>(500 - mu));
                c.gps.compress(enc, wrap_mul(mu, c.last_diff[q]), diff, 5);
            } else {
                // Ratios beyond the range are clamped: 700 is sent as 500, and the correction
                // carries the rest.
                const uint32_t symbol = mu >= 500 ? 500 : (mu <= -10 ? 510 : 0);
                const int32_t multiplier = mu >= 500 ? 500 : (mu <= -10 ? -10 : 0);
                const uint32_t context = mu >= 500 ? 4 : (mu <= -10 ? 6 : 7);
                enc.encode_symbol(model, symbol);
                c.gps.compress(enc, wrap_mul(multiplier, c.last_diff[q]), diff, context);
                if (++c.jump_count[q] > 3) {
                    c.last_diff[q] = diff;
                    c.jump_count[q] = 0;
                }
            }
            break;
        }
        // Adding i gives 2 to 4 in the small model and 512 to 514 in the large one, which
        // decode_gps turns back into steps of 1 to 3.
        const uint32_t switch_base = no_delta ? 1 : 511;
        bool switched = false;
        for (uint32_t i = 1; i < 4; ++i) {
            const uint32_t other = (q + i) & 3u;
            if (fits_i32(time_diff(t, c.last_time[other]))) {
                enc.encode_symbol(model, switch_base + i);
                c.sequence = other;
                switched = true;
                break;
            }
        }
        if (switched)
            continue;
        enc.encode_symbol(model, no_delta ? 1 : 511);
        c.gps.compress(enc, static_cast<int32_t>(static_cast<uint64_t>(c.last_time[q]) >> 32),
                       static_cast<int32_t>(static_cast<uint64_t>(t) >> 32), 8);
        enc.write_int(static_cast<uint32_t>(t));
        c.next = (c.next + 1) & 3u;
        c.sequence = c.next;
        c.last_diff[c.sequence] = 0;
        c.jump_count[c.sequence] = 0;
        break;
    }
    // The sequence may have changed above, so the time goes to the one finally used.
    c.last_time[c.sequence] = t;
}

TAV_LAZ_CLONES uint32_t Point14Codec::decode(Layer *layers, uint8_t *item) {
    ArithmeticDecoder &xy = layers[kXy].decoder;
    Context *c = &contexts_[current_];
    // The last point of the channel being left picks one of eight mask models, so this must come
    // before a switch.
    const uint32_t pc =
        (c->last.r == 1 ? 1u : 0u) + (c->last.r >= c->last.n ? 2u : 0u) + (c->last.gps_changed ? 4u : 0u);
    // Mask bits: 64 channel, 32 point source, 16 GPS time, 8 scan angle, 4 number of returns; the
    // low two tell how the return number moves.
    const uint32_t changed = xy.decode_symbol(c->changed[pc]);
    if (changed & 64) {
        const uint32_t s = xy.decode_symbol(c->channel);
        // The symbol counts from the next channel on, as staying needs no symbol: from channel 2,
        // symbol 1 gives (2 + 1 + 1) & 3 = 0.
        const uint32_t channel = (current_ + s + 1) & 3u;
        if (!contexts_[channel].used)
            contexts_[channel].init_from(c->last);
        current_ = channel;
        c = &contexts_[channel];
        // A context seeded from another channel still carries the old number, and the flags layer
        // leaves these bits alone.
        c->last.flags = static_cast<uint8_t>((c->last.flags & ~0x30u) | (channel << 4));
    }
    Point14Fields &p = c->last;
    const uint32_t g = (changed >> 4) & 1u;
    if (changed & 4)
        p.n = xy.decode_symbol(c->returns[p.n]);
    switch (changed & 3u) {
    case 1:
        p.r = (p.r + 1) & 15u;
        break;
    case 2:
        p.r = (p.r + 15) & 15u;
        break;
    case 3:
        // With a new time the return number is coded outright, otherwise as an offset of at least
        // 2: from 5, symbol 11 gives (5 + 11 + 2) & 15 = 2.
        if (g)
            p.r = xy.decode_symbol(c->return_number[p.r]);
        else
            p.r = (p.r + xy.decode_symbol(c->return_number_same) + 2) & 15u;
        break;
    default:
        break;
    }
    const uint32_t n = p.n, r = p.r;
    // The indices below place the point within its pulse. Return 1 of 3 with an unchanged time
    // gives m = 3, l = 2, rc = 2 and i = 6; rc is 3 when a return is both first and last.
    const uint32_t m = kReturnMap6[n][r];
    const uint32_t level = n > r ? n - r : r - n;
    const uint32_t l = level < 7 ? level : 7;
    const uint32_t rc = (r == 1 ? 2u : 0u) + (r >= n ? 1u : 0u);
    const uint32_t i = 2 * m + g;
    const uint32_t single = n == 1 ? 1u : 0u;

    const int32_t dx = c->dx.decompress(xy, c->median_x[i].value(), single);
    p.x = wrap_add(p.x, dx);
    c->median_x[i].add(dx);
    const uint32_t kx = c->dx.k();
    // The k left by the dx call selects the dy context, so x must be coded first. A kx of 7 with a
    // single return gives 6 + 1 = 7; values from 20 up share one pair.
    const int32_t dy = c->dy.decompress(xy, c->median_y[i].value(), single + (kx < 20 ? (kx & ~1u) : 20u));
    p.y = wrap_add(p.y, dy);
    c->median_y[i].add(dy);
    // Without its layer a field keeps the value of the channel's last point, here and for the
    // attributes below.
    if (layers[kZ].present) {
        const uint32_t kz = (kx + c->dy.k()) / 2;
        p.z = c->z.decompress(layers[kZ].decoder, c->last_z[l], single + (kz < 18 ? (kz & ~1u) : 18u));
        c->last_z[l] = p.z;
    }
    if (layers[kClass].present) {
        p.classification = static_cast<uint8_t>(layers[kClass].decoder.decode_symbol(
            c->classification[((p.classification & 31u) << 1) + (rc == 3 ? 1u : 0u)]));
    }
    if (layers[kFlags].present) {
        const uint32_t f = layers[kFlags].decoder.decode_symbol(c->flags[flag_value(p.flags)]);
        // Undoes flag_value around the kept channel bits: 53 on channel 1 becomes 0xD5 again.
        p.flags = static_cast<uint8_t>((p.flags & 0x30u) | (f & 15u) | (((f >> 4) & 1u) << 6) | (((f >> 5) & 1u) << 7));
    }
    if (layers[kIntensity].present) {
        const uint32_t j = 2 * rc + g;
        p.intensity =
            static_cast<uint16_t>(c->intensity.decompress(layers[kIntensity].decoder, c->last_intensity[j], rc));
        c->last_intensity[j] = p.intensity;
    }
    // Without the mask bit nothing was coded for this point, and reading anyway would put the
    // layer out of step.
    if (layers[kScanAngle].present && (changed & 8))
        p.scan_angle = static_cast<int16_t>(c->scan_angle.decompress(layers[kScanAngle].decoder, p.scan_angle, g));
    if (layers[kUserData].present)
        p.user_data = static_cast<uint8_t>(layers[kUserData].decoder.decode_symbol(c->user_data[p.user_data / 4]));
    if (layers[kPointSource].present && (changed & 32))
        p.point_source =
            static_cast<uint16_t>(c->point_source.decompress(layers[kPointSource].decoder, p.point_source, 0));
    if (layers[kGps].present && g) {
        decode_gps(layers[kGps].decoder, *c);
        p.gps = c->last_time[c->sequence];
    }
    p.gps_changed = g != 0;
    p.write(item);
    // From version 4 on the other items follow the channel at every point. Below that they get its
    // number only at the point that switches, and 0 otherwise. encode returns the same, and the
    // two must agree.
    if (version_ >= 4)
        return current_;
    return (changed & 64) ? current_ : 0;
}

uint32_t Point14Codec::encode(Layer *layers, const uint8_t *item) {
    Point14Fields v;
    v.read(item);
    const uint32_t channel = (v.flags >> 4) & 3u;
    ArithmeticEncoder &xy = layers[kXy].encoder;
    Context *c = &contexts_[current_];
    const uint32_t pc =
        (c->last.r == 1 ? 1u : 0u) + (c->last.r >= c->last.n ? 2u : 0u) + (c->last.gps_changed ? 4u : 0u);
    // The mask is written before the switch but must describe changes against the point p will
    // refer to after it: the new channel's own last point, or the one its context is about to be
    // seeded with.
    const Point14Fields &q = (channel != current_ && contexts_[channel].used) ? contexts_[channel].last : c->last;
    // Compared as doubles, so a NaN time counts as changed at every point.
    const uint32_t g = as_double(v.gps) != as_double(q.gps) ? 1u : 0u;
    uint32_t return_bits = 3;
    if (v.r == q.r)
        return_bits = 0;
    else if (v.r == ((q.r + 1) & 15u))
        return_bits = 1;
    else if (v.r == ((q.r + 15) & 15u))
        return_bits = 2;
    const uint32_t changed = (channel != current_ ? 64u : 0u) | (v.point_source != q.point_source ? 32u : 0u) |
                             (g << 4) | (v.scan_angle != q.scan_angle ? 8u : 0u) | (v.n != q.n ? 4u : 0u) | return_bits;
    xy.encode_symbol(c->changed[pc], changed);
    if (changed & 64) {
        // Inverse of the sum in decode: going from channel 2 to 0 gives 0 + 3 - 2 = 1.
        xy.encode_symbol(c->channel, channel > current_ ? channel - current_ - 1 : channel + 3 - current_);
        if (!contexts_[channel].used)
            contexts_[channel].init_from(c->last);
        current_ = channel;
        c = &contexts_[channel];
        c->last.flags = static_cast<uint8_t>((c->last.flags & ~0x30u) | (channel << 4));
    }
    Point14Fields &p = c->last;
    if (changed & 4)
        xy.encode_symbol(c->returns[p.n], v.n);
    if (return_bits == 3) {
        if (g) {
            xy.encode_symbol(c->return_number[p.r], v.r);
        } else {
            // Signed on purpose: from 5 to 2, d is -3 and the symbol 11; from 2 to 5, d is 3 and
            // the symbol 1.
            const int32_t d = static_cast<int32_t>(v.r) - static_cast<int32_t>(p.r);
            xy.encode_symbol(c->return_number_same, static_cast<uint32_t>(d > 1 ? d - 2 : d + 14));
        }
    }
    // p keeps the old point until the end, so the indices come from v, whose values decode already
    // has in p at this stage.
    const uint32_t n = v.n, r = v.r;
    const uint32_t m = kReturnMap6[n][r];
    const uint32_t level = n > r ? n - r : r - n;
    const uint32_t l = level < 7 ? level : 7;
    const uint32_t rc = (r == 1 ? 2u : 0u) + (r >= n ? 1u : 0u);
    const uint32_t i = 2 * m + g;
    const uint32_t single = n == 1 ? 1u : 0u;

    const int32_t dx = wrap_sub(v.x, p.x);
    c->dx.compress(xy, c->median_x[i].value(), dx, single);
    c->median_x[i].add(dx);
    const uint32_t kx = c->dx.k();
    const int32_t dy = wrap_sub(v.y, p.y);
    c->dy.compress(xy, c->median_y[i].value(), dy, single + (kx < 20 ? (kx & ~1u) : 20u));
    c->median_y[i].add(dy);
    const uint32_t kz = (kx + c->dy.k()) / 2;
    c->z.compress(layers[kZ].encoder, c->last_z[l], v.z, single + (kz < 18 ? (kz & ~1u) : 18u));
    c->last_z[l] = v.z;

    layers[kClass].encoder.encode_symbol(c->classification[((p.classification & 31u) << 1) + (rc == 3 ? 1u : 0u)],
                                         v.classification);
    // Symbols are coded even while the value repeats, because a later change needs the layer from
    // its start. If changed stays false the layer can be left out, as decode then repeats the old
    // value.
    layers[kClass].changed |= v.classification != p.classification;
    const uint32_t f = flag_value(v.flags);
    layers[kFlags].encoder.encode_symbol(c->flags[flag_value(p.flags)], f);
    layers[kFlags].changed |= f != flag_value(p.flags);
    const uint32_t j = 2 * rc + g;
    c->intensity.compress(layers[kIntensity].encoder, c->last_intensity[j], v.intensity, rc);
    c->last_intensity[j] = v.intensity;
    // Compared with the last point, not with last_intensity[j], since the last point's value is
    // what decode keeps when the layer is absent.
    layers[kIntensity].changed |= v.intensity != p.intensity;
    if (changed & 8) {
        c->scan_angle.compress(layers[kScanAngle].encoder, p.scan_angle, v.scan_angle, g);
        layers[kScanAngle].changed = true;
    }
    layers[kUserData].encoder.encode_symbol(c->user_data[p.user_data / 4], v.user_data);
    layers[kUserData].changed |= v.user_data != p.user_data;
    if (changed & 32) {
        c->point_source.compress(layers[kPointSource].encoder, p.point_source, v.point_source, 0);
        layers[kPointSource].changed = true;
    }
    if (g) {
        encode_gps(layers[kGps].encoder, *c, v.gps);
        layers[kGps].changed = true;
    }
    v.gps_changed = g != 0;
    // Comes last, as the steps above still predict from the old point.
    p = v;
    if (version_ >= 4)
        return current_;
    return (changed & 64) ? current_ : 0;
}

} // namespace laz
} // namespace io
} // namespace tq
