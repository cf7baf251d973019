#ifndef TAVMAR_FILEIO_LAZ_INTEGER_CODEC_H
#define TAVMAR_FILEIO_LAZ_INTEGER_CODEC_H

// Codes an integer as a corrector against a prediction: a magnitude class k per context, then
// the position inside the class with models shared by all contexts, plus raw low bits.

#include <tavmar/fileio/laz/arithmetic_coder.h>

#include <cstdint>
#include <vector>

namespace tq {
namespace io {
namespace laz {

class IntegerCodec {
public:
    IntegerCodec() = default;
    IntegerCodec(uint32_t bits, uint32_t contexts) { init(bits, contexts); }

    void init(uint32_t bits, uint32_t contexts) {
        if (bits > 0 && bits < 32) {
            corr_bits_ = bits;
            corr_range_ = 1u << bits;
            corr_min_ = -static_cast<int32_t>(1u << (bits - 1));
            corr_max_ = static_cast<int32_t>((1u << (bits - 1)) - 1);
        } else {
            corr_bits_ = 32;
            corr_range_ = 0;
            corr_min_ = INT32_MIN;
            corr_max_ = INT32_MAX;
        }
        k_models_.clear();
        k_models_.reserve(contexts);
        for (uint32_t c = 0; c < contexts; ++c)
            k_models_.emplace_back(corr_bits_ + 1);
        position_models_.clear();
        position_models_.reserve(corr_bits_ + 1);
        position_models_.emplace_back(2); // unused slot for k = 0
        for (uint32_t i = 1; i <= corr_bits_; ++i)
            position_models_.emplace_back(1u << (i < 8 ? i : 8));
        reset();
    }

    void reset() {
        for (SymbolModel &model : k_models_)
            model.mark_stale();
        for (SymbolModel &model : position_models_)
            model.mark_stale();
        bit_model_.reset();
        k_ = 0;
    }

    // k of the most recent call.
    uint32_t k() const { return k_; }

    TAV_LAZ_HOT int32_t decompress(ArithmeticDecoder &dec, int32_t prediction, uint32_t context) {
        return decompress_rest(dec, prediction, decompress_k(dec, context));
    }
    // decompress() in two steps, the magnitude class first, so that callers can interleave streams.
    TAV_LAZ_HOT uint32_t decompress_k(ArithmeticDecoder &dec, uint32_t context) {
        k_ = dec.decode_symbol(k_models_[context]);
        return k_;
    }
    TAV_LAZ_HOT int32_t decompress_rest(ArithmeticDecoder &dec, int32_t prediction, uint32_t k) {
        int32_t corrector;
        if (k == 0) {
            corrector = static_cast<int32_t>(dec.decode_bit(bit_model_));
        } else if (k < 32) {
            uint32_t c;
            if (k <= 8) {
                c = dec.decode_symbol(position_models_[k]);
            } else {
                const uint32_t t = k - 8;
                c = dec.decode_symbol(position_models_[k]);
                c = (c << t) | dec.read_bits(t);
            }
            // c + 1 in the upper half of the class, c - (2^k - 1) in the lower one; without a branch,
            // the sign of a corrector being as random as the data
            const uint32_t lower = c < (1u << (k - 1)) ? 1u : 0u;
            corrector = static_cast<int32_t>(c + 1 - (lower << k));
        } else {
            corrector = corr_min_;
        }
        uint32_t value = static_cast<uint32_t>(prediction) + static_cast<uint32_t>(corrector);
        if (corr_range_ != 0) {
            // back into [0, range): up when negative, otherwise down when at or past the range
            const uint32_t below = static_cast<int32_t>(value) < 0 ? 1u : 0u;
            const uint32_t above = below == 0 && value >= corr_range_ ? 1u : 0u;
            value += (corr_range_ & (0u - below)) - (corr_range_ & (0u - above));
        }
        return static_cast<int32_t>(value);
    }

    void compress(ArithmeticEncoder &enc, int32_t prediction, int32_t real, uint32_t context) {
        int32_t corrector = static_cast<int32_t>(static_cast<uint32_t>(real) - static_cast<uint32_t>(prediction));
        if (corrector < corr_min_)
            corrector = static_cast<int32_t>(static_cast<uint32_t>(corrector) + corr_range_);
        else if (corrector > corr_max_)
            corrector = static_cast<int32_t>(static_cast<uint32_t>(corrector) - corr_range_);
        const uint32_t a =
            corrector <= 0 ? 0u - static_cast<uint32_t>(corrector) : static_cast<uint32_t>(corrector) - 1;
        const uint32_t k = a == 0 ? 0u : 32u - static_cast<uint32_t>(__builtin_clz(a));
        k_ = k;
        enc.encode_symbol(k_models_[context], k);
        if (k == 0) {
            enc.encode_bit(bit_model_, static_cast<uint32_t>(corrector));
        } else if (k < 32) {
            const uint32_t c = corrector < 0 ? static_cast<uint32_t>(corrector) + ((1u << k) - 1)
                                             : static_cast<uint32_t>(corrector) - 1;
            if (k <= 8) {
                enc.encode_symbol(position_models_[k], c);
            } else {
                const uint32_t t = k - 8;
                enc.encode_symbol(position_models_[k], c >> t);
                enc.write_bits(t, c & ((1u << t) - 1));
            }
        }
    }

private:
    uint32_t corr_bits_ = 32;
    uint32_t corr_range_ = 0;
    int32_t corr_min_ = INT32_MIN;
    int32_t corr_max_ = INT32_MAX;
    uint32_t k_ = 0;
    std::vector<SymbolModel> k_models_;
    std::vector<SymbolModel> position_models_;
    BitModel bit_model_;
};

} // namespace laz
} // namespace io
} // namespace tq

#endif
