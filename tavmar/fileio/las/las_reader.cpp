/*
 * Opens a LAS or LAZ file, checks its header against the file's real size, and hands out its
 * records in one of two ways. read_point decodes one record at a time into the public point,
 * falling back to read_next when its buffer is empty; read_records instead passes raw blocks or
 * chunks to a sink, with plain LAS blocks read in parallel. Both keep their progress in
 * read_count_ and their failure in error_, and a non-empty error_ stops further sequential
 * reading. The header checks run before anything is read from the point data, because the later
 * size arithmetic relies on them.
 */
#include <tavmar/fileio/las/las_reader.h>

#include <tavmar/fileio/las/las_bytes.h>
#include <tavmar/fileio/las/las_records.h>
#include <tavmar/fileio/laz/laz_codec.h>
#include <tavmar/util/input_file.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace tq {
namespace io {

namespace {

using las_bytes::get;

// Plain records are read in blocks of about this many bytes.
constexpr std::size_t kBlockBytes = 1 << 20;
// A LAZ file's declared count is trusted for reservation only up to this many points per
// compressed byte; beyond it the cloud grows as points actually arrive.
constexpr uint64_t kMaxLazPointsPerByte = 16;

// A zero scale would collapse an axis onto its offset; a negative scale is accepted.
bool valid_scale(double scale) {
    return std::isfinite(scale) && scale != 0.0;
}

// Every coordinate a record can give (offset + scale * int32) is finite and within float range.
bool valid_axis(double scale, double offset) {
    // 2147483648 is the magnitude of the lowest int32, so the sum bounds both ends of the axis
    // whatever the signs. Scale 0.01 and offset 500000 give at most 21974836.48.
    return std::isfinite(offset) && std::abs(offset) + std::abs(scale) * 2147483648.0 <= FLT_MAX;
}

} // namespace

// The file is empty after close or a failed open, which is what the read methods test. It is
// declared before the decompressor opened on it, so it is destroyed after it.
struct LASreader::Impl {
    std::optional<InputFile> file;
    uint64_t file_size = 0;
    bool compressed = false;
    laz::LazVlr vlr;
    laz::PointDecompressor decompressor;
    // Raw records: a block of them for plain LAS, one for LAZ.
    std::vector<uint8_t> buffer;
};

LASreader::LASreader() : impl_(new Impl) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
LASreader::~LASreader() = default;

std::unique_ptr<LASreader> LASreader::open(const std::string &file_name, std::string &error) {
    std::unique_ptr<LASreader> reader(new LASreader);
    if (!reader->open_file(file_name, error))
        return nullptr;
    return reader;
}

// The checks build on each other: the offset must lie within the file before it is subtracted from
// the file size, and the format must be known before its standard length can prove the record
// length usable as a divisor.
bool LASreader::open_file(const std::string &file_name, std::string &error) {
    Impl &impl = *impl_;
    InputFile &file = impl.file.emplace(file_name);
    if (!file.is_open()) {
        impl.file.reset();
        error = "cannot open file for reading";
        return false;
    }
    impl.file_size = file.size();

    uint8_t bytes[kLasHeaderSize14] = {};
    // A file may be shorter than the largest header, so no more is requested than it holds; parse
    // is told how many bytes are real.
    const std::size_t head = static_cast<std::size_t>(std::min<uint64_t>(impl.file_size, sizeof(bytes)));
    if (!file.read_block(bytes, head)) {
        error = "cannot read the header";
        return false;
    }
    if (!header_.parse(bytes, head, error))
        return false;

    const LASheader &h = header_;
    const uint8_t format = h.point_format();
    if (h.header_size > impl.file_size) {
        error = "header size " + std::to_string(h.header_size) + " beyond the end of the file";
        return false;
    }
    if (h.offset_to_point_data < h.header_size || h.offset_to_point_data > impl.file_size) {
        error = "offset to point data " + std::to_string(h.offset_to_point_data) + " outside the file (header " +
                std::to_string(h.header_size) + " bytes, file " + std::to_string(impl.file_size) + " bytes)";
        return false;
    }
    if (format > kLasMaxPointFormat) {
        error = "unknown point data format " + std::to_string(format);
        return false;
    }
    if (h.point_data_record_length < las_standard_record_length(format)) {
        error = "point data record length " + std::to_string(h.point_data_record_length) + " below the " +
                std::to_string(las_standard_record_length(format)) + " bytes of point format " + std::to_string(format);
        return false;
    }
    if (!valid_scale(h.x_scale_factor) || !valid_scale(h.y_scale_factor) || !valid_scale(h.z_scale_factor)) {
        error = "zero or invalid scale factor";
        return false;
    }
    if (!valid_axis(h.x_scale_factor, h.x_offset) || !valid_axis(h.y_scale_factor, h.y_offset) ||
        !valid_axis(h.z_scale_factor, h.z_offset)) {
        error = "offset not finite, or scale and offset give coordinates beyond float range";
        return false;
    }
    point_count_ = h.point_count();
    record_length_ = h.point_data_record_length;
    // npoints() returns the count as a signed 64-bit number.
    if (point_count_ > static_cast<uint64_t>(INT64_MAX)) {
        error = "header declares " + std::to_string(point_count_) + " records";
        return false;
    }
    // decode takes its layout and scale from the point, so this must succeed before any record is
    // read.
    if (!point.init(h, format, h.point_data_record_length)) {
        error = "cannot decode point format " + std::to_string(format);
        return false;
    }

    if (h.is_compressed()) {
        impl.compressed = true;
        return open_compressed(error);
    }
    // A file cut short still gives the records it holds; reading then ends with an error.
    const uint64_t holds = (impl.file_size - h.offset_to_point_data) / h.point_data_record_length;
    // With 1000000 bytes of point data and 20-byte records, a declared count of 60000 gives a hint
    // of 50000. point_count_ keeps the declared 60000, which is how the shortfall is noticed
    // later.
    reserve_hint_ = std::min(point_count_, holds);
    if (!file.seek(h.offset_to_point_data)) {
        error = "cannot seek to the point data";
        return false;
    }
    // 20-byte records give 52428 per block. The buffer shrinks to the declared count for small
    // files but keeps room for one record even when that count is 0.
    const std::size_t block_records = std::max<std::size_t>(1, kBlockBytes / h.point_data_record_length);
    impl.buffer.resize(
        static_cast<std::size_t>(std::min<uint64_t>(block_records, std::max<uint64_t>(point_count_, 1))) *
        h.point_data_record_length);
    return true;
}

// Finds the "laszip encoded" record among the VLRs (before the point data) or the EVLRs of LAS 1.4
// and opens the decompressor on it.
bool LASreader::open_compressed(std::string &error) {
    Impl &impl = *impl_;
    const InputFile &file = *impl.file;
    const LASheader &h = header_;
    std::vector<uint8_t> payload;
    bool found = false;
    bool read = true;
    // Returns true to pass over a record and false to end the walk at the first match. A failed
    // payload read also ends it, so that outcome is kept apart in read.
    const auto take_laszip = [&](const internal::LasRecord &record) {
        if (record.user_id != laz::kVlrUserId || record.record_id != laz::kVlrRecordId)
            return true;
        payload.resize(static_cast<std::size_t>(record.length));
        read = file.read_block_at(record.data_position, payload.data(), payload.size());
        found = true;
        return false;
    };
    if (!internal::walk_las_records(file, h, take_laszip, error))
        return false;
    if (!read) {
        error = "cannot read the laszip record";
        return false;
    }
    if (!found) {
        error = "compressed point format without the laszip record";
        return false;
    }
    std::string codec_error;
    // The match check runs only once parse_vlr has succeeded in filling impl.vlr.
    if (!laz::parse_vlr(payload.data(), payload.size(), impl.vlr, codec_error) ||
        !laz::check_vlr_matches(impl.vlr, h.point_format(), h.point_data_record_length, codec_error)) {
        error = "laszip record: " + codec_error;
        return false;
    }
    if (!impl.decompressor.open(file, h.offset_to_point_data, impl.vlr, point_count_, codec_error)) {
        error = "LAZ point data: " + codec_error;
        return false;
    }
    const uint64_t compressed_bytes = impl.file_size - h.offset_to_point_data;
    // 1000 compressed bytes allow a hint of 16000 points. If the header declares more, the hint
    // differs from point_count_ and can_read_records refuses the file, leaving read_point as the
    // way to read it.
    reserve_hint_ = std::min(point_count_, compressed_bytes * kMaxLazPointsPerByte);
    impl.buffer.resize(h.point_data_record_length);
    return true;
}

// Called from read_next with points still to read, so remaining is at least 1. It reads on from
// where the previous block ended.
bool LASreader::fill_buffer() {
    Impl &impl = *impl_;
    const uint64_t remaining = point_count_ - read_count_;
    const std::size_t records =
        static_cast<std::size_t>(std::min<uint64_t>(remaining, impl.buffer.size() / record_length_));
    const std::size_t bytes = records * record_length_;
    const std::size_t read = impl.file->read(impl.buffer.data(), bytes);
    std::size_t got = records;
    if (read != bytes) {
        // A partial record at the end is dropped: 50 bytes of 20-byte records give 2. Those whole
        // records are still handed out although error_ is already set; the next call to read_next
        // then stops on it.
        got = read / record_length_;
        error_ = "the file ends after record " + std::to_string(read_count_ + got) + " of " +
                 std::to_string(point_count_);
        if (got == 0)
            return false;
    }
    buffer_ = impl.buffer.data();
    buffer_records_ = got;
    buffer_index_ = 0;
    return true;
}

// LAZ files come here for every point, because buffer_records_ stays 0 for them.
bool LASreader::read_next() {
    Impl &impl = *impl_;
    if (read_count_ >= point_count_ || !error_.empty() || !impl.file)
        return false;
    if (impl.compressed) {
        std::string codec_error;
        if (!impl.decompressor.read(impl.buffer.data(), codec_error)) {
            error_ =
                "LAZ point " + std::to_string(read_count_) + " of " + std::to_string(point_count_) + ": " + codec_error;
            return false;
        }
        point.decode(impl.buffer.data());
        ++read_count_;
        return true;
    }
    if (!fill_buffer())
        return false;
    // fill_buffer has left at least one record, so this takes the buffered path and does not come
    // back here.
    return read_point();
}

// An empty LAZ file needs no chunk table, as there is nothing to decode.
bool LASreader::can_read_records() const {
    if (!impl_->file)
        return false;
    // A LAZ file is read in chunks when its table lists them and its count is one its bytes can
    // hold, so that the arrays can be sized for it up front.
    return !impl_->compressed ||
           (reserve_hint_ == point_count_ && (impl_->decompressor.chunk_count() > 0 || point_count_ == 0));
}

bool LASreader::read_records(PointRecordSink &sink) {
    Impl &impl = *impl_;
    // everything from the first record again: what read_point has read or met does not count
    buffer_records_ = buffer_index_ = 0;
    read_count_ = 0;
    error_.clear();
    if (!can_read_records()) {
        error_ = "the file cannot be read in blocks";
        return false;
    }
    if (impl.compressed) {
        uint64_t decoded = 0;
        std::string codec_error;
        if (!impl.decompressor.read_chunks(sink, decoded, codec_error)) {
            read_count_ = decoded;
            error_ = "LAZ point " + std::to_string(decoded) + " of " + std::to_string(point_count_) + ": " + codec_error;
            return false;
        }
        // Reaching the declared count makes a later read_point return false with no error.
        read_count_ = point_count_;
        return true;
    }

    // The blocks of read_point, over the records the file holds.
    const uint64_t readable = reserve_hint_;
    const uint64_t block_records = std::max<std::size_t>(1, kBlockBytes / record_length_);
    // Rounds up, so a last partial block counts: 100000 records of 20 bytes make 2 blocks. The
    // team below is no larger than the number of blocks, but at least 1 as num_threads requires.
    const int64_t block_count = static_cast<int64_t>((readable + block_records - 1) / block_records);
    const int team = static_cast<int>(std::min<int64_t>(omp_get_max_threads(), std::max<int64_t>(block_count, 1)));
    const uint64_t data_start = header_.offset_to_point_data;
    std::atomic<uint64_t> stored{0};
    // The lowest failing block decides, as if the blocks had been read in order; blocks after it
    // are skipped.
    std::atomic<int64_t> failed_block{block_count};
    // This and failure are written under failure_mutex and read only after the parallel region has
    // ended. failed_block equal to block_count means no failure.
    uint64_t failed_before = 0;
    std::string failure;
    const InputFile &file = *impl.file;
    std::mutex failure_mutex;

#pragma omp parallel num_threads(team)
    {
        std::vector<uint8_t> block;
        // An exception must not leave the parallel region. A thread without memory keeps an empty
        // block and still enters the loop, as the whole team must; the blocks it takes are then
        // reported as failed.
        try {
            block.resize(static_cast<std::size_t>(block_records) * record_length_);
        } catch (const std::bad_alloc &) {
            block.clear();
        }
#pragma omp for schedule(dynamic, 1)
        for (int64_t b = 0; b < block_count; ++b) {
            // A stale value only costs a needless read, so relaxed order is enough. Blocks below
            // the failing one still run, which keeps the records before it complete.
            if (b > failed_block.load(std::memory_order_relaxed))
                continue;
            const uint64_t first = static_cast<uint64_t>(b) * block_records;
            // The last block may be shorter: with 100000 records, block 1 starts at 52428 and
            // holds 47572.
            const std::size_t records = static_cast<std::size_t>(std::min(block_records, readable - first));
            const std::size_t bytes = records * record_length_;
            std::size_t got = 0;
            if (!block.empty())
                got = file.read_at(data_start + first * record_length_, block.data(), bytes) / record_length_;
            if (got > 0) {
                // Several threads may be in store at once, each with its own range of records.
                sink.store(first, block.data(), got);
                stored.fetch_add(got);
            }
            if (got < records) {
                const std::lock_guard<std::mutex> lock(failure_mutex);
                // Compared again under the lock, since another thread may have recorded a lower
                // block meanwhile. If block 5 fails and then block 3, block 3 replaces it.
                if (b < failed_block.load()) {
                    failed_block.store(b);
                    failed_before = first + got;
                    failure = block.empty() ? "out of memory for a block of points"
                                            : "the file ends after record " + std::to_string(first + got) + " of " +
                                                  std::to_string(point_count_);
                }
            }
            // Thread 0 is the thread that called read_records, so progress is reported from that
            // thread alone, though the count covers the whole team.
            if (omp_get_thread_num() == 0)
                sink.progress(stored.load());
        }
    }

    if (failed_block.load() < block_count) {
        // No lower block failed, so exactly this many records are stored without a gap from the
        // start.
        read_count_ = failed_before;
        error_ = failure;
        return false;
    }
    read_count_ = readable;
    // Every block was read in full, but the file was known at opening to hold fewer records than
    // declared.
    if (readable < point_count_) {
        error_ = "the file ends after record " + std::to_string(readable) + " of " + std::to_string(point_count_);
        return false;
    }
    return true;
}

// Dropping the buffered records sends the next read_point to read_next, which finds no file and
// returns false. The header and counts stay available.
void LASreader::close() {
    impl_->file.reset();
    buffer_records_ = buffer_index_ = 0;
}

} // namespace io
} // namespace tq
