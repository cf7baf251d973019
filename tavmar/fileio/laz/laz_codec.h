#ifndef TAVMAR_FILEIO_LAZ_LAZ_CODEC_H
#define TAVMAR_FILEIO_LAZ_LAZ_CODEC_H

// LAZ point codec: the "laszip encoded" VLR, the chunked compressed point data area and the
// item codecs for point formats 0-10. The LAS header and the other VLRs belong to the caller.

#include <tavmar/fileio/export.h>
#include <tavmar/fileio/las/point_records.h>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tq {

class InputFile;

namespace io {
namespace laz {

// User id (NUL padded to 16 bytes) and record id of the VLR that marks a LAZ file.
constexpr const char *kVlrUserId = "laszip encoded";
constexpr uint16_t kVlrRecordId = 22204;

// Flag bits of the LAS point data format byte: bit 7 marks LAZ, bit 6 an unsupported variant.
constexpr uint8_t kCompressedFormatBit = 0x80;
constexpr uint8_t kUnsupportedFormatBit = 0x40;
constexpr uint8_t kPointFormatMask = 0x3F;

// Points per chunk written by PointCompressor.
constexpr uint32_t kDefaultChunkSize = 50000;
// Chunk size value meaning "every chunk stores its own point count".
constexpr uint32_t kVariableChunkSize = 0xFFFFFFFFu;

enum class ItemType : uint16_t {
    Byte = 0,
    Point10 = 6,
    GpsTime11 = 7,
    Rgb12 = 8,
    WavePacket13 = 9,
    Point14 = 10,
    Rgb14 = 11,
    RgbNir14 = 12,
    WavePacket14 = 13,
    Byte14 = 14,
};

struct LazItem {
    uint16_t type = 0;
    uint16_t size = 0;
    uint16_t version = 0;
};

// The payload of the "laszip encoded" VLR.
struct TAV_FILEIO_EXPORT LazVlr {
    uint16_t compressor = 0; // 1 point-wise, 2 point-wise chunked, 3 layered chunked
    uint16_t coder = 0;      // 0 arithmetic
    uint8_t version_major = 0;
    uint8_t version_minor = 0;
    uint16_t version_revision = 0;
    uint32_t options = 0;
    uint32_t chunk_size = kDefaultChunkSize; // kVariableChunkSize (or 0) means variable chunks
    int64_t special_evlr_count = -1;
    int64_t special_evlr_offset = -1;
    std::vector<LazItem> items;

    // Sum of the item sizes: the uncompressed record length.
    uint32_t record_length() const;
};

// Parses the VLR payload and checks it: known compressor and coder, item types, sizes and
// versions this codec decodes, items in a valid order. Leaves `out` untouched on failure.
TAV_FILEIO_EXPORT bool parse_vlr(const uint8_t *data, size_t size, LazVlr &out, std::string &error);

// Checks that the item list describes records of this point format (0-10) and length.
TAV_FILEIO_EXPORT bool check_vlr_matches(const LazVlr &vlr, uint8_t point_format, uint16_t record_length,
                                         std::string &error);

// The VLR this codec writes for a point format (0-10) and record length: compressor 2 with
// version 2 items for formats 0-5, compressor 3 with version 3 items for formats 6-10, plus an
// extra-bytes item when the record is longer than the format's standard size. Fixed chunks.
TAV_FILEIO_EXPORT bool make_vlr(uint8_t point_format, uint16_t record_length, LazVlr &out, std::string &error);

// The VLR payload bytes (34 + 6 per item).
TAV_FILEIO_EXPORT std::vector<uint8_t> vlr_payload(const LazVlr &vlr);

// Reads the compressed point data area of a LAZ file one record at a time, or, with a chunk table,
// chunk by chunk on several threads. Holds one chunk at a time per thread (the whole point data
// area only for a single-stream file or one whose chunk table was never written); nothing is sized
// from a count the file's bytes cannot hold. A damaged chunk table, a chunk that ends early or a
// point count the chunks do not hold is a failure, after which every read fails. One per stream;
// its calls are not to overlap.
class TAV_FILEIO_EXPORT PointDecompressor {
public:
    PointDecompressor();
    ~PointDecompressor();
    PointDecompressor(const PointDecompressor &) = delete;
    PointDecompressor &operator=(const PointDecompressor &) = delete;

    // `point_data_offset` is the LAS header's offset to point data, `file_size` the size of the
    // whole file (nothing beyond it is read), `point_count` the header's number of records.
    // Reads and checks the chunk table. With fixed chunks, a file whose table was never written
    // (the pointer holds its own position, or -1 without a usable offset in the last 8 bytes) is
    // read chunk after chunk instead.
    bool open(std::istream &in, uint64_t point_data_offset, uint64_t file_size, const LazVlr &vlr, uint64_t point_count,
              std::string &error);
    // The same on a file, whose size bounds the reads; its chunks are read by several threads at once.
    // The file must outlive the decompressor.
    bool open(const InputFile &file, uint64_t point_data_offset, const LazVlr &vlr, uint64_t point_count,
              std::string &error);

    // Writes the next record (vlr.record_length() bytes) in the LAS byte layout.
    bool read(uint8_t *record, std::string &error);

    uint32_t record_length() const;

    // The chunks of the chunk table; 0 when the file has none (compressor 1, or a table never
    // written), which is then read with read() alone.
    std::size_t chunk_count() const;

    // Decodes every record, from the first whatever read() has read, chunk by chunk on the threads
    // of OpenMP (OMP_NUM_THREADS; with one thread in order), each chunk straight to the sink.
    // Needs a chunk table. Returns when every chunk is done. False on a damaged chunk: `decoded`
    // is then the number of records before the first one that failed, all of them stored (later
    // ones may have been stored too), and `error` is what read() says at that record.
    bool read_chunks(PointRecordSink &sink, uint64_t &decoded, std::string &error);

private:
    struct Impl;
    bool open(const InputFile *file, std::istream *in, uint64_t point_data_offset, uint64_t file_size,
              const LazVlr &vlr, uint64_t point_count, std::string &error);
    std::unique_ptr<Impl> impl_;
};

// Writes the compressed point data area: chunks of vlr.chunk_size points, then the chunk table.
// The stream must be seekable (the chunk-table offset is patched on close).
class TAV_FILEIO_EXPORT PointCompressor {
public:
    PointCompressor();
    ~PointCompressor();
    PointCompressor(const PointCompressor &) = delete;
    PointCompressor &operator=(const PointCompressor &) = delete;

    // The stream is positioned at the start of point data (the header's offset to point data).
    bool open(std::ostream &out, const LazVlr &vlr, std::string &error);
    // Takes one record of vlr.record_length() bytes in the LAS byte layout.
    bool write(const uint8_t *record, std::string &error);
    // Compresses `count` records of the source chunk by chunk on the threads of OpenMP and writes
    // the chunks in order: the bytes are those write() gives for the same records, whatever the
    // thread count. Holds one chunk per thread. Only at a chunk boundary; a short last chunk ends
    // the writing. False when the source fails or a write fails.
    bool write_records(PointRecordSource &source, uint64_t count, std::string &error);
    // Writes the last chunk and the chunk table and patches the chunk-table offset; the stream is
    // left positioned after the chunk table.
    bool close(std::string &error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace laz
} // namespace io
} // namespace tq

#endif
