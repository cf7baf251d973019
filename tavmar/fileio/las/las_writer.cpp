/*
 * Writes points to a temporary file, as plain LAS or through the LAZ compressor, and commits it
 * over the target at the end. open() checks its input, fixes the layout and writes a first header;
 * write_point and write_records then append points. update_header changes the header in memory
 * only, so it has to come before close(), which appends the extended records and writes the header
 * again at offset 0. The first failure stays in error_, and from then on writes and close() refuse
 * to run.
 */
#include <tavmar/fileio/las/las_writer.h>

#include <tavmar/fileio/las/las_bytes.h>
#include <tavmar/fileio/las/las_records.h>
#include <tavmar/fileio/laz/laz_codec.h>
#include <tavmar/util/replacing_file.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

namespace tq {
namespace io {

namespace {

using las_bytes::put;

constexpr std::size_t kBlockBytes = 1 << 20;

// A LAS 1.4 header, with the 64-bit counts and the extended records.
bool has_las14_fields(const LASheader &header) {
    // The version alone is not enough: the LAS 1.4 fields must also lie within header_size, the
    // number of bytes that open() and close() write.
    return header.header_size >= kLasHeaderSize14 && header.version_minor >= 4;
}

// The record's header (54 bytes, or 60 for an extended record) followed by its data.
std::vector<uint8_t> encode_record(const LASvlr &record, bool extended) {
    // The zero fill pads short strings and leaves the first two bytes zero. The length at offset
    // 20 takes 2 or 8 bytes, which puts the description at 22 or 28; its 32 bytes then end the
    // header at 54 or 60. The copies below have no bounds of their own, so the strings must fit
    // their 16 and 32 bytes; open() checks this for the caller's records.
    std::vector<uint8_t> bytes(extended ? internal::kLasEvlrHeaderSize : internal::kLasVlrHeaderSize, 0);
    std::memcpy(bytes.data() + 2, record.user_id.data(), record.user_id.size());
    put<uint16_t>(bytes.data(), 18, record.record_id);
    if (extended)
        put<uint64_t>(bytes.data(), 20, record.data.size());
    else
        put<uint16_t>(bytes.data(), 20, static_cast<uint16_t>(record.data.size()));
    std::memcpy(bytes.data() + (extended ? 28 : 22), record.description.data(), record.description.size());
    bytes.insert(bytes.end(), record.data.begin(), record.data.end());
    return bytes;
}

} // namespace

void LASinventory::add(const LASpoint &point) {
    // The first point sets the bounds outright. Compared with the initial zeros, a lone point at X
    // = 500 would leave min_X at 0.
    if (number_of_point_records == 0) {
        min_X = max_X = point.X;
        min_Y = max_Y = point.Y;
        min_Z = max_Z = point.Z;
    } else {
        min_X = std::min(min_X, point.X);
        max_X = std::max(max_X, point.X);
        min_Y = std::min(min_Y, point.Y);
        max_Y = std::max(max_Y, point.Y);
        min_Z = std::min(min_Z, point.Z);
        max_Z = std::max(max_Z, point.Z);
    }
    ++number_of_point_records;
    // The mask keeps the index inside the 16 counters.
    ++number_of_points_by_return[point.return_number & 0x0F];
}

void LASinventory::merge(const LASinventory &other) {
    // An empty inventory has zero bounds that stand for no point, so they must not widen the
    // others; for the same reason an empty target takes over the other inventory whole.
    if (other.number_of_point_records == 0)
        return;
    if (number_of_point_records == 0) {
        *this = other;
        return;
    }
    min_X = std::min(min_X, other.min_X);
    max_X = std::max(max_X, other.max_X);
    min_Y = std::min(min_Y, other.min_Y);
    max_Y = std::max(max_Y, other.max_Y);
    min_Z = std::min(min_Z, other.min_Z);
    max_Z = std::max(max_Z, other.max_Z);
    number_of_point_records += other.number_of_point_records;
    for (int r = 0; r < 16; ++r)
        number_of_points_by_return[r] += other.number_of_points_by_return[r];
}

struct LASwriter::Impl {
    explicit Impl(const std::string &target) : file(target, true), stream(file.stream()) {}
    // Must stay declared before stream: members are initialised in this order, and the reference
    // is taken from file.
    ReplacingFile file;
    std::ostream &stream;
    bool compressed = false;
    bool closed = false;
    laz::PointCompressor compressor;
    std::vector<uint8_t> buffer;
    std::size_t buffer_used = 0;
    // written after the points by close()
    std::vector<LASvlr> extended_records;
};

LASwriter::LASwriter() = default;

// An uncommitted file removes its temporary.
LASwriter::~LASwriter() = default;

// Keeps the first message, since later failures are often only its consequences. It returns false
// so that callers can report and leave in one statement.
bool LASwriter::fail(const std::string &message) {
    if (error_.empty())
        error_ = message;
    return false;
}

std::unique_ptr<LASwriter> LASwriter::open(const std::string &file_name, const LASheader &header, bool compressed,
                                           std::string &error) {
    return open(file_name, header, compressed, std::vector<LASvlr>(), error);
}

std::unique_ptr<LASwriter> LASwriter::open(const std::string &file_name, const LASheader &header, bool compressed,
                                           const std::vector<LASvlr> &records, std::string &error) {
    std::unique_ptr<LASwriter> writer(new LASwriter);
    LASheader &h = writer->header_;
    h = header;
    const uint8_t format = header.point_format();
    // A record may be longer than its format's standard length, but not shorter; a standard length
    // of 0 marks an unknown format.
    if (las_standard_record_length(format) == 0 || h.point_data_record_length < las_standard_record_length(format) ||
        h.header_size < kLasHeaderSize12) {
        error = "cannot write point format " + std::to_string(format) + " with record length " +
                std::to_string(h.point_data_record_length);
        return nullptr;
    }
    h.point_data_format = format;
    h.number_of_variable_length_records = 0;
    h.offset_to_point_data = h.header_size;
    h.start_of_first_extended_variable_length_record = 0;
    h.number_of_extended_variable_length_records = 0;

    const bool extended_header = has_las14_fields(h);
    std::vector<uint8_t> vlr;
    std::vector<LASvlr> extended_records;
    // The data size alone decides the place: 65535 bytes still fit the 16-bit length of a plain
    // record, while 65536 need an extended one. Extended records are only collected here, because
    // their position is unknown until the points are written.
    for (const LASvlr &record : records) {
        if (record.user_id.size() > 16 || record.description.size() > 32) {
            error = "variable length record " + std::to_string(record.record_id) + ": user id or description too long";
            return nullptr;
        }
        if (record.data.size() <= UINT16_MAX) {
            const std::vector<uint8_t> bytes = encode_record(record, false);
            vlr.insert(vlr.end(), bytes.begin(), bytes.end());
            ++h.number_of_variable_length_records;
        } else if (extended_header) {
            extended_records.push_back(record);
        } else {
            error = "variable length record " + std::to_string(record.record_id) + " of " +
                    std::to_string(record.data.size()) + " bytes needs a LAS 1.4 header";
            return nullptr;
        }
    }
    if (h.header_size + vlr.size() > UINT32_MAX) {
        error = "variable length records too long";
        return nullptr;
    }
    h.offset_to_point_data = static_cast<uint32_t>(h.header_size + vlr.size());

    laz::LazVlr laz_vlr;
    if (compressed) {
        std::string codec_error;
        if (!laz::make_vlr(format, h.point_data_record_length, laz_vlr, codec_error)) {
            error = "laszip record: " + codec_error;
            return nullptr;
        }
        const std::vector<uint8_t> payload = laz::vlr_payload(laz_vlr);
        if (payload.empty() || payload.size() > UINT16_MAX) {
            error = "laszip record: no payload";
            return nullptr;
        }
        LASvlr laszip;
        laszip.user_id = laz::kVlrUserId;
        laszip.record_id = laz::kVlrRecordId;
        laszip.data = payload;
        const std::vector<uint8_t> bytes = encode_record(laszip, false);
        vlr.insert(vlr.end(), bytes.begin(), bytes.end());
        ++h.number_of_variable_length_records;
        h.offset_to_point_data = static_cast<uint32_t>(h.header_size + vlr.size());
        h.point_data_format = static_cast<uint8_t>(format | laz::kCompressedFormatBit);
    }

    // The temporary file is created only after the checks above, so a rejected header or record
    // leaves nothing on disk. On the failures below, destroying the writer removes it.
    writer->impl_.reset(new Impl(file_name));
    Impl &impl = *writer->impl_;
    impl.compressed = compressed;
    impl.extended_records = std::move(extended_records);
    if (!impl.file.is_open()) {
        error = std::string("cannot create a file beside the target: ") + std::strerror(errno);
        return nullptr;
    }
    // Provisional header: it reserves the space at the start, and close() overwrites it with the
    // same number of bytes. header_size must therefore not change in between.
    std::vector<uint8_t> head(h.header_size);
    h.serialize(head.data());
    impl.stream.write(reinterpret_cast<const char *>(head.data()), static_cast<std::streamsize>(head.size()));
    impl.stream.write(reinterpret_cast<const char *>(vlr.data()), static_cast<std::streamsize>(vlr.size()));
    if (!impl.stream) {
        error = "cannot write the header";
        return nullptr;
    }
    if (compressed) {
        std::string codec_error;
        if (!impl.compressor.open(impl.stream, laz_vlr, codec_error)) {
            error = "LAZ point data: " + codec_error;
            return nullptr;
        }
        // The compressor takes one record at a time, so the buffer only has to hold one encoded
        // record.
        impl.buffer.resize(h.point_data_record_length);
    } else {
        // A whole number of records, and at least one, so no record is split between two flushes.
        // For 20-byte records this is 52428 records, or 1048560 bytes.
        const std::size_t records = std::max<std::size_t>(1, kBlockBytes / h.point_data_record_length);
        impl.buffer.resize(records * h.point_data_record_length);
    }
    return writer;
}

bool LASwriter::flush_buffer() {
    Impl &impl = *impl_;
    impl.stream.write(reinterpret_cast<const char *>(impl.buffer.data()),
                      static_cast<std::streamsize>(impl.buffer_used));
    impl.buffer_used = 0;
    return impl.stream ? true : fail("write error");
}

bool LASwriter::write_point(const LASpoint &point) {
    Impl &impl = *impl_;
    if (!error_.empty() || impl.closed)
        return false;
    const std::size_t record_length = header_.point_data_record_length;
    // The buffers are sized from the header's record length, so a point of another length must be
    // turned away before encode() writes into them.
    if (point.point_format() != header_.point_format() || point.record_length() != record_length)
        return fail("point record does not match the header's point format");
    if (impl.compressed) {
        point.encode(impl.buffer.data());
        std::string codec_error;
        if (!impl.compressor.write(impl.buffer.data(), codec_error))
            return fail("LAZ point data: " + codec_error);
    } else {
        // Flushes only when the next record would not fit, so the last records stay in the buffer
        // until close() or write_records() flushes them.
        if (impl.buffer_used + record_length > impl.buffer.size() && !flush_buffer())
            return false;
        point.encode(impl.buffer.data() + impl.buffer_used);
        impl.buffer_used += record_length;
    }
    ++written_;
    return true;
}

bool LASwriter::write_records(PointRecordSource &source, uint64_t count) {
    Impl &impl = *impl_;
    if (!error_.empty() || impl.closed)
        return false;
    if (impl.compressed) {
        std::string codec_error;
        if (!impl.compressor.write_records(source, count, codec_error))
            return fail("LAZ point data: " + codec_error);
        // Counted only once the whole call has succeeded; after a failure p_count() leaves out
        // this call's records, even if some reached the stream.
        written_ += count;
        return true;
    }
    // records of write_point come first
    if (impl.buffer_used > 0 && !flush_buffer())
        return false;

    const std::size_t record_length = header_.point_data_record_length;
    const uint64_t block_records = std::max<std::size_t>(1, kBlockBytes / record_length);
    // Rounds up, so the last block may be short. With 34-byte records a block holds 30840, and
    // 100000 records make 4 blocks, the last with 7480.
    const int64_t block_count = static_cast<int64_t>((count + block_records - 1) / block_records);
    // No more threads than blocks, since each thread allocates a block of its own; at least one,
    // because num_threads needs a positive value even when count is 0.
    const int team = static_cast<int>(std::min<int64_t>(omp_get_max_threads(), std::max<int64_t>(block_count, 1)));
    // Set in the ordered writes only; once set, later blocks are neither fetched nor written.
    std::atomic<bool> failed{false};
    std::string failure;

#pragma omp parallel num_threads(team)
    {
        std::vector<uint8_t> block;
        // An exception must not leave a parallel region, so a failed allocation is turned into an
        // empty block, which the loop reports as a failure.
        try {
            block.resize(static_cast<std::size_t>(block_records) * record_length);
        } catch (const std::bad_alloc &) {
            block.clear();
        }
#pragma omp for ordered schedule(dynamic, 1)
        for (int64_t b = 0; b < block_count; ++b) {
            const uint64_t first = static_cast<uint64_t>(b) * block_records;
            const std::size_t records = static_cast<std::size_t>(std::min(block_records, count - first));
            // Fetching runs in parallel, outside the ordered part. The relaxed load only saves
            // needless work; the check in the ordered part decides what is written.
            const bool fetched =
                !block.empty() && !failed.load(std::memory_order_relaxed) && source.fetch(first, records, block.data());
#pragma omp ordered
            {
                // Blocks pass here one at a time in index order. Once a block fails, the later
                // ones write nothing, so no gap arises in the points and failure keeps the first
                // reason without a lock.
                if (!failed.load()) {
                    if (!fetched) {
                        failure = block.empty() ? "out of memory for a block of points"
                                                : "point records could not be fetched";
                        failed.store(true);
                    } else {
                        impl.stream.write(reinterpret_cast<const char *>(block.data()),
                                          static_cast<std::streamsize>(records * record_length));
                        if (!impl.stream) {
                            failure = "write error";
                            failed.store(true);
                        }
                    }
                }
            }
        }
    }

    if (failed.load())
        return fail(failure);
    written_ += count;
    return true;
}

void LASwriter::update_header(const LASinventory &inventory) {
    LASheader &h = header_;
    const uint64_t count = inventory.number_of_point_records;
    const bool extended_header = has_las14_fields(h);
    // With a LAS 1.4 header the 32-bit counts are set to 0 when the total does not fit or the
    // point format is an extended one; the 64-bit fields then carry the numbers. An older header
    // has no such fields, so its counts are capped at 4294967295 instead.
    const bool legacy_fits = count <= UINT32_MAX && !las_format_is_extended(h.point_format());
    h.number_of_point_records =
        legacy_fits || !extended_header ? static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX)) : 0;
    for (int i = 0; i < 5; ++i) {
        // Header slot 0 holds return 1, hence the shift by one. Points with return number 0 count
        // in the total but in no slot, and returns 6 to 15 appear only in the extended array.
        const uint64_t by_return = inventory.number_of_points_by_return[i + 1];
        h.number_of_points_by_return[i] =
            legacy_fits || !extended_header ? static_cast<uint32_t>(std::min<uint64_t>(by_return, UINT32_MAX)) : 0;
    }
    if (extended_header) {
        h.extended_number_of_point_records = count;
        for (int i = 0; i < 15; ++i)
            h.extended_number_of_points_by_return[i] = inventory.number_of_points_by_return[i + 1];
    }
    // Without points the inventory's bounds mean nothing, and converting its zeros could give the
    // header's offsets as bounds, so plain zeros are stored.
    if (count > 0) {
        h.min_x = h.get_x(inventory.min_X);
        h.max_x = h.get_x(inventory.max_X);
        h.min_y = h.get_y(inventory.min_Y);
        h.max_y = h.get_y(inventory.max_Y);
        h.min_z = h.get_z(inventory.min_Z);
        h.max_z = h.get_z(inventory.max_Z);
    } else {
        h.min_x = h.max_x = h.min_y = h.max_y = h.min_z = h.max_z = 0.0;
    }
}

int64_t LASwriter::close() {
    Impl &impl = *impl_;
    // A second call after a successful close() also returns -1.
    if (impl.closed || !error_.empty())
        return -1;
    const bool extended_header = has_las14_fields(header_);
    // Checked against the records actually written, not the header's count, which update_header
    // may have capped. The file is not committed in this case.
    if (!extended_header && written_ > UINT32_MAX) {
        fail("too many points for a LAS " + std::to_string(header_.version_major) + "." +
             std::to_string(header_.version_minor) + " header");
        return -1;
    }
    if (impl.compressed) {
        std::string codec_error;
        if (!impl.compressor.close(codec_error)) {
            fail("LAZ point data: " + codec_error);
            return -1;
        }
    } else if (!flush_buffer()) {
        return -1;
    }
    // The extended records belong after everything the point data has produced. The size is taken
    // before the seek back to the start, and the header is serialized only after
    // write_extended_records() has entered their position and count.
    impl.stream.seekp(0, std::ios::end);
    if (!write_extended_records())
        return -1;
    const std::streamoff size = impl.stream.tellp();
    std::vector<uint8_t> head(header_.header_size);
    header_.serialize(head.data());
    impl.stream.seekp(0, std::ios::beg);
    impl.stream.write(reinterpret_cast<const char *>(head.data()), static_cast<std::streamsize>(head.size()));
    if (!impl.stream || size < 0) {
        fail("write error");
        return -1;
    }
    // The commit comes last, after the stream check, so that a file with a failed write does not
    // replace the target.
    if (!impl.file.commit()) {
        fail(std::string("cannot finish the file: ") + std::strerror(errno));
        return -1;
    }
    impl.closed = true;
    return static_cast<int64_t>(size);
}

// Appends the extended records at the stream's end and enters them in the header.
bool LASwriter::write_extended_records() {
    Impl &impl = *impl_;
    if (impl.extended_records.empty())
        return true;
    // tellp() gives -1 on a failed stream, which would turn into a huge unsigned offset in the
    // header.
    const std::streamoff start = impl.stream.tellp();
    if (start < 0)
        return fail("write error");
    header_.start_of_first_extended_variable_length_record = static_cast<uint64_t>(start);
    header_.number_of_extended_variable_length_records = static_cast<uint32_t>(impl.extended_records.size());
    for (const LASvlr &record : impl.extended_records) {
        const std::vector<uint8_t> bytes = encode_record(record, true);
        impl.stream.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return impl.stream ? true : fail("write error");
}

bool LASwriteOpener::compressed() const {
    const std::size_t dot = file_name_.find_last_of('.');
    // A dot before the last slash belongs to a directory: "/data.v2/points" has no extension.
    // "scan.LAZ" gives true, "scan.laz.bak" false.
    if (dot == std::string::npos || file_name_.find('/', dot) != std::string::npos)
        return false;
    std::string extension = file_name_.substr(dot + 1);
    // Goes through unsigned char because std::tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "laz";
}

} // namespace io
} // namespace tq
