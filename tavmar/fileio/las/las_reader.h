#ifndef TAVMAR_FILEIO_LAS_LAS_READER_H
#define TAVMAR_FILEIO_LAS_LAS_READER_H

// Reads the points of a LAS (1.0 to 1.4, point formats 0 to 10) or LAZ file one record at a time.

#include <tavmar/fileio/export.h>
#include <tavmar/fileio/las/las_header.h>
#include <tavmar/fileio/las/las_point.h>
#include <tavmar/fileio/las/point_records.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tq {
namespace io {

class TAV_FILEIO_EXPORT LASreader {
public:
    ~LASreader();
    LASreader(const LASreader &) = delete;
    LASreader &operator=(const LASreader &) = delete;

    // Opens the file and checks its header against it: signature, version, header size, offset to
    // point data, point format and record length, scale factors and offsets. A LAZ file (format byte with bit 7 or 6 set) needs the "laszip
    // encoded" VLR or EVLR. Null, with the reason in `error`, when the file cannot be read as LAS.
    static std::unique_ptr<LASreader> open(const std::string &file_name, std::string &error);

    const LASheader &header() const { return header_; }
    // The number of point records the header declares.
    int64_t npoints() const { return static_cast<int64_t>(point_count_); }
    // Points worth reserving memory for: for plain LAS the count capped by the records the file holds;
    // for LAZ the count capped by what the compressed bytes can plausibly hold.
    uint64_t reserve_hint() const { return reserve_hint_; }
    // Points read so far.
    uint64_t p_count() const { return read_count_; }

    // Reads the next record into `point`. False at the end of the points or on a read error; then
    // error() is empty at the end and names the problem otherwise.
    bool read_point() {
        if (buffer_index_ < buffer_records_) {
            point.decode(buffer_ + buffer_index_ * record_length_);
            ++buffer_index_;
            ++read_count_;
            return true;
        }
        return read_next();
    }
    const std::string &error() const { return error_; }

    // Whether read_records can read the file: plain LAS, or LAZ with a chunk table and a point
    // count its bytes can hold (reserve_hint() == npoints()). Other files give their records
    // through read_point alone.
    bool can_read_records() const;
    // Reads every record the file holds (at most reserve_hint()), from the first whatever
    // read_point has read, in blocks (plain LAS) or chunks (LAZ) on the threads of OpenMP
    // (OMP_NUM_THREADS; with one thread in order), each straight to the sink. Returns when every
    // block is done; read_point then gives no more. False when the file holds fewer records than
    // its header declares or on a read error: error() then says what read_point would, and
    // p_count() is the number of records before the failing one, all of them stored (later ones
    // may have been stored too).
    bool read_records(PointRecordSink &sink);

    // The current record, overwritten by every read_point.
    LASpoint point;

    void close();

private:
    LASreader();
    bool open_file(const std::string &file_name, std::string &error);
    bool open_compressed(std::string &error);
    bool fill_buffer();
    bool read_next();

    struct Impl;
    std::unique_ptr<Impl> impl_;
    LASheader header_;
    uint64_t point_count_ = 0;
    uint64_t reserve_hint_ = 0;
    uint64_t read_count_ = 0;
    std::string error_;
    // Plain LAS: a block of raw records and the read position in it.
    const uint8_t *buffer_ = nullptr;
    std::size_t buffer_records_ = 0;
    std::size_t buffer_index_ = 0;
    std::size_t record_length_ = 0;
};

// Opens readers by file name; it does not own the readers it opens.
class TAV_FILEIO_EXPORT LASreadOpener {
public:
    void set_file_name(const std::string &file_name) { file_name_ = file_name; }
    const std::string &file_name() const { return file_name_; }
    // Null, with the reason in `error`, when the file cannot be opened as LAS or LAZ.
    std::unique_ptr<LASreader> open(std::string &error) const { return LASreader::open(file_name_, error); }

private:
    std::string file_name_;
};

} // namespace io
} // namespace tq

#endif
