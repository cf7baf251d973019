// Version 1 item codecs (early files) and the wave packet item.

#include <tavmar/fileio/laz/pointwise_items.h>

#include <cstring>

namespace tq {
namespace io {
namespace laz {

namespace {

// Codes point records against the previous record, so that only prediction errors and change
// symbols reach the arithmetic coder. An init call loads the raw reference record and resets the
// adaptive state; decode or encode then runs once per point and leaves the current record behind
// as the next reference. The two directions mirror each other: they must use the same models,
// contexts and predictions in the same order, or the stream loses sync from that point on. The
// wave packet item keeps its core in decode_from and encode_from, which take the reference from
// the caller, and its decode and encode wrap these with the stored last record.
int32_t median3(const int32_t *v) {
    // Sorts by comparisons alone, at most three per call. For {3, 9, 5} the first test holds, 9 <
    // 5 fails, and 3 < 5 picks 5. Equal values need no special case.
    if (v[0] < v[1]) {
        if (v[1] < v[2])
            return v[1];
        return v[0] < v[2] ? v[2] : v[0];
    }
    if (v[0] < v[2])
        return v[0];
    return v[1] < v[2] ? v[2] : v[1];
}

} // namespace

// ---- POINT10 v1

Point10V1::Point10V1()
    : changed_(64), return_byte_models_(make_symbol_models(256, 256)),
      classification_models_(make_symbol_models(256, 256)), user_data_models_(make_symbol_models(256, 256)),
      ic_dx_(32, 1), ic_dy_(32, 20), ic_z_(32, 20), ic_intensity_(16, 1), ic_scan_angle_(8, 2),
      ic_point_source_(16, 1) {}

// Encoder and decoder must both start from the same 20 bytes with a zeroed difference history and
// slot, because the first medians are taken from them.
void Point10V1::init(const uint8_t *item) {
    changed_.mark_stale();
    mark_stale(return_byte_models_);
    mark_stale(classification_models_);
    mark_stale(user_data_models_);
    ic_dx_.reset();
    ic_dy_.reset();
    ic_z_.reset();
    ic_intensity_.reset();
    ic_scan_angle_.reset();
    ic_point_source_.reset();
    std::memcpy(last_, item, 20);
    std::memset(last_dx_, 0, sizeof(last_dx_));
    std::memset(last_dy_, 0, sizeof(last_dy_));
    slot_ = 0;
}

// Updates last_ in place, field by field, and copies it out at the end. A field whose change bit
// is clear therefore keeps the previous point's value.
void Point10V1::decode(ArithmeticDecoder &dec, uint8_t *item) {
    // The prediction is the median of the last three x differences, so a single outlier does not
    // disturb it. After a first dx of 10 the history {10, 0, 0} still predicts 0; after a second
    // of 12, {10, 12, 0} predicts 10.
    const int32_t dx = ic_dx_.decompress(dec, median3(last_dx_), 0);
    put_u32(last_, static_cast<uint32_t>(wrap_add(get_i32(last_), dx)));
    const uint32_t kx = ic_dx_.k();
    // The k() of the x codec picks the context for y. It is capped at 19 because ic_dy_ is built
    // with 20 contexts, so a kx of 25 uses context 19.
    const int32_t dy = ic_dy_.decompress(dec, median3(last_dy_), kx < 19 ? kx : 19);
    put_u32(last_ + 4, static_cast<uint32_t>(wrap_add(get_i32(last_ + 4), dy)));
    // Averages the uncapped k() values of x and y, rounding down: 7 and 10 give 8. The scan angle
    // below also uses this value.
    const uint32_t kz = (kx + ic_dy_.k()) / 2;
    // Unlike x and y, z is predicted directly from the previous z, with no difference history.
    put_u32(last_ + 8, static_cast<uint32_t>(ic_z_.decompress(dec, get_i32(last_ + 8), kz < 19 ? kz : 19)));
    // Six-bit mask, highest bit first in coding order: 32 for bytes 12-13, then 16, 8, 4 and 2 for
    // bytes 14 to 17, and 1 for bytes 18-19. A value of 40 means that bytes 12-13 and byte 15
    // follow.
    const uint32_t changed = dec.decode_symbol(changed_);
    if (changed != 0) {
        if (changed & 32)
            put_u16(last_ + 12, static_cast<uint32_t>(ic_intensity_.decompress(dec, get_u16(last_ + 12), 0)));
        if (changed & 16)
            last_[14] = static_cast<uint8_t>(dec.decode_symbol(return_byte_models_[last_[14]]));
        if (changed & 8)
            last_[15] = static_cast<uint8_t>(dec.decode_symbol(classification_models_[last_[15]]));
        if (changed & 4)
            last_[16] = static_cast<uint8_t>(ic_scan_angle_.decompress(dec, last_[16], kz < 3 ? 1 : 0));
        if (changed & 2)
            last_[17] = static_cast<uint8_t>(dec.decode_symbol(user_data_models_[last_[17]]));
        if (changed & 1)
            put_u16(last_ + 18, static_cast<uint32_t>(ic_point_source_.decompress(dec, get_u16(last_ + 18), 0)));
    }
    // The history is a ring of three slots. It is updated for every point, including those with a
    // zero difference, and must advance identically in encode.
    last_dx_[slot_] = dx;
    last_dy_[slot_] = dy;
    slot_ = slot_ == 2 ? 0 : slot_ + 1;
    std::memcpy(item, last_, 20);
}

// Leaves last_ untouched until the final copy, so predictions and model choices use the previous
// point, just as decode sees them.
void Point10V1::encode(ArithmeticEncoder &enc, const uint8_t *item) {
    const int32_t dx = wrap_sub(get_i32(item), get_i32(last_));
    const int32_t dy = wrap_sub(get_i32(item + 4), get_i32(last_ + 4));
    ic_dx_.compress(enc, median3(last_dx_), dx, 0);
    // Read after dx is coded, at the same moment as in decode, so that both sides derive the same
    // y and z contexts.
    const uint32_t kx = ic_dx_.k();
    ic_dy_.compress(enc, median3(last_dy_), dy, kx < 19 ? kx : 19);
    const uint32_t kz = (kx + ic_dy_.k()) / 2;
    ic_z_.compress(enc, get_i32(last_ + 8), get_i32(item + 8), kz < 19 ? kz : 19);
    const uint32_t changed = (get_u16(item + 12) != get_u16(last_ + 12) ? 32u : 0u) |
                             (item[14] != last_[14] ? 16u : 0u) | (item[15] != last_[15] ? 8u : 0u) |
                             (item[16] != last_[16] ? 4u : 0u) | (item[17] != last_[17] ? 2u : 0u) |
                             (get_u16(item + 18) != get_u16(last_ + 18) ? 1u : 0u);
    enc.encode_symbol(changed_, changed);
    if (changed & 32)
        ic_intensity_.compress(enc, get_u16(last_ + 12), get_u16(item + 12), 0);
    if (changed & 16)
        enc.encode_symbol(return_byte_models_[last_[14]], item[14]);
    if (changed & 8)
        enc.encode_symbol(classification_models_[last_[15]], item[15]);
    if (changed & 4)
        ic_scan_angle_.compress(enc, last_[16], item[16], kz < 3 ? 1 : 0);
    if (changed & 2)
        enc.encode_symbol(user_data_models_[last_[17]], item[17]);
    if (changed & 1)
        ic_point_source_.compress(enc, get_u16(last_ + 18), get_u16(item + 18), 0);
    last_dx_[slot_] = dx;
    last_dy_[slot_] = dy;
    slot_ = slot_ == 2 ? 0 : slot_ + 1;
    std::memcpy(last_, item, 20);
}

// ---- GPSTIME11 v1

GpsTime11V1::GpsTime11V1() : multiplier_(512), no_delta_(3), ic_(32, 6) {}

// A zero last_diff_ also selects the no_delta_ branch for the first coded point.
void GpsTime11V1::init(const uint8_t *item) {
    multiplier_.mark_stale();
    no_delta_.mark_stale();
    ic_.reset();
    last_time_ = static_cast<int64_t>(get_u64(item));
    last_diff_ = 0;
    jump_count_ = 0;
}

// With no known step (last_diff_ is 0) a three-way symbol is read: 0 repeats the time, 1 carries a
// difference, 2 a full 64-bit time. Otherwise the symbol is a multiple of the last step, with 510
// for a full time and 511 for a repeat.
void GpsTime11V1::decode(ArithmeticDecoder &dec, uint8_t *item) {
    if (last_diff_ == 0) {
        const uint32_t s = dec.decode_symbol(no_delta_);
        if (s == 1) {
            last_diff_ = ic_.decompress(dec, 0, 0);
            add_time(last_time_, last_diff_);
        } else if (s == 2) {
            // A full time leaves last_diff_ at 0, so the next point reads no_delta_ again.
            last_time_ = static_cast<int64_t>(dec.read_int64());
        }
    } else {
        const uint32_t s = dec.decode_symbol(multiplier_);
        if (s < 510) {
            int32_t d;
            if (s == 1) {
                d = ic_.decompress(dec, last_diff_, 1);
                last_diff_ = d;
                jump_count_ = 0;
            } else if (s == 0) {
                // Symbol 0 covers steps that are much smaller than the last one or of opposite
                // sign; a quarter of the last step is the prediction.
                d = ic_.decompress(dec, last_diff_ / 4, 2);
                // Such a step is treated as an exception and last_diff_ is kept, until the fourth
                // one makes its difference the new reference. Symbols 0 and 509 share this
                // counter, and symbol 1 clears it; other multiples leave it alone.
                if (++jump_count_ > 3) {
                    last_diff_ = d;
                    jump_count_ = 0;
                }
            } else {
                // Larger multiples get their own contexts: 2 to 9 use 3, 10 to 49 use 4, and 50 to
                // 509 use 5.
                const uint32_t context = s < 10 ? 3 : (s < 50 ? 4 : 5);
                d = ic_.decompress(dec, wrap_mul(static_cast<int32_t>(s), last_diff_), context);
                if (s == 509 && ++jump_count_ > 3) {
                    last_diff_ = d;
                    jump_count_ = 0;
                }
            }
            add_time(last_time_, d);
        } else if (s == 510) {
            // The reference step and the jump count survive a full time, so later points can still
            // be coded as multiples of the old step.
            last_time_ = static_cast<int64_t>(dec.read_int64());
        }
    }
    put_u64(item, static_cast<uint64_t>(last_time_));
}

void GpsTime11V1::encode(ArithmeticEncoder &enc, const uint8_t *item) {
    const int64_t t = static_cast<int64_t>(get_u64(item));
    // Subtracting as unsigned avoids signed overflow for times that are far apart.
    const int64_t diff64 = static_cast<int64_t>(static_cast<uint64_t>(t) - static_cast<uint64_t>(last_time_));
    if (last_diff_ == 0) {
        if (t == last_time_) {
            enc.encode_symbol(no_delta_, 0);
        } else if (fits_i32(diff64)) {
            enc.encode_symbol(no_delta_, 1);
            ic_.compress(enc, 0, static_cast<int32_t>(diff64), 0);
            last_diff_ = static_cast<int32_t>(diff64);
        } else {
            enc.encode_symbol(no_delta_, 2);
            enc.write_int64(static_cast<uint64_t>(t));
        }
    } else if (t == last_time_) {
        enc.encode_symbol(multiplier_, 511);
    } else if (fits_i32(diff64)) {
        const int32_t diff = static_cast<int32_t>(diff64);
        // Rounds the ratio to the nearest multiple; last_diff_ is nonzero in this branch. With a
        // last step of 100, a step of 250 gives 3.0, so s is 3, the prediction 300 and the error
        // -50. Decode never repeats this float arithmetic, it reads s from the stream, so rounding
        // here affects only the size of the error.
        const float q = static_cast<float>(diff) / static_cast<float>(last_diff_) + 0.5f;
        // The limits are tested before the cast, because converting a negative or too large float
        // to unsigned is undefined. A ratio of 2000 becomes 509, a negative one 0.
        const uint32_t s = q >= 509.0f ? 509u : (q <= 0.0f ? 0u : static_cast<uint32_t>(q));
        enc.encode_symbol(multiplier_, s);
        if (s == 1) {
            ic_.compress(enc, last_diff_, diff, 1);
            last_diff_ = diff;
            jump_count_ = 0;
        } else if (s == 0) {
            ic_.compress(enc, last_diff_ / 4, diff, 2);
            if (++jump_count_ > 3) {
                last_diff_ = diff;
                jump_count_ = 0;
            }
        } else {
            const uint32_t context = s < 10 ? 3 : (s < 50 ? 4 : 5);
            ic_.compress(enc, wrap_mul(static_cast<int32_t>(s), last_diff_), diff, context);
            // 509 is also the cap for larger ratios, so repeated hits suggest the reference step
            // is too small and it is replaced on the fourth.
            if (s == 509 && ++jump_count_ > 3) {
                last_diff_ = diff;
                jump_count_ = 0;
            }
        }
    } else {
        enc.encode_symbol(multiplier_, 510);
        enc.write_int64(static_cast<uint64_t>(t));
    }
    last_time_ = t;
}

// ---- RGB12 v1

Rgb12V1::Rgb12V1() : mask_(64), ic_(8, 6) {}

void Rgb12V1::init(const uint8_t *item) {
    mask_.mark_stale();
    ic_.reset();
    std::memcpy(last_, item, 6);
}

// Bit j of the mask says whether byte j changed, so a mask of 9 means that bytes 0 and 3 follow.
// Each byte position has its own context and is predicted from its previous value.
void Rgb12V1::decode(ArithmeticDecoder &dec, uint8_t *item) {
    const uint32_t s = dec.decode_symbol(mask_);
    for (uint32_t j = 0; j < 6; ++j) {
        if (s & (1u << j))
            last_[j] = static_cast<uint8_t>(ic_.decompress(dec, last_[j], j));
    }
    std::memcpy(item, last_, 6);
}

void Rgb12V1::encode(ArithmeticEncoder &enc, const uint8_t *item) {
    uint32_t s = 0;
    for (uint32_t j = 0; j < 6; ++j)
        s |= (item[j] != last_[j] ? 1u : 0u) << j;
    enc.encode_symbol(mask_, s);
    for (uint32_t j = 0; j < 6; ++j) {
        if (s & (1u << j))
            ic_.compress(enc, last_[j], item[j], j);
    }
    std::memcpy(last_, item, 6);
}

// ---- BYTE v1

ByteV1::ByteV1(uint32_t size) : last_(size, 0), ic_(8, size) {}

void ByteV1::init(const uint8_t *item) {
    ic_.reset();
    std::memcpy(last_.data(), item, last_.size());
}

// Stops early once the decoder has failed; the remaining bytes keep their previous values and the
// full item is still written.
void ByteV1::decode(ArithmeticDecoder &dec, uint8_t *item) {
    const size_t size = last_.size();
    for (size_t i = 0; i < size && !dec.failed(); ++i)
        last_[i] = static_cast<uint8_t>(ic_.decompress(dec, last_[i], static_cast<uint32_t>(i)));
    std::memcpy(item, last_.data(), size);
}

void ByteV1::encode(ArithmeticEncoder &enc, const uint8_t *item) {
    const size_t size = last_.size();
    for (size_t i = 0; i < size; ++i) {
        ic_.compress(enc, last_[i], item[i], static_cast<uint32_t>(i));
        last_[i] = item[i];
    }
}

// ---- WAVEPACKET13

WavePacket13::WavePacket13()
    : index_(256), ic_offset_(32, 1), ic_size_(32, 1), ic_return_point_(32, 1), ic_xyz_(32, 3) {
    for (SymbolModel &model : offset_)
        model.init(4);
}

// The previous offset difference and offset symbol are adaptive state as well, so they go back to
// zero together with the models.
void WavePacket13::reset_models() {
    index_.mark_stale();
    for (SymbolModel &model : offset_)
        model.mark_stale();
    ic_offset_.reset();
    ic_size_.reset();
    ic_return_point_.reset();
    ic_xyz_.reset();
    last_offset_diff_ = 0;
    last_offset_symbol_ = 0;
}

void WavePacket13::init(const uint8_t *item) {
    reset_models();
    std::memcpy(last_, item, 29);
}

// Builds the record in a local buffer and writes item last, so last and item may be the same
// memory. It does not touch last_, but it does advance the models, last_offset_symbol_ and
// last_offset_diff_.
void WavePacket13::decode_from(ArithmeticDecoder &dec, const uint8_t *last, uint8_t *item) {
    uint8_t out[29];
    out[0] = static_cast<uint8_t>(dec.decode_symbol(index_));
    // The previous offset symbol selects the model, so runs of the same case get their own
    // statistics. Each model has four symbols, which keeps the index within offset_.
    const uint32_t s = dec.decode_symbol(offset_[last_offset_symbol_]);
    last_offset_symbol_ = s;
    const uint64_t last_offset = get_u64(last + 1);
    const uint32_t last_size = get_u32(last + 9);
    uint64_t offset = last_offset;
    if (s == 1) {
        // The packet starts right where the previous one ended: offset 1000 with size 256 gives
        // 1256.
        offset = last_offset + last_size;
    } else if (s == 2) {
        // The difference is predicted from the last one coded this way; symbols 0, 1 and 3 leave
        // that value unchanged.
        last_offset_diff_ = ic_offset_.decompress(dec, last_offset_diff_, 0);
        offset = last_offset + static_cast<uint64_t>(static_cast<int64_t>(last_offset_diff_));
    } else if (s == 3) {
        offset = dec.read_int64();
    }
    put_u64(out + 1, offset);
    put_u32(out + 9, static_cast<uint32_t>(ic_size_.decompress(dec, static_cast<int32_t>(last_size), 0)));
    put_u32(out + 13, static_cast<uint32_t>(ic_return_point_.decompress(dec, get_i32(last + 13), 0)));
    // The three fields are predicted from their old 32-bit patterns as integers, each with its own
    // context.
    for (uint32_t c = 0; c < 3; ++c)
        put_u32(out + 17 + 4 * c, static_cast<uint32_t>(ic_xyz_.decompress(dec, get_i32(last + 17 + 4 * c), c)));
    std::memcpy(item, out, 29);
}

void WavePacket13::encode_from(ArithmeticEncoder &enc, const uint8_t *last, const uint8_t *item) {
    enc.encode_symbol(index_, item[0]);
    const uint64_t last_offset = get_u64(last + 1);
    const uint32_t last_size = get_u32(last + 9);
    const int64_t diff = static_cast<int64_t>(get_u64(item + 1) - last_offset);
    uint32_t s;
    // The range test comes first because symbol 2 can carry only a 32-bit difference. A zero
    // difference is tested before the size match, so it takes symbol 0 even when the last size is
    // 0.
    if (!fits_i32(diff))
        s = 3;
    else if (diff == 0)
        s = 0;
    else if (diff == static_cast<int64_t>(last_size))
        s = 1;
    else
        s = 2;
    enc.encode_symbol(offset_[last_offset_symbol_], s);
    last_offset_symbol_ = s;
    if (s == 2) {
        ic_offset_.compress(enc, last_offset_diff_, static_cast<int32_t>(diff), 0);
        last_offset_diff_ = static_cast<int32_t>(diff);
    } else if (s == 3) {
        enc.write_int64(get_u64(item + 1));
    }
    ic_size_.compress(enc, static_cast<int32_t>(last_size), get_i32(item + 9), 0);
    ic_return_point_.compress(enc, get_i32(last + 13), get_i32(item + 13), 0);
    for (uint32_t c = 0; c < 3; ++c)
        ic_xyz_.compress(enc, get_i32(last + 17 + 4 * c), get_i32(item + 17 + 4 * c), c);
}

void WavePacket13::decode(ArithmeticDecoder &dec, uint8_t *item) {
    decode_from(dec, last_, item);
    std::memcpy(last_, item, 29);
}

void WavePacket13::encode(ArithmeticEncoder &enc, const uint8_t *item) {
    encode_from(enc, last_, item);
    std::memcpy(last_, item, 29);
}

} // namespace laz
} // namespace io
} // namespace tq
