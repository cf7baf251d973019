#ifndef TAVMAR_FILEIO_LAZ_LAYERED_CHUNK_H
#define TAVMAR_FILEIO_LAZ_LAYERED_CHUNK_H

// The item list of a layered chunk (compressor 3, point formats 6-10): every field group of the
// chunk is its own arithmetic-coded layer, and every item keeps four scanner-channel contexts.

#include <tavmar/fileio/laz/laz_codec.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tq {
namespace io {
namespace laz {

class LayeredChunkCodec {
public:
    // The items must have passed parse_vlr (POINT14 first, layered types, versions 2-4).
    explicit LayeredChunkCodec(const std::vector<LazItem> &items);
    ~LayeredChunkCodec();
    LayeredChunkCodec(const LayeredChunkCodec &) = delete;
    LayeredChunkCodec &operator=(const LayeredChunkCodec &) = delete;

    uint32_t layer_count() const;

    // `chunk` holds the whole chunk: raw first record, point count, layer sizes and layers.
    // Returns the number of bytes the chunk occupies, or 0 (with `error`) when its layer table
    // does not fit `size`. Copies the first record to `record`.
    size_t begin_decode(const uint8_t *chunk, size_t size, uint8_t *record, std::string &error);
    void decode(uint8_t *record);
    // Whether a layer was read past its end since begin_decode.
    bool failed() const;

    void begin_encode(const uint8_t *record);
    void encode(const uint8_t *record);
    // Appends the whole chunk (first record, count, layer sizes, layers) to `out`.
    void finish_encode(std::vector<uint8_t> &out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace laz
} // namespace io
} // namespace tq

#endif
