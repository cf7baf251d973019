#ifndef TAVMAR_FILEIO_LAZ_ARITHMETIC_CODER_H
#define TAVMAR_FILEIO_LAZ_ARITHMETIC_CODER_H

// The 32-bit binary arithmetic coder of LAZ with its adaptive bit and symbol models.
// Everything here is inline: it is the inner loop of every item codec.

#include <cstdint>
#include <memory>
#include <vector>

namespace tq {
namespace io {
namespace laz {

// The hot coder paths are forced inline; model updates and the slow end-of-buffer refill stay out
// of line.
#if defined(__GNUC__) || defined(__clang__)
#ifndef TAV_LAZ_TABLE_EXTRA_BITS
#define TAV_LAZ_TABLE_EXTRA_BITS 0
#endif
#define TAV_LAZ_HOT inline __attribute__((always_inline))
#define TAV_LAZ_COLD __attribute__((noinline, cold))
#define TAV_LAZ_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define TAV_LAZ_HOT inline
#define TAV_LAZ_COLD
#define TAV_LAZ_UNLIKELY(x) (x)
#endif

constexpr uint32_t kMinLength = 0x01000000u;
constexpr uint32_t kMaxLength = 0xFFFFFFFFu;
constexpr uint32_t kBitShift = 13;
constexpr uint32_t kBitMaxCount = 1u << kBitShift;
constexpr uint32_t kSymbolShift = 15;
constexpr uint32_t kSymbolMaxCount = 1u << kSymbolShift;

struct BitModel {
    uint32_t count0 = 1;
    uint32_t total = 2;
    uint32_t p0 = 1u << 12;
    uint32_t cycle = 4;
    uint32_t until = 4;

    void reset() { *this = BitModel(); }
    TAV_LAZ_COLD void update() {
        total += cycle;
        if (total > kBitMaxCount) {
            total = (total + 1) >> 1;
            count0 = (count0 + 1) >> 1;
            if (count0 == total)
                ++total;
        }
        const uint32_t scale = 0x80000000u / total;
        p0 = (count0 * scale) >> (31 - kBitShift);
        cycle = (5 * cycle) >> 2;
        if (cycle > 64)
            cycle = 64;
        until = cycle;
    }
};

// Adaptive model over n symbols. Reset is lazy: a stale model resets itself on first use, so
// unused models of a chunk cost nothing. One cache line of state per model.
class alignas(64) SymbolModel {
public:
    SymbolModel() = default;
    explicit SymbolModel(uint32_t symbols) { init(symbols); }
    SymbolModel(const SymbolModel &) = delete;
    SymbolModel &operator=(const SymbolModel &) = delete;
    SymbolModel(SymbolModel &&) = default;
    SymbolModel &operator=(SymbolModel &&) = default;

    void init(uint32_t symbols) {
        symbols_ = symbols;
        last_symbol_ = symbols - 1;
        table_size_ = 0;
        table_shift_ = 0;
        if (symbols > 16) {
            // about one symbol per table bucket, so that the search rarely needs a step
            uint32_t bits = 3;
            while (symbols > (1u << bits))
                ++bits;
            bits += TAV_LAZ_TABLE_EXTRA_BITS;
            if (bits > kSymbolShift)
                bits = kSymbolShift;
            table_size_ = (1u << bits) + 2;
            table_shift_ = kSymbolShift - bits;
        }
        storage_.reset();
        table_storage_.reset();
        symbols_data_ = nullptr;
        table_ = nullptr;
        stale_ = true;
    }

    void mark_stale() { stale_ = true; }
    TAV_LAZ_HOT void ensure_fresh() {
        if (TAV_LAZ_UNLIKELY(stale_))
            reset();
    }
    TAV_LAZ_COLD void reset() {
        if (!storage_)
            allocate();
        for (uint32_t k = 0; k < symbols_; ++k)
            symbols_data_[k].count = 1;
        total_ = 0;
        update_cycle_ = symbols_;
        update();
        update_cycle_ = (symbols_ + 6) >> 1;
        until_ = update_cycle_;
        stale_ = false;
    }
    TAV_LAZ_COLD void update() {
        Symbol *data = symbols_data_;
        total_ += update_cycle_;
        if (total_ > kSymbolMaxCount) {
            total_ = 0;
            for (uint32_t k = 0; k < symbols_; ++k) {
                data[k].count = static_cast<uint16_t>((data[k].count + 1) >> 1);
                total_ += data[k].count;
            }
        }
        const uint32_t scale = 0x80000000u / total_;
        uint32_t sum = 0;
        for (uint32_t k = 0; k < symbols_; ++k) {
            data[k].dist = static_cast<uint16_t>((scale * sum) >> (31 - kSymbolShift));
            sum += data[k].count;
        }
        if (table_size_ != 0) {
            // table_[j] = largest symbol whose distribution value is <= j << table_shift_;
            // distribution values stay below 2^15, so every bucket index stays below table_size_ - 2
            uint16_t *table = table_;
            const uint32_t shift = table_shift_;
            uint32_t j = 0;
            for (uint32_t k = 1; k < symbols_; ++k) {
                const uint32_t d = data[k].dist;
                if (d == 0)
                    continue;
                const uint32_t end = ((d - 1) >> shift) + 1;
                const uint16_t symbol = static_cast<uint16_t>(k - 1);
                for (; j < end; ++j)
                    table[j] = symbol;
            }
            for (; j < table_size_; ++j)
                table[j] = static_cast<uint16_t>(symbols_ - 1);
        }
        update_cycle_ = (5 * update_cycle_) >> 2;
        const uint32_t max_cycle = (symbols_ + 6) << 3;
        if (update_cycle_ > max_cycle)
            update_cycle_ = max_cycle;
        until_ = update_cycle_;
    }
    TAV_LAZ_HOT void count(uint32_t symbol) {
        ++symbols_data_[symbol].count;
        if (TAV_LAZ_UNLIKELY(--until_ == 0))
            update();
    }
    uint32_t dist(uint32_t symbol) const { return symbols_data_[symbol].dist; }

    // Distribution value and count of a symbol side by side: a decode reads dist[s] and
    // dist[s + 1] and counts s, mostly within one cache line. 16 bits suffice (distribution
    // < 2^15, counts < 2^15 + the longest cycle).
    struct Symbol {
        uint16_t dist;
        uint16_t count;
    };

    Symbol *symbols_data_ = nullptr;
    uint16_t *table_ = nullptr;
    uint32_t until_ = 0;
    uint32_t table_shift_ = 0;
    uint32_t table_size_ = 0;
    uint32_t last_symbol_ = 0;
    uint32_t symbols_ = 0;
    uint32_t total_ = 0;
    uint32_t update_cycle_ = 0;
    bool stale_ = true;

private:
    // Storage comes with the first use, so that large model sets cost only what a file uses.
    // The symbols have three spare entries, read but never used after the last symbol.
    void allocate() {
        storage_.reset(new Symbol[symbols_ + 3]());
        symbols_data_ = storage_.get();
        table_storage_.reset(table_size_ != 0 ? new uint16_t[table_size_]() : nullptr);
        table_ = table_storage_.get();
    }

    std::unique_ptr<Symbol[]> storage_;
    std::unique_ptr<uint16_t[]> table_storage_;
};

static_assert(sizeof(SymbolModel) == 64, "a symbol model's state fills one cache line");

inline std::vector<SymbolModel> make_symbol_models(uint32_t count, uint32_t symbols) {
    std::vector<SymbolModel> models;
    models.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        models.emplace_back(symbols);
    return models;
}

inline void mark_stale(std::vector<SymbolModel> &models) {
    for (SymbolModel &model : models)
        model.mark_stale();
}

// Decodes from a byte range; reading past its end yields zeros and sets failed().
class ArithmeticDecoder {
public:
    void init(const uint8_t *begin, const uint8_t *end) {
        next_ = begin;
        end_ = end;
        failed_ = false;
        length_ = kMaxLength;
        value_ = 0;
        for (int i = 0; i < 4; ++i)
            value_ = (value_ << 8) | next_byte();
    }

    bool failed() const { return failed_; }
    void fail() { failed_ = true; }
    const uint8_t *position() const { return next_; }

    TAV_LAZ_HOT uint32_t decode_bit(BitModel &model) {
        const uint32_t x = model.p0 * (length_ >> kBitShift);
        uint32_t bit;
        if (value_ < x) {
            bit = 0;
            length_ = x;
            ++model.count0;
        } else {
            bit = 1;
            value_ -= x;
            length_ -= x;
        }
        renormalise();
        if (TAV_LAZ_UNLIKELY(--model.until == 0))
            model.update();
        return bit;
    }

    TAV_LAZ_HOT uint32_t decode_symbol(SymbolModel &model) {
        model.ensure_fresh();
        const SymbolModel::Symbol *data = model.symbols_data_;
        const uint32_t full = length_;
        const uint32_t length = full >> kSymbolShift;
        uint32_t symbol;
        uint32_t x, y;
        if (model.table_size_ != 0) {
            // symbol = largest s with dist[s] <= value / length; the table narrows the candidates
            // to [table[j], table[j + 1]]
            const uint32_t dv = value_ / length;
            uint32_t j = dv >> model.table_shift_;
            const uint32_t last_bucket = model.table_size_ - 2;
            if (j > last_bucket)
                j = last_bucket;
            const uint32_t first = model.table_[j];
            const uint32_t top = model.table_[j + 1];
            if (TAV_LAZ_UNLIKELY(top > first + 3)) {
                symbol = first;
                uint32_t upper = top + 1;
                while (upper > symbol + 1) {
                    const uint32_t mid = (symbol + upper) >> 1;
                    if (data[mid].dist > dv)
                        upper = mid;
                    else
                        symbol = mid;
                }
            } else {
                // up to three candidates after the first: the distribution rises with the
                // symbol, so the answer is the first plus the number of them at or below dv
                // (counted without branches; the spare entries keep the reads in bounds)
                const uint32_t more = top - first;
                symbol = first + ((more >= 1 ? 1u : 0u) & (data[first + 1].dist <= dv ? 1u : 0u)) +
                         ((more >= 2 ? 1u : 0u) & (data[first + 2].dist <= dv ? 1u : 0u)) +
                         ((more >= 3 ? 1u : 0u) & (data[first + 3].dist <= dv ? 1u : 0u));
            }
            x = data[symbol].dist * length;
            // there are spare symbol entries after the last symbol, so the load is always in bounds
            const uint32_t next = data[symbol + 1].dist * length;
            y = symbol != model.last_symbol_ ? next : full;
        } else {
            symbol = 0;
            uint32_t upper = model.symbols_;
            x = 0;
            y = full;
            uint32_t mid = upper >> 1;
            do {
                const uint32_t z = length * data[mid].dist;
                if (z > value_) {
                    upper = mid;
                    y = z;
                } else {
                    symbol = mid;
                    x = z;
                }
                mid = (symbol + upper) >> 1;
            } while (mid != symbol);
        }
        value_ -= x;
        length_ = y - x;
        renormalise();
        model.count(symbol);
        return symbol;
    }

    TAV_LAZ_HOT uint32_t read_bits(uint32_t bits) {
        if (bits > 19) {
            const uint32_t low = read_few_bits(16);
            const uint32_t high = read_few_bits(bits - 16);
            return (high << 16) | low;
        }
        return read_few_bits(bits);
    }
    uint32_t read_short() { return read_bits(16); }
    uint32_t read_int() {
        const uint32_t low = read_short();
        const uint32_t high = read_short();
        return (high << 16) | low;
    }
    uint64_t read_int64() {
        const uint64_t low = read_int();
        const uint64_t high = read_int();
        return (high << 32) | low;
    }

private:
    TAV_LAZ_HOT uint32_t read_few_bits(uint32_t bits) {
        length_ >>= bits;
        uint32_t symbol = value_ / length_;
        value_ -= length_ * symbol;
        renormalise();
        return symbol;
    }
    uint8_t next_byte() {
        if (next_ < end_)
            return *next_++;
        failed_ = true;
        return 0;
    }
    // Shifts in bytes until the length is back to at least kMinLength. Away from the end of the
    // range the 0 to 3 bytes come from one 4-byte read, without a branch on their number; near
    // it, byte by byte with the check.
    TAV_LAZ_HOT void renormalise() {
        if (TAV_LAZ_UNLIKELY(end_ - next_ < 4)) {
            if (length_ < kMinLength)
                renormalise_near_end();
            return;
        }
        // the length is never 0: every coded interval is at least one unit wide
        const uint32_t n = static_cast<uint32_t>(__builtin_clz(length_)) >> 3;
        const uint64_t word = (static_cast<uint64_t>(next_[0]) << 24) | (static_cast<uint64_t>(next_[1]) << 16) |
                              (static_cast<uint64_t>(next_[2]) << 8) | static_cast<uint64_t>(next_[3]);
        const uint32_t bits = 8 * n;
        value_ = static_cast<uint32_t>((static_cast<uint64_t>(value_) << bits) | (word >> (32 - bits)));
        length_ <<= bits;
        next_ += n;
    }
    // Inline too, so that a decoder copied into locals stays in registers.
    void renormalise_near_end() {
        do {
            value_ = (value_ << 8) | next_byte();
            length_ <<= 8;
        } while (length_ < kMinLength);
    }

    const uint8_t *next_ = nullptr;
    const uint8_t *end_ = nullptr;
    uint32_t value_ = 0;
    uint32_t length_ = kMaxLength;
    bool failed_ = false;
};

// Encodes into a growing byte buffer that keeps its capacity across chunks.
class ArithmeticEncoder {
public:
    void init() {
        bytes_.clear();
        base_ = 0;
        length_ = kMaxLength;
    }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

    void encode_bit(BitModel &model, uint32_t bit) {
        const uint32_t x = model.p0 * (length_ >> kBitShift);
        if (bit == 0) {
            length_ = x;
            ++model.count0;
        } else {
            add_to_base(x);
            length_ -= x;
        }
        if (length_ < kMinLength)
            renormalise();
        if (--model.until == 0)
            model.update();
    }

    void encode_symbol(SymbolModel &model, uint32_t symbol) {
        model.ensure_fresh();
        uint32_t x;
        if (symbol == model.last_symbol_) {
            x = model.dist(symbol) * (length_ >> kSymbolShift);
            add_to_base(x);
            length_ -= x;
        } else {
            length_ >>= kSymbolShift;
            x = model.dist(symbol) * length_;
            add_to_base(x);
            length_ = model.dist(symbol + 1) * length_ - x;
        }
        if (length_ < kMinLength)
            renormalise();
        model.count(symbol);
    }

    void write_bits(uint32_t bits, uint32_t value) {
        if (bits > 19) {
            write_short(value & 0xFFFFu);
            value >>= 16;
            bits -= 16;
        }
        length_ >>= bits;
        add_to_base(value * length_);
        if (length_ < kMinLength)
            renormalise();
    }
    void write_short(uint32_t value) { write_bits(16, value); }
    void write_int(uint32_t value) {
        write_short(value & 0xFFFFu);
        write_short(value >> 16);
    }
    void write_int64(uint64_t value) {
        write_int(static_cast<uint32_t>(value));
        write_int(static_cast<uint32_t>(value >> 32));
    }

    void done() {
        uint32_t extra;
        if (length_ > 2 * kMinLength) {
            add_to_base(kMinLength);
            length_ = kMinLength >> 1;
            extra = 3;
        } else {
            add_to_base(kMinLength >> 1);
            length_ = kMinLength >> 9;
            extra = 2;
        }
        renormalise();
        bytes_.insert(bytes_.end(), extra, 0);
    }

private:
    void add_to_base(uint32_t x) {
        const uint32_t old_base = base_;
        base_ += x;
        if (base_ < old_base)
            propagate_carry();
    }
    void propagate_carry() {
        for (size_t i = bytes_.size(); i-- > 0;) {
            if (bytes_[i] == 0xFF) {
                bytes_[i] = 0;
            } else {
                ++bytes_[i];
                return;
            }
        }
    }
    void renormalise() {
        do {
            bytes_.push_back(static_cast<uint8_t>(base_ >> 24));
            base_ <<= 8;
            length_ <<= 8;
        } while (length_ < kMinLength);
    }

    std::vector<uint8_t> bytes_;
    uint32_t base_ = 0;
    uint32_t length_ = kMaxLength;
};

} // namespace laz
} // namespace io
} // namespace tq

#endif
