#ifndef TAVMAR_FILEIO_LAS_POINT_RECORDS_H
#define TAVMAR_FILEIO_LAS_POINT_RECORDS_H

// The two ends of the block-wise point readers and writers: a sink that receives decoded records
// and a source that produces records to encode. Both are called from several threads at once, each
// call for its own range of records.

#include <cstddef>
#include <cstdint>

namespace tq {
namespace io {

class PointRecordSink {
public:
    virtual ~PointRecordSink() = default;
    // `count` raw records in the file's layout, back to back; the first is record `first` of the
    // file. Runs on several threads at once, for ranges that do not overlap.
    virtual void store(uint64_t first, const uint8_t *records, std::size_t count) = 0;
    // How many records have been stored so far, in all; runs only on the thread that started the
    // read.
    virtual void progress(uint64_t stored) = 0;
};

class PointRecordSource {
public:
    virtual ~PointRecordSource() = default;
    // Writes records `first` to `first + count - 1` into `records`, raw and back to back. Runs on
    // several threads at once, for ranges that do not overlap. False stops the write.
    virtual bool fetch(uint64_t first, std::size_t count, uint8_t *records) = 0;
};

} // namespace io
} // namespace tq

#endif
