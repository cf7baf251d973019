/*
 * Codes the fields of one record item against the values of earlier records, with separate codecs
 * for point data, GPS time, colour and plain bytes. Each codec takes its starting values from a
 * raw item in init, then encode and decode update the same state in the same order, so that both
 * sides pick identical models and predictions for the next record. Any change to a context, a
 * prediction or the order of coded symbols therefore has to be made on both sides. The paired
 * decoders advance two independent streams alternately and give what two single decodes would
 * give.
 */
#include <tavmar/fileio/laz/pointwise_items.h>

#include <cstring>

namespace tq {
namespace io {
namespace laz {

namespace {

// Return-map class of (number of returns, return number).
const uint8_t kReturnMap[8][8] = {{15, 14, 13, 12, 11, 10, 9, 8},  {14, 0, 1, 3, 6, 10, 10, 9},
                                  {13, 1, 2, 4, 7, 11, 11, 10},    {12, 3, 4, 5, 8, 12, 12, 11},
                                  {11, 6, 7, 8, 9, 13, 13, 12},    {10, 10, 11, 12, 13, 14, 14, 13},
                                  {9, 10, 11, 12, 13, 14, 15, 14}, {8, 9, 10, 11, 12, 13, 14, 15}};

// The absolute difference of two 3-bit numbers, so 0 to 7. Subtracting the smaller one keeps the
// unsigned result from wrapping.
inline uint32_t return_level(uint32_t n, uint32_t r) {
    return n > r ? n - r : r - n;
}

} // namespace

// ---- POINT10 v2

Point10V2::Point10V2()
    : changed_(64), return_byte_models_(make_symbol_models(256, 256)),
      classification_models_(make_symbol_models(256, 256)), user_data_models_(make_symbol_models(256, 256)),
      ic_intensity_(16, 4), ic_point_source_(16, 1), ic_dx_(32, 2), ic_dy_(32, 22), ic_z_(32, 20) {
    // One model for each value of bit 6 of the return byte. The context counts given above are
    // tied to the coding steps: ic_dy_ gets contexts up to 20 + 1 and needs 22, ic_z_ gets
    // contexts up to 18 + 1 and needs 20.
    scan_angle_models_[0].init(256);
    scan_angle_models_[1].init(256);
}

// Models and predictors restart along with the values, so nothing learned in one chunk reaches the
// next.
void Point10V2::init(const uint8_t *item) {
    changed_.mark_stale();
    mark_stale(return_byte_models_);
    mark_stale(classification_models_);
    mark_stale(user_data_models_);
    scan_angle_models_[0].mark_stale();
    scan_angle_models_[1].mark_stale();
    ic_intensity_.reset();
    ic_point_source_.reset();
    ic_dx_.reset();
    ic_dy_.reset();
    ic_z_.reset();
    x_ = get_i32(item);
    y_ = get_i32(item + 4);
    z_ = get_i32(item + 8);
    // The raw intensity is not taken over. It starts at 0 like every entry of last_intensity_,
    // which keeps intensity_ equal to the remembered value of its return class from the start.
    intensity_ = 0;
    return_byte_ = item[14];
    classification_ = item[15];
    scan_angle_ = item[16];
    user_data_ = item[17];
    point_source_ = get_u16(item + 18);
    std::memset(last_intensity_, 0, sizeof(last_intensity_));
    std::memset(last_z_, 0, sizeof(last_z_));
    for (int i = 0; i < 16; ++i) {
        median_x_[i].reset();
        median_y_[i].reset();
    }
}

// Lays the current state out as the 20-byte item, at the same offsets that init and encode read.
void Point10V2::write(uint8_t *item) const {
    put_u32(item, static_cast<uint32_t>(x_));
    put_u32(item + 4, static_cast<uint32_t>(y_));
    put_u32(item + 8, static_cast<uint32_t>(z_));
    put_u16(item + 12, intensity_);
    item[14] = return_byte_;
    item[15] = classification_;
    item[16] = scan_angle_;
    item[17] = user_data_;
    put_u16(item + 18, point_source_);
}

// The decode of one item in steps, on a local copy of the coder: two streams can then take their
// steps in turn. Every field that a step reads comes from its own stream's earlier steps.
struct Point10V2::Steps {
    // The codec is held by reference, so the steps update its history directly, while dec is a
    // copy that the caller must store back after the last step.
    Point10V2 &p;
    ArithmeticDecoder dec;
    // returns() sets changed, m, l and single for the later steps. k only carries a value from
    // each class step to the rest step that follows it.
    uint32_t changed = 0, m = 0, l = 0, single = 0, k = 0;

    // Has to run first: the return byte of this point, not the previous one, selects the
    // intensity, median and height history used below.
    TAV_LAZ_HOT void returns() {
        changed = dec.decode_symbol(p.changed_);
        // The previous return byte selects the model, so the index is read before the field is
        // overwritten.
        if (changed & 32)
            p.return_byte_ = static_cast<uint8_t>(dec.decode_symbol(p.return_byte_models_[p.return_byte_]));
        const uint32_t r = p.return_byte_ & 7u;
        const uint32_t n = (p.return_byte_ >> 3) & 7u;
        m = kReturnMap[n][r];
        l = return_level(n, r);
        single = n == 1 ? 1u : 0u;
    }
    // With no change bit set, the return byte and thus m are those of the previous point, and
    // intensity_ already equals last_intensity_[m]. Otherwise m may be new, so the value has to be
    // fetched from that class even when bit 16 is clear.
    TAV_LAZ_HOT void intensity() {
        if (changed == 0)
            return;
        if (changed & 16) {
            // Classes 0, 1 and 2 have their own context and all others share context 3.
            p.intensity_ =
                static_cast<uint16_t>(p.ic_intensity_.decompress(dec, p.last_intensity_[m], m < 3 ? m : 3));
            p.last_intensity_[m] = p.intensity_;
        } else {
            p.intensity_ = p.last_intensity_[m];
        }
    }
    // The fields follow in the order of their bits from high to low, as encode writes them.
    TAV_LAZ_HOT void attributes() {
        if (changed & 8)
            p.classification_ = static_cast<uint8_t>(dec.decode_symbol(p.classification_models_[p.classification_]));
        if (changed & 4) {
            // The symbol is a difference modulo 256: from 250, a symbol of 9 gives 259, stored as
            // 3. The direction bit comes from the return byte already updated for this point.
            const uint32_t s = dec.decode_symbol(p.scan_angle_models_[(p.return_byte_ >> 6) & 1u]);
            p.scan_angle_ = static_cast<uint8_t>(p.scan_angle_ + s);
        }
        if (changed & 2)
            p.user_data_ = static_cast<uint8_t>(dec.decode_symbol(p.user_data_models_[p.user_data_]));
        if (changed & 1)
            p.point_source_ = static_cast<uint16_t>(p.ic_point_source_.decompress(dec, p.point_source_, 0));
    }
    // Pulses with a single return have their own context here and in the y and z steps.
    TAV_LAZ_HOT void x_class() { k = p.ic_dx_.decompress_k(dec, single); }
    // x is coded as a step from the previous point, predicted by the running median of its return
    // class. The median is read before dx is added to it, because the encoder predicts without
    // knowing dx in advance.
    TAV_LAZ_HOT void x_rest() {
        const int32_t dx = p.ic_dx_.decompress_rest(dec, p.median_x_[m].value(), k);
        p.x_ = wrap_add(p.x_, dx);
        p.median_x_[m].add(dx);
    }
    // The size class of the x difference selects the context for y. Dropping the low bit leaves
    // room for single: kx = 7 becomes 6, and a single return makes it 7. From 20 on the value is
    // capped.
    TAV_LAZ_HOT void y_class() {
        const uint32_t kx = p.ic_dx_.k();
        k = p.ic_dy_.decompress_k(dec, single + (kx < 20 ? (kx & ~1u) : 20u));
    }
    TAV_LAZ_HOT void y_rest() {
        const int32_t dy = p.ic_dy_.decompress_rest(dec, p.median_y_[m].value(), k);
        p.y_ = wrap_add(p.y_, dy);
        p.median_y_[m].add(dy);
    }
    // Uses the average class of x and y in the same way: 7 and 10 give 17 / 2 = 8, so the context
    // is 8 or 9.
    TAV_LAZ_HOT void z_class() {
        const uint32_t kz = (p.ic_dx_.k() + p.ic_dy_.k()) / 2;
        k = p.ic_z_.decompress_k(dec, single + (kz < 18 ? (kz & ~1u) : 18u));
    }
    // Height is not predicted from the previous point but from the last point with the same return
    // level, so the ground and canopy returns of a pulse do not disturb each other.
    TAV_LAZ_HOT void z_rest() {
        p.z_ = p.ic_z_.decompress_rest(dec, p.last_z_[l], k);
        p.last_z_[l] = p.z_;
    }
};

// The steps depend on one another in this order. Copying the decoder back at the end is what moves
// the caller's stream on to the next item.
TAV_LAZ_CLONES void Point10V2::decode(ArithmeticDecoder &stream, uint8_t *item) {
    Steps a{*this, stream};
    a.returns();
    a.intensity();
    a.attributes();
    a.x_class();
    a.x_rest();
    a.y_class();
    a.y_rest();
    a.z_class();
    a.z_rest();
    write(item);
    stream = a.dec;
}

// Each step of x is followed by the same step of y. The two codecs and the two decoders must be
// distinct objects, since both copies of a decoder would otherwise start at the same position.
TAV_LAZ_CLONES void Point10V2::decode_pair(Point10V2 &a, ArithmeticDecoder &dec_a, uint8_t *item_a, Point10V2 &b,
                            ArithmeticDecoder &dec_b, uint8_t *item_b) {
    Steps x{a, dec_a};
    Steps y{b, dec_b};
    x.returns();
    y.returns();
    x.intensity();
    y.intensity();
    x.attributes();
    y.attributes();
    x.x_class();
    y.x_class();
    x.x_rest();
    y.x_rest();
    x.y_class();
    y.y_class();
    x.y_rest();
    y.y_rest();
    x.z_class();
    y.z_class();
    x.z_rest();
    y.z_rest();
    a.write(item_a);
    b.write(item_b);
    dec_a = x.dec;
    dec_b = y.dec;
}

// Mirror of the decode steps. The new values stay in locals until the end because the old members
// are still needed as model indices and predictions.
void Point10V2::encode(ArithmeticEncoder &enc, const uint8_t *item) {
    const int32_t x = get_i32(item), y = get_i32(item + 4), z = get_i32(item + 8);
    const uint16_t intensity = get_u16(item + 12);
    const uint8_t return_byte = item[14], classification = item[15], scan_angle = item[16], user_data = item[17];
    const uint16_t point_source = get_u16(item + 18);
    const uint32_t r = return_byte & 7u;
    const uint32_t n = (return_byte >> 3) & 7u;
    const uint32_t m = kReturnMap[n][r];
    const uint32_t l = return_level(n, r);

    // Intensity is compared with the last one of the same return class, not with the previous
    // point. A point can thus differ from its predecessor in intensity and still leave bit 16
    // clear.
    const uint32_t changed = (return_byte != return_byte_ ? 32u : 0u) | (intensity != last_intensity_[m] ? 16u : 0u) |
                             (classification != classification_ ? 8u : 0u) | (scan_angle != scan_angle_ ? 4u : 0u) |
                             (user_data != user_data_ ? 2u : 0u) | (point_source != point_source_ ? 1u : 0u);
    enc.encode_symbol(changed_, changed);
    if (changed & 32)
        enc.encode_symbol(return_byte_models_[return_byte_], return_byte);
    if (changed & 16) {
        // When bit 16 is clear the remembered value already equals intensity, so it needs no
        // update.
        ic_intensity_.compress(enc, last_intensity_[m], intensity, m < 3 ? m : 3);
        last_intensity_[m] = intensity;
    }
    if (changed & 8)
        enc.encode_symbol(classification_models_[classification_], classification);
    if (changed & 4)
        enc.encode_symbol(scan_angle_models_[(return_byte >> 6) & 1u], static_cast<uint8_t>(scan_angle - scan_angle_));
    if (changed & 2)
        enc.encode_symbol(user_data_models_[user_data_], user_data);
    if (changed & 1)
        ic_point_source_.compress(enc, point_source_, point_source, 0);

    const uint32_t single = n == 1 ? 1u : 0u;
    // Coordinates have no change bit; their differences are coded for every point, even when zero.
    const int32_t dx = wrap_sub(x, x_);
    ic_dx_.compress(enc, median_x_[m].value(), dx, single);
    median_x_[m].add(dx);
    // k() is read after compress, so it describes the x difference just coded, as in the decoder.
    const uint32_t kx = ic_dx_.k();
    const int32_t dy = wrap_sub(y, y_);
    ic_dy_.compress(enc, median_y_[m].value(), dy, single + (kx < 20 ? (kx & ~1u) : 20u));
    median_y_[m].add(dy);
    const uint32_t kz = (kx + ic_dy_.k()) / 2;
    ic_z_.compress(enc, last_z_[l], z, single + (kz < 18 ? (kz & ~1u) : 18u));
    last_z_[l] = z;

    x_ = x;
    y_ = y;
    z_ = z;
    intensity_ = intensity;
    return_byte_ = return_byte;
    classification_ = classification;
    scan_angle_ = scan_angle;
    user_data_ = user_data;
    point_source_ = point_source;
}

// ---- GPSTIME11 v2

GpsTime11V2::GpsTime11V2() : multiplier_(516), no_delta_(6), ic_(32, 9) {}

// Slot 0 of the four time sequences gets the first time. All differences start at 0, so the first
// time coded in each slot uses the no_delta_ alphabet.
void GpsTime11V2::init(const uint8_t *item) {
    multiplier_.mark_stale();
    no_delta_.mark_stale();
    ic_.reset();
    last_time_[0] = static_cast<int64_t>(get_u64(item));
    last_time_[1] = last_time_[2] = last_time_[3] = 0;
    std::memset(last_diff_, 0, sizeof(last_diff_));
    std::memset(jump_count_, 0, sizeof(jump_count_));
    current_ = next_ = 0;
}

// A sequence without a known difference uses the 6-symbol alphabet, otherwise the 516-symbol one.
// The same number means different things in the two, so a symbol is valid only for the sequence
// that was current when it was read.
TAV_LAZ_HOT uint32_t GpsTime11V2::decode_symbol(ArithmeticDecoder &dec) {
    return dec.decode_symbol(last_diff_[current_] == 0 ? no_delta_ : multiplier_);
}

// Turns a symbol into a predicted difference and a context, and returns false for symbols that
// carry no 32-bit difference. It reads no input and changes no state, so it can be called again
// for the same symbol.
TAV_LAZ_HOT bool GpsTime11V2::integer_step(uint32_t s, int32_t &prediction, uint32_t &context) const {
    const uint32_t c = current_;
    if (last_diff_[c] == 0) {
        prediction = 0;
        context = 0;
        return s == 1;
    }
    if (s == 1) {
        prediction = last_diff_[c];
        context = 1;
    } else if (s == 0 || s == 500 || s == 510) {
        // Symbols 500 and 510 stand for multipliers of 500 or more and of -10 or less, predicted
        // with the limit itself. Symbol 0 predicts no difference at all.
        prediction = wrap_mul(s == 0 ? 0 : (s == 500 ? 500 : -10), last_diff_[c]);
        context = s == 0 ? 7 : (s == 500 ? 4 : 6);
    } else if (s < 500) {
        // With a last difference of 1000, symbol 7 predicts 7000 in context 2.
        prediction = wrap_mul(static_cast<int32_t>(s), last_diff_[c]);
        context = s < 10 ? 2 : 3;
    } else if (s < 510) {
        // Symbols 501 to 509 are the multipliers -1 to -9: symbol 503 gives 500 - 503 = -3.
        prediction = wrap_mul(500 - static_cast<int32_t>(s), last_diff_[c]);
        context = 5;
    } else {
        return false;
    }
    return true;
}

// Advances the current time and decides whether d becomes the reference difference. Multipliers
// from 2 to 499 and from -9 to -1 leave both the reference and the counter alone.
TAV_LAZ_HOT void GpsTime11V2::apply_difference(uint32_t s, int32_t d) {
    const uint32_t c = current_;
    if (last_diff_[c] == 0) {
        last_diff_[c] = d;
        jump_count_[c] = 0;
    } else if (s == 1) {
        // A difference that rounds to one multiple confirms the reference, so the count of
        // outliers starts over.
        jump_count_[c] = 0;
    } else if ((s == 0 || s == 500 || s == 510) && ++jump_count_[c] > 3) {
        // The first three outliers keep the old reference, and the fourth replaces it.
        last_diff_[c] = d;
        jump_count_[c] = 0;
    }
    add_time(last_time_[c], d);
}

// Completes the time for a symbol already read. False means that only the current sequence was
// switched, and the caller must read another symbol for the new one.
bool GpsTime11V2::finish(ArithmeticDecoder &dec, uint32_t s) {
    int32_t prediction;
    uint32_t context;
    if (integer_step(s, prediction, context)) {
        apply_difference(s, ic_.decompress(dec, prediction, context));
        return true;
    }
    const uint32_t c = current_;
    if (last_diff_[c] == 0) {
        if (s == 0)
            return true;
        if (s > 2) {
            // Symbols 3, 4 and 5 move 1, 2 or 3 slots ahead, modulo 4.
            current_ = (c + s - 2) & 3u;
            return false;
        }
    } else {
        if (s == 511)
            return true;
        if (s > 512) {
            // Symbols 513 to 515 do the same here: from slot 3, symbol 513 leads to (3 + 1) & 3 =
            // 0.
            current_ = (c + s - 512) & 3u;
            return false;
        }
    }
    // new sequence: upper word against the current sequence, lower word raw
    next_ = (next_ + 1) & 3u;
    // The upper word is predicted from the sequence being left, so last_time_[c] must be read
    // before the new slot is filled; with all four slots in use that slot holds an older sequence,
    // which is lost.
    const int32_t high = ic_.decompress(dec, static_cast<int32_t>(static_cast<uint64_t>(last_time_[c]) >> 32), 8);
    const uint32_t low = dec.read_int();
    last_time_[next_] = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
    current_ = next_;
    // A zero difference marks the slot as having no reference, which sends its next symbol to
    // no_delta_.
    last_diff_[current_] = 0;
    jump_count_[current_] = 0;
    return true;
}

void GpsTime11V2::finish_point(ArithmeticDecoder &dec, uint32_t s, uint8_t *item) {
    // A valid stream switches sequence at most once per point.
    for (int attempt = 0; !finish(dec, s); ++attempt) {
        // The fifth switch in a row marks the decoder as failed, which bounds the loop on damaged
        // input. The item still receives the time of whichever sequence is current.
        if (attempt == 4) {
            dec.fail();
            break;
        }
        // Read again after the switch, because current_ now selects a different alphabet.
        s = decode_symbol(dec);
    }
    put_u64(item, static_cast<uint64_t>(last_time_[current_]));
}

TAV_LAZ_CLONES void GpsTime11V2::decode(ArithmeticDecoder &stream, uint8_t *item) {
    ArithmeticDecoder dec = stream;
    finish_point(dec, decode_symbol(dec), item);
    stream = dec;
}

// Both symbols are read before the cases are told apart, so they are passed on to finish_point and
// not read twice.
TAV_LAZ_CLONES void GpsTime11V2::decode_pair(GpsTime11V2 &a, ArithmeticDecoder &dec_a, uint8_t *item_a, GpsTime11V2 &b,
                              ArithmeticDecoder &dec_b, uint8_t *item_b) {
    ArithmeticDecoder x = dec_a, y = dec_b;
    const uint32_t s_a = a.decode_symbol(x);
    const uint32_t s_b = b.decode_symbol(y);
    int32_t prediction_a, prediction_b;
    uint32_t context_a, context_b;
    // If either stream needs more than a plain difference, both take the general path. Nothing has
    // been consumed beyond the symbols, and finish repeats integer_step with the same outcome.
    if (a.integer_step(s_a, prediction_a, context_a) && b.integer_step(s_b, prediction_b, context_b)) {
        // the usual case: one difference each, its coding steps taken in turn
        const uint32_t k_a = a.ic_.decompress_k(x, context_a);
        const uint32_t k_b = b.ic_.decompress_k(y, context_b);
        const int32_t d_a = a.ic_.decompress_rest(x, prediction_a, k_a);
        const int32_t d_b = b.ic_.decompress_rest(y, prediction_b, k_b);
        a.apply_difference(s_a, d_a);
        b.apply_difference(s_b, d_b);
        put_u64(item_a, static_cast<uint64_t>(a.last_time_[a.current_]));
        put_u64(item_b, static_cast<uint64_t>(b.last_time_[b.current_]));
    } else {
        a.finish_point(x, s_a, item_a);
        b.finish_point(y, s_b, item_b);
    }
    dec_a = x;
    dec_b = y;
}

// Starts a new sequence in the order finish reads it: upper word, then raw lower word. The
// prediction uses the old current_, so the switch comes afterwards. The caller stores the time
// itself in the new slot.
void GpsTime11V2::code_full(ArithmeticEncoder &enc, int64_t t) {
    ic_.compress(enc, static_cast<int32_t>(static_cast<uint64_t>(last_time_[current_]) >> 32),
                 static_cast<int32_t>(static_cast<uint64_t>(t) >> 32), 8);
    enc.write_int(static_cast<uint32_t>(t));
    next_ = (next_ + 1) & 3u;
    current_ = next_;
    last_diff_[current_] = 0;
    jump_count_[current_] = 0;
}

// Loops at most twice: a switch is made only to a sequence within 32-bit reach of t, so the second
// pass always ends in an equal time or a plain difference.
void GpsTime11V2::encode(ArithmeticEncoder &enc, const uint8_t *item) {
    const int64_t t = static_cast<int64_t>(get_u64(item));
    for (;;) {
        const uint32_t c = current_;
        if (last_diff_[c] == 0) {
            // An unchanged time costs one symbol and leaves the whole state as it is.
            if (t == last_time_[c]) {
                enc.encode_symbol(no_delta_, 0);
                return;
            }
            // Subtracting as unsigned avoids signed overflow for times that lie far apart.
            const int64_t diff = static_cast<int64_t>(static_cast<uint64_t>(t) - static_cast<uint64_t>(last_time_[c]));
            if (fits_i32(diff)) {
                enc.encode_symbol(no_delta_, 1);
                ic_.compress(enc, 0, static_cast<int32_t>(diff), 0);
                // The difference cannot be 0 here, so from now on this sequence uses multiplier_.
                last_diff_[c] = static_cast<int32_t>(diff);
                jump_count_[c] = 0;
                break;
            }
            bool switched = false;
            // The nearest following slot within reach wins. i = 1 is written as symbol 3, which
            // the decoder turns back into one slot ahead.
            for (uint32_t i = 1; i < 4; ++i) {
                const uint32_t other = (c + i) & 3u;
                if (fits_i32(
                        static_cast<int64_t>(static_cast<uint64_t>(t) - static_cast<uint64_t>(last_time_[other])))) {
                    enc.encode_symbol(no_delta_, i + 2);
                    current_ = other;
                    switched = true;
                    break;
                }
            }
            if (switched)
                continue;
            enc.encode_symbol(no_delta_, 2);
            code_full(enc, t);
            break;
        }
        // Same cases as above in the larger alphabet: 511 for an equal time, 512 for a new
        // sequence and 513 to 515 for a switch.
        if (t == last_time_[c]) {
            enc.encode_symbol(multiplier_, 511);
            return;
        }
        const int64_t diff64 = static_cast<int64_t>(static_cast<uint64_t>(t) - static_cast<uint64_t>(last_time_[c]));
        if (fits_i32(diff64)) {
            const int32_t diff = static_cast<int32_t>(diff64);
            const int32_t mu = gps_multiplier(diff, last_diff_[c]);
            if (mu == 1) {
                enc.encode_symbol(multiplier_, 1);
                ic_.compress(enc, last_diff_[c], diff, 1);
                jump_count_[c] = 0;
            } else if (mu >= 2 && mu < 500) {
                enc.encode_symbol(multiplier_, static_cast<uint32_t>(mu));
                ic_.compress(enc, wrap_mul(mu, last_diff_[c]), diff, mu < 10 ? 2 : 3);
            } else if (mu > -10 && mu < 0) {
                // mu = -3 is written as symbol 503.
                enc.encode_symbol(multiplier_, static_cast<uint32_t>(500 - mu));
                ic_.compress(enc, wrap_mul(mu, last_diff_[c]), diff, 5);
            } else {
                // What remains is mu = 0 and the two open ends. These are the outliers that the
                // decoder counts in apply_difference, so the counter must advance here too.
                const uint32_t symbol = mu >= 500 ? 500 : (mu <= -10 ? 510 : 0);
                const int32_t multiplier = mu >= 500 ? 500 : (mu <= -10 ? -10 : 0);
                const uint32_t context = mu >= 500 ? 4 : (mu <= -10 ? 6 : 7);
                enc.encode_symbol(multiplier_, symbol);
                ic_.compress(enc, wrap_mul(multiplier, last_diff_[c]), diff, context);
                if (++jump_count_[c] > 3) {
                    last_diff_[c] = diff;
                    jump_count_[c] = 0;
                }
            }
            break;
        }
        bool switched = false;
        for (uint32_t i = 1; i < 4; ++i) {
            const uint32_t other = (c + i) & 3u;
            if (fits_i32(static_cast<int64_t>(static_cast<uint64_t>(t) - static_cast<uint64_t>(last_time_[other])))) {
                enc.encode_symbol(multiplier_, 512 + i);
                current_ = other;
                switched = true;
                break;
            }
        }
        if (switched)
            continue;
        enc.encode_symbol(multiplier_, 512);
        code_full(enc, t);
        break;
    }
    // After code_full, current_ is already the new slot, so the time lands there and not in the
    // sequence that was left.
    last_time_[current_] = t;
}

// ---- RGB

RgbModels::RgbModels() {
    // The mask has seven bits, hence 128 symbols, and each of the six colour bytes has its own
    // model for differences modulo 256.
    mask.init(128);
    for (SymbolModel &model : diff)
        model.init(256);
}

void RgbModels::reset() {
    mask.mark_stale();
    for (SymbolModel &model : diff)
        model.mark_stale();
}

namespace {

// The colour decode in steps, so that two streams can take their steps in turn.
struct RgbSteps {
    RgbModels &m;
    ArithmeticDecoder dec;
    // Must keep the previous colour until blue_high() is done, so callers replace it only after
    // the last step.
    const uint16_t *last;
    uint32_t s = 0;
    int32_t last_r_lo = 0, last_r_hi = 0, r_lo = 0, r_hi = 0, g_lo = 0, g_hi = 0, b_lo = 0, b_hi = 0;

    // Bits 1 and 2 flag the low and high byte of red, 4 and 8 those of green, 16 and 32 those of
    // blue. Bit 64 says that the three channels are not all equal.
    TAV_LAZ_HOT void mask() {
        s = dec.decode_symbol(m.mask);
        last_r_lo = last[0] & 0xFF;
        last_r_hi = last[0] >> 8;
    }
    TAV_LAZ_HOT void red_low() {
        r_lo = (s & 1) ? static_cast<uint8_t>(dec.decode_symbol(m.diff[0]) + last_r_lo) : last_r_lo;
    }
    TAV_LAZ_HOT void red_high() {
        r_hi = (s & 2) ? static_cast<uint8_t>(dec.decode_symbol(m.diff[1]) + last_r_hi) : last_r_hi;
    }
    // When bit 64 is clear, green and blue are copies of red and nothing is coded for them, even
    // if their own change bits are set.
    TAV_LAZ_HOT void green_low() {
        if (!(s & 64))
            return;
        const int32_t last_g_lo = last[1] & 0xFF;
        // Green is expected to move as red did: if red goes from 100 to 110 and green was 50, the
        // prediction is 60. Symbol 254 then gives 314, stored as 58.
        g_lo = (s & 4) ? static_cast<uint8_t>(dec.decode_symbol(m.diff[2]) + clamp8(r_lo - last_r_lo + last_g_lo))
                       : last_g_lo;
    }
    TAV_LAZ_HOT void blue_low() {
        if (!(s & 64))
            return;
        const int32_t last_g_lo = last[1] & 0xFF, last_b_lo = last[2] & 0xFF;
        // Blue is expected to move by the mean of the red and green changes. With changes of 10
        // and 8 it is 9, so a previous blue of 30 predicts 39. Green must therefore be known
        // first.
        const int32_t dl2 = (r_lo - last_r_lo + g_lo - last_g_lo) / 2;
        b_lo = (s & 16) ? static_cast<uint8_t>(dec.decode_symbol(m.diff[4]) + clamp8(dl2 + last_b_lo)) : last_b_lo;
    }
    // The stream holds blue low before green high, so the steps run in that order although the
    // models are numbered by channel.
    TAV_LAZ_HOT void green_high() {
        if (!(s & 64))
            return;
        const int32_t last_g_hi = last[1] >> 8;
        g_hi = (s & 8) ? static_cast<uint8_t>(dec.decode_symbol(m.diff[3]) + clamp8(r_hi - last_r_hi + last_g_hi))
                       : last_g_hi;
    }
    TAV_LAZ_HOT void blue_high() {
        if (!(s & 64))
            return;
        const int32_t last_g_hi = last[1] >> 8, last_b_hi = last[2] >> 8;
        const int32_t dh2 = (r_hi - last_r_hi + g_hi - last_g_hi) / 2;
        b_hi = (s & 32) ? static_cast<uint8_t>(dec.decode_symbol(m.diff[5]) + clamp8(dh2 + last_b_hi)) : last_b_hi;
    }
    TAV_LAZ_HOT void write(uint16_t *rgb) const {
        rgb[0] = static_cast<uint16_t>(r_lo | (r_hi << 8));
        if (s & 64) {
            rgb[1] = static_cast<uint16_t>(g_lo | (g_hi << 8));
            rgb[2] = static_cast<uint16_t>(b_lo | (b_hi << 8));
        } else {
            rgb[1] = rgb[0];
            rgb[2] = rgb[0];
        }
    }
};

} // namespace

// Leaves last alone; the caller takes over the new colour for the next record.
TAV_LAZ_CLONES void RgbModels::decode(ArithmeticDecoder &stream, const uint16_t *last, uint16_t *rgb) {
    RgbSteps x{*this, stream, last};
    x.mask();
    x.red_low();
    x.red_high();
    x.green_low();
    x.blue_low();
    x.green_high();
    x.blue_high();
    x.write(rgb);
    stream = x.dec;
}

// Returns the change mask it coded. The low and high bytes are treated as separate values with
// separate predictions.
uint32_t RgbModels::encode(ArithmeticEncoder &enc, const uint16_t *last, const uint16_t *rgb) {
    const int32_t lo[3] = {rgb[0] & 0xFF, rgb[1] & 0xFF, rgb[2] & 0xFF};
    const int32_t hi[3] = {rgb[0] >> 8, rgb[1] >> 8, rgb[2] >> 8};
    const int32_t last_lo[3] = {last[0] & 0xFF, last[1] & 0xFF, last[2] & 0xFF};
    const int32_t last_hi[3] = {last[0] >> 8, last[1] >> 8, last[2] >> 8};
    const uint32_t s = (lo[0] != last_lo[0] ? 1u : 0u) | (hi[0] != last_hi[0] ? 2u : 0u) |
                       (lo[1] != last_lo[1] ? 4u : 0u) | (hi[1] != last_hi[1] ? 8u : 0u) |
                       (lo[2] != last_lo[2] ? 16u : 0u) | (hi[2] != last_hi[2] ? 32u : 0u) |
                       (rgb[0] != rgb[1] || rgb[0] != rgb[2] ? 64u : 0u);
    enc.encode_symbol(mask, s);
    // Stay 0 when the red byte is unchanged, which makes the green prediction equal to its
    // previous value, as in the decoder.
    int32_t dl = 0, dh = 0;
    if (s & 1) {
        dl = lo[0] - last_lo[0];
        enc.encode_symbol(diff[0], static_cast<uint8_t>(dl));
    }
    if (s & 2) {
        dh = hi[0] - last_hi[0];
        enc.encode_symbol(diff[1], static_cast<uint8_t>(dh));
    }
    if (s & 64) {
        if (s & 4)
            enc.encode_symbol(diff[2], static_cast<uint8_t>(lo[1] - clamp8(dl + last_lo[1])));
        if (s & 16) {
            // The division truncates toward zero on both sides: a sum of -3 gives -1.
            const int32_t dl2 = (dl + lo[1] - last_lo[1]) / 2;
            enc.encode_symbol(diff[4], static_cast<uint8_t>(lo[2] - clamp8(dl2 + last_lo[2])));
        }
        if (s & 8)
            enc.encode_symbol(diff[3], static_cast<uint8_t>(hi[1] - clamp8(dh + last_hi[1])));
        if (s & 32) {
            const int32_t dh2 = (dh + hi[1] - last_hi[1]) / 2;
            enc.encode_symbol(diff[5], static_cast<uint8_t>(hi[2] - clamp8(dh2 + last_hi[2])));
        }
    }
    return s;
}

void Rgb12V2::init(const uint8_t *item) {
    models_.reset();
    for (int c = 0; c < 3; ++c)
        last_[c] = get_u16(item + 2 * c);
}

// The new colour becomes the reference only after decode has returned, because last_ is its input.
void Rgb12V2::decode(ArithmeticDecoder &dec, uint8_t *item) {
    uint16_t rgb[3];
    models_.decode(dec, last_, rgb);
    for (int c = 0; c < 3; ++c) {
        last_[c] = rgb[c];
        put_u16(item + 2 * c, rgb[c]);
    }
}

// Same order of steps as RgbModels::decode, taken alternately. a.last_ and b.last_ are read
// through pointers during the steps and replaced only afterwards.
TAV_LAZ_CLONES void Rgb12V2::decode_pair(Rgb12V2 &a, ArithmeticDecoder &dec_a, uint8_t *item_a, Rgb12V2 &b,
                          ArithmeticDecoder &dec_b, uint8_t *item_b) {
    RgbSteps x{a.models_, dec_a, a.last_};
    RgbSteps y{b.models_, dec_b, b.last_};
    x.mask();
    y.mask();
    x.red_low();
    y.red_low();
    x.red_high();
    y.red_high();
    x.green_low();
    y.green_low();
    x.blue_low();
    y.blue_low();
    x.green_high();
    y.green_high();
    x.blue_high();
    y.blue_high();
    uint16_t rgb_a[3], rgb_b[3];
    x.write(rgb_a);
    y.write(rgb_b);
    dec_a = x.dec;
    dec_b = y.dec;
    for (int c = 0; c < 3; ++c) {
        a.last_[c] = rgb_a[c];
        put_u16(item_a + 2 * c, rgb_a[c]);
        b.last_[c] = rgb_b[c];
        put_u16(item_b + 2 * c, rgb_b[c]);
    }
}

void Rgb12V2::encode(ArithmeticEncoder &enc, const uint8_t *item) {
    const uint16_t rgb[3] = {get_u16(item), get_u16(item + 2), get_u16(item + 4)};
    models_.encode(enc, last_, rgb);
    for (int c = 0; c < 3; ++c)
        last_[c] = rgb[c];
}

// ---- BYTE

ByteV2::ByteV2(uint32_t size) : last_(size, 0), models_(make_symbol_models(size, 256)) {}

// The length was fixed by the constructor, so item must hold at least that many bytes.
void ByteV2::init(const uint8_t *item) {
    mark_stale(models_);
    std::memcpy(last_.data(), item, last_.size());
}

// Each byte position has its own previous value and model, and the sum wraps modulo 256.
void ByteV2::decode(ArithmeticDecoder &dec, uint8_t *item) {
    const size_t size = last_.size();
    // a stream that has ended stops here, before it touches (and allocates) every model
    for (size_t i = 0; i < size && !dec.failed(); ++i)
        last_[i] = static_cast<uint8_t>(last_[i] + dec.decode_symbol(models_[i]));
    // After an early stop the remaining bytes are those of the previous record, so the item is
    // still filled completely.
    std::memcpy(item, last_.data(), size);
}

void ByteV2::encode(ArithmeticEncoder &enc, const uint8_t *item) {
    const size_t size = last_.size();
    for (size_t i = 0; i < size; ++i) {
        // The narrowing cast makes the difference wrap: from 250 to 3 it is -247, coded as 9.
        enc.encode_symbol(models_[i], static_cast<uint8_t>(item[i] - last_[i]));
        last_[i] = item[i];
    }
}

} // namespace laz
} // namespace io
} // namespace tq
