#ifndef TAVMAR_FILEIO_LAS_LAS_WRITER_H
#define TAVMAR_FILEIO_LAS_LAS_WRITER_H

// Writes a LAS or LAZ file one point record at a time. The file is written under a temporary
// name beside the target and renamed over the target only when close() succeeds; a writer
// destroyed before that removes the temporary file and leaves the target as it was.

#include <tavmar/fileio/export.h>
#include <tavmar/fileio/las/las_header.h>
#include <tavmar/fileio/las/las_point.h>
#include <tavmar/fileio/las/point_records.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tq {
namespace io {

// A variable length record for the writer to add. One whose data exceeds 65535 bytes is written as an
// extended record after the points, which only a LAS 1.4 header allows.
struct TAV_FILEIO_EXPORT LASvlr {
    std::string user_id; // at most 16 bytes
    uint16_t record_id = 0;
    std::string description; // at most 32 bytes
    std::vector<uint8_t> data;
};

// Counts and integer bounds of the points written, for the header.
class TAV_FILEIO_EXPORT LASinventory {
public:
    void add(const LASpoint &point);
    // Adds the counts and bounds of another inventory.
    void merge(const LASinventory &other);

    uint64_t number_of_point_records = 0;
    // Index r counts points of return number r (0 to 15).
    uint64_t number_of_points_by_return[16] = {};
    int32_t min_X = 0, max_X = 0;
    int32_t min_Y = 0, max_Y = 0;
    int32_t min_Z = 0, max_Z = 0;
};

class TAV_FILEIO_EXPORT LASwriter {
public:
    ~LASwriter();
    LASwriter(const LASwriter &) = delete;
    LASwriter &operator=(const LASwriter &) = delete;

    // Starts the file with `header` (its header size, offset to point data, point format and record
    // length; no VLRs of its own). With `compressed` the "laszip encoded" VLR is added, the offset to
    // point data moved behind it and bit 7 of the format byte set. Null, with the reason in `error`,
    // when the format is unknown or the temporary file cannot be created.
    static std::unique_ptr<LASwriter> open(const std::string &file_name, const LASheader &header, bool compressed,
                                           std::string &error);
    // The same with `records` written first among the VLRs (before the "laszip encoded" one), or as
    // extended records after the points when too long for a VLR. Null also when a record does not fit
    // the header's version or its user id or description is too long.
    static std::unique_ptr<LASwriter> open(const std::string &file_name, const LASheader &header, bool compressed,
                                           const std::vector<LASvlr> &records, std::string &error);

    // Encodes and writes one record of the header's format. False on a write error.
    bool write_point(const LASpoint &point);
    // Writes `count` raw records of the header's format from the source: blocks (plain LAS) or
    // chunks (LAZ) are fetched and encoded on the threads of OpenMP (OMP_NUM_THREADS) and written
    // in order, so the file is the same whatever the thread count. Holds one block or chunk per
    // thread. For LAZ, only a write_records with a count short of a whole number of chunks may end
    // the points. False when the source fails or on a write error.
    bool write_records(PointRecordSource &source, uint64_t count);
    // Sets the header's point counts and bounds from the inventory; written to disk by close().
    void update_header(const LASinventory &inventory);
    // Finishes the point data, writes the header, closes and renames the file over the target.
    // The number of bytes written, or -1 on any failure (the target is then left as it was).
    int64_t close();

    // Records written so far.
    int64_t p_count() const { return static_cast<int64_t>(written_); }
    const std::string &error() const { return error_; }
    const LASheader &header() const { return header_; }

private:
    LASwriter();
    bool flush_buffer();
    bool write_extended_records();
    bool fail(const std::string &message);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    LASheader header_;
    uint64_t written_ = 0;
    std::string error_;
};

// Chooses plain LAS or LAZ by the extension of the file name ("laz" in any case selects LAZ) and
// opens writers.
class TAV_FILEIO_EXPORT LASwriteOpener {
public:
    void set_file_name(const std::string &file_name) { file_name_ = file_name; }
    const std::string &file_name() const { return file_name_; }
    // True when there is a file name to write to.
    bool active() const { return !file_name_.empty(); }
    bool compressed() const;
    std::unique_ptr<LASwriter> open(const LASheader &header, std::string &error) const {
        return LASwriter::open(file_name_, header, compressed(), error);
    }
    std::unique_ptr<LASwriter> open(const LASheader &header, const std::vector<LASvlr> &records,
                                    std::string &error) const {
        return LASwriter::open(file_name_, header, compressed(), records, error);
    }

private:
    std::string file_name_;
};

} // namespace io
} // namespace tq

#endif
