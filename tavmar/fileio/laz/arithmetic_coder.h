#ifndef TAVMAR_FILEIO_LAZ_ARITHMETIC_CODER_H
#define TAVMAR_FILEIO_LAZ_ARITHMETIC_CODER_H

// The 32-bit binary arithmetic coder of LAZ with its adaptive bit and symbol models.
// Everything here is inline: it is the inner loop of every item codec.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tq {
namespace io {
namespace laz {

// The per-symbol paths are forced inline; model updates stay out of line.
#if defined(__GNUC__) || defined(__clang__)
#define TAV_LAZ_HOT inline __attribute__((always_inline))
#define TAV_LAZ_COLD __attribute__((noinline, cold))
#define TAV_LAZ_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define TAV_LAZ_HOT inline
#define TAV_LAZ_COLD
#define TAV_LAZ_UNLIKELY(x) (x)
#endif

// The item decoders are built twice, for the base x86-64 and for processors with BMI2 and LZCNT
// (shifts by any register, a leading-zero count: the renormalisation's steps); the loader picks
// one when the library is loaded. Both decode the same. Only on functions defined in a .cpp file.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TAV_LAZ_CLONES __attribute__((target_clones("default", "arch=x86-64-v3")))
#else
#define TAV_LAZ_CLONES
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
// unused models of a chunk cost nothing. A symbol's distribution value and count sit side by side,
// and the fields a symbol's coding reads fill the first cache line of the model: one coded symbol
// then touches few lines.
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
        // about one symbol per table bucket, so that the search rarely needs a step
        uint32_t bits = 3;
        while (symbols > (1u << bits))
            ++bits;
        table_size_ = (1u << bits) + 2;
        table_shift_ = kSymbolShift - bits;
        storage_.reset();
        cells_ = nullptr;
        narrow_table_ = nullptr;
        table_ = nullptr;
        stale_ = true;
        buckets_ = 0;
    }

    void mark_stale() {
        stale_ = true;
        buckets_ = 0;
    }
    TAV_LAZ_HOT void ensure_fresh() {
        if (TAV_LAZ_UNLIKELY(stale_))
            reset();
    }
    TAV_LAZ_COLD void reset() {
        if (!storage_)
            allocate();
        for (uint32_t k = 0; k < symbols_; ++k)
            cells_[2 * k + 1] = 1;
        total_ = 0;
        update_cycle_ = symbols_;
        update();
        update_cycle_ = (symbols_ + 6) >> 1;
        until_ = update_cycle_;
        stale_ = false;
        buckets_ = table_size_ - 1;
    }
    // The bucket of a decoded value past the live buckets: a stale model is reset first, and a
    // value past the table (only from a damaged stream) takes the last bucket.
    TAV_LAZ_COLD uint32_t fresh_bucket(uint32_t bucket) {
        ensure_fresh();
        return bucket < buckets_ ? bucket : buckets_ - 1;
    }
    TAV_LAZ_COLD void update() {
        total_ += update_cycle_;
        if (total_ > kSymbolMaxCount) {
            total_ = 0;
            for (uint32_t k = 0; k < symbols_; ++k) {
                const uint16_t halved = static_cast<uint16_t>((cells_[2 * k + 1] + 1) >> 1);
                cells_[2 * k + 1] = halved;
                total_ += halved;
            }
        }
        // Distribution values, and with them the table: table[j] = largest symbol whose value is
        // <= j << table_shift_ (values are below 2^15, so no bucket passes the table).
        if (narrow_table_ != nullptr)
            fill(narrow_table_);
        else
            fill(table_);
        update_cycle_ = (5 * update_cycle_) >> 2;
        const uint32_t max_cycle = (symbols_ + 6) << 3;
        if (update_cycle_ > max_cycle)
            update_cycle_ = max_cycle;
        until_ = update_cycle_;
    }
    // Symbol k - 1 takes the buckets from the last one taken up to the one holding k's value; four
    // entries are written at once without a test (the table has room past its end), which covers
    // the usual one or two, and a loop writes the rest.
    template <class Entry> void fill(Entry *table) {
        const uint32_t scale = 0x80000000u / total_;
        const uint32_t shift = table_shift_;
        const uint32_t round_up = (1u << shift) - 1;
        cells_[0] = 0;
        uint32_t sum = cells_[1];
        uint32_t j = 0;
        for (uint32_t k = 1; k < symbols_; ++k) {
            const uint32_t value = (scale * sum) >> (31 - kSymbolShift);
            cells_[2 * k] = static_cast<uint16_t>(value);
            sum += cells_[2 * k + 1];
            const uint32_t end = (value + round_up) >> shift;
            const Entry previous = static_cast<Entry>(k - 1);
            table[j] = table[j + 1] = table[j + 2] = table[j + 3] = previous;
            for (uint32_t b = j + 4; b < end; ++b)
                table[b] = previous;
            j = end > j ? end : j;
        }
        for (; j < table_size_; ++j)
            table[j] = static_cast<Entry>(symbols_ - 1);
    }
    // The last symbol in [first, last] whose distribution value is <= dv, by bisection: the
    // search where a table bucket spans several symbols.
    TAV_LAZ_COLD size_t search(size_t first, size_t last, uint32_t dv) const {
        size_t symbol = first;
        size_t upper = last + 1;
        while (upper > symbol + 1) {
            const size_t mid = (symbol + upper) >> 1;
            if (cells_[2 * mid] > dv)
                upper = mid;
            else
                symbol = mid;
        }
        return symbol;
    }
    TAV_LAZ_HOT uint32_t distribution(uint32_t symbol) const { return cells_[2 * symbol]; }
    TAV_LAZ_HOT void count(size_t symbol) {
        ++cells_[2 * symbol + 1];
        if (TAV_LAZ_UNLIKELY(--until_ == 0))
            update();
    }

    // distribution value of symbol k at cells_[2k], its count at cells_[2k + 1]; 16 bits suffice
    // (distribution < 2^15, counts < 2^15 + the longest cycle)
    uint16_t *cells_ = nullptr;
    // the table in bytes for up to 256 symbols (the one in use), in 16-bit entries otherwise
    uint8_t *narrow_table_ = nullptr;
    uint16_t *table_ = nullptr;
    uint32_t table_shift_ = 0;
    // table_size_ - 1 when fresh, 0 when stale: a decoded bucket below it can be looked up
    uint32_t buckets_ = 0;
    uint32_t table_size_ = 0;
    uint32_t last_symbol_ = 0;
    uint32_t until_ = 0;
    uint32_t symbols_ = 0;
    bool stale_ = true;
    uint32_t total_ = 0;
    uint32_t update_cycle_ = 0;

private:
    // Storage comes with the first use, so that large model sets cost only what a file uses.
    // The distribution ends with three entries above any value the search compares, so that it
    // may look past the last symbol without a bound check.
    void allocate() {
        const size_t cells = 2 * (static_cast<size_t>(symbols_) + 3);
        const bool narrow = symbols_ <= 256;
        const size_t table_cells = narrow ? (table_size_ + 3) / 2 : table_size_ + 2;
        storage_.reset(new uint16_t[cells + table_cells]());
        cells_ = storage_.get();
        for (uint32_t k = symbols_; k < symbols_ + 3; ++k)
            cells_[2 * k] = 0xFFFF;
        if (narrow)
            narrow_table_ = reinterpret_cast<uint8_t *>(cells_ + cells);
        else
            table_ = cells_ + cells;
    }

    std::unique_ptr<uint16_t[]> storage_;
};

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

// Decodes from a byte range; reading past its end yields zeros and sets failed(). Small and
// copyable: the hot item decoders work on a local copy, which stays in registers, and store it
// back when the item is done.
class ArithmeticDecoder {
public:
    void init(const uint8_t *begin, const uint8_t *end) {
        next_ = begin;
        end_ = end;
        // Below four bytes every read goes byte by byte: the limit is then the start, which any
        // position reaches (also for an empty range, whose pointers may be null).
        word_end_ = reinterpret_cast<uintptr_t>(end - begin >= 4 ? end - 3 : begin);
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
        if (length_ < kMinLength)
            renormalise();
        if (TAV_LAZ_UNLIKELY(--model.until == 0))
            model.update();
        return bit;
    }

    TAV_LAZ_HOT uint32_t decode_symbol(SymbolModel &model) {
        const uint32_t length = length_ >> kSymbolShift;
        const uint32_t dv = value_ / length;
        uint32_t bucket = dv >> model.table_shift_;
        if (TAV_LAZ_UNLIKELY(bucket >= model.buckets_))
            bucket = model.fresh_bucket(bucket);
        // The symbol is the last one in [table_[j], table_[j + 1]] whose distribution value is
        // <= dv. Past table_[j + 1] every value is above dv (the table's definition, and the end
        // entries), so where that range is short the two next values are compared at once.
        // (Indices are size_t so that they fold into the loads' addressing.)
        const uint16_t *cells = model.cells_;
        const size_t j = bucket;
        size_t symbol, last;
        if (TAV_LAZ_UNLIKELY(model.narrow_table_ == nullptr)) {
            symbol = model.table_[j];
            last = model.table_[j + 1];
        } else {
            symbol = model.narrow_table_[j];
            last = model.narrow_table_[j + 1];
        }
        if (TAV_LAZ_UNLIKELY(last > symbol + 2)) {
            symbol = model.search(symbol, last, dv);
        } else {
            symbol += static_cast<size_t>(cells[2 * symbol + 2] <= dv) + static_cast<size_t>(cells[2 * symbol + 4] <= dv);
        }
        const uint32_t x = cells[2 * symbol] * length;
        const uint32_t y = symbol != model.last_symbol_ ? cells[2 * symbol + 2] * length : length_;
        value_ -= x;
        length_ = y - x;
        normalise();
        model.count(symbol);
        return static_cast<uint32_t>(symbol);
    }

    TAV_LAZ_HOT uint32_t read_bits(uint32_t bits) {
        if (TAV_LAZ_UNLIKELY(bits > 19)) {
            const uint32_t low = read_raw(16);
            return (read_raw(bits - 16) << 16) | low;
        }
        return read_raw(bits);
    }
    uint32_t read_short() { return read_raw(16); }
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
    // bits <= 19
    TAV_LAZ_HOT uint32_t read_raw(uint32_t bits) {
        length_ >>= bits;
        const uint32_t symbol = value_ / length_;
        value_ -= length_ * symbol;
        normalise();
        return symbol;
    }
    uint8_t next_byte() {
        if (next_ < end_)
            return *next_++;
        failed_ = true;
        return 0;
    }
    // Brings length_ back to at least kMinLength, a byte at a time: as many bytes as length_ has
    // leading zero bytes, taken in one read while four bytes are left.
    // (Nothing here may be out of line: a call would take the decoder's address and keep the hot
    // decoders' local copy out of registers.)
    TAV_LAZ_HOT void renormalise() {
        if (TAV_LAZ_UNLIKELY(reinterpret_cast<uintptr_t>(next_) >= word_end_)) {
            do {
                value_ = (value_ << 8) | next_byte();
                length_ <<= 8;
            } while (length_ < kMinLength);
            return;
        }
        const uint32_t shift = static_cast<uint32_t>(__builtin_clz(length_ | 1u)) & ~7u;
        uint32_t word;
        std::memcpy(&word, next_, 4);
        word = big_endian(word);
        value_ = (value_ << shift) | (word >> (32 - shift));
        length_ <<= shift;
        next_ += shift >> 3;
    }
    // renormalise() where needed, without a branch on length_: after a symbol of random data
    // whether it is needed is as random as the data.
    TAV_LAZ_HOT void normalise() {
        if (TAV_LAZ_UNLIKELY(reinterpret_cast<uintptr_t>(next_) >= word_end_)) {
            if (length_ < kMinLength)
                renormalise();
            return;
        }
        // 0 when length_ is large enough
        const uint32_t shift = static_cast<uint32_t>(__builtin_clz(length_ | 1u)) & ~7u;
        uint32_t word;
        std::memcpy(&word, next_, 4);
        word = big_endian(word);
        value_ = static_cast<uint32_t>(((static_cast<uint64_t>(value_) << 32) | word) >> (32 - shift));
        length_ <<= shift;
        next_ += shift >> 3;
    }
    static uint32_t big_endian(uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        return __builtin_bswap32(word);
#else
        return word;
#endif
    }

    const uint8_t *next_ = nullptr;
    const uint8_t *end_ = nullptr;
    // one past the last address a whole 4-byte word can be read from
    uintptr_t word_end_ = 0;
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
            x = model.distribution(symbol) * (length_ >> kSymbolShift);
            add_to_base(x);
            length_ -= x;
        } else {
            length_ >>= kSymbolShift;
            x = model.distribution(symbol) * length_;
            add_to_base(x);
            length_ = model.distribution(symbol + 1) * length_ - x;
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
