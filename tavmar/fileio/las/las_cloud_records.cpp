/*
 * Turns the live vertices of a cloud into encoded LAS records in two stages. output_header scans
 * the cloud once to choose point format, scale and offset; CloudRecords then counts the live
 * vertices and encodes whichever range of them fetch is asked for. Record numbers count live
 * vertices, so they differ from vertex indices once something is deleted. CloudRecords keeps
 * references to its sources, prototype and inventory, which must outlive it, and the deleted flags
 * must not change between construction and the last fetch.
 */
#include <tavmar/fileio/las/las_cloud_records.h>

#include <algorithm>
#include <cmath>

namespace tq {
namespace io {
namespace internal {

namespace {

// Attribute values of the written record: out of range is clamped, never wrapped.
uint16_t clamp_u16(double value) {
    // The negated test also catches NaN, which would be undefined to cast to an integer; it
    // becomes 0.
    if (!(value > 0.0))
        return 0;
    return value >= 65535.0 ? 65535 : static_cast<uint16_t>(value);
}

// Both kinds of limit fit in 8 bits, so the cast loses nothing: 9 returns under a limit of 7
// become 7.
uint8_t clamp_to(unsigned short value, unsigned short most) {
    return static_cast<uint8_t>(std::min(value, most));
}

// The largest return number (and number of returns) and class of the legacy record (formats 0-5) and
// of the LAS 1.4 record (formats 6-10).
constexpr unsigned short kLegacyMostReturns = 7, kLegacyMostClass = 31;
constexpr unsigned short kExtendedMostReturns = 15, kExtendedMostClass = 255;

// Sets every field of the record for vertex i; false when its position cannot be quantised.
bool fill_record(const LasSources &sources, std::size_t i, LASpoint &record) {
    // Widening to double comes before the addition, so a large translation does not cost the float
    // coordinates their small digits.
    for (int a = 0; a < 3; ++a)
        record.coordinates[a] = static_cast<double>(sources.points[i][a]) + sources.translation[a];
    if (!record.compute_XYZ())
        return false;
    const bool extended = las_format_is_extended(record.point_format());
    const unsigned short most_returns = extended ? kExtendedMostReturns : kLegacyMostReturns;
    const unsigned short most_class = extended ? kExtendedMostClass : kLegacyMostClass;
    // An absent property gets a fixed default: return 1 of 1, and 0 for intensity, class and time.
    record.intensity = sources.intensity ? clamp_u16(std::trunc(sources.intensity[i])) : 0;
    record.return_number = sources.return_number ? clamp_to(sources.return_number[i], most_returns) : 1;
    record.number_of_returns = sources.number_of_returns ? clamp_to(sources.number_of_returns[i], most_returns) : 1;
    record.classification = sources.classification ? clamp_to(sources.classification[i], most_class) : 0;
    record.gps_time = sources.gpstime ? sources.gpstime[i] : 0.0;
    // Colour is scaled from 0..1 to 16 bits and truncated: 0.5 gives 32767.5, stored as 32767.
    // Values outside that range end at 0 or 65535.
    if (sources.color) {
        for (int c = 0; c < 3; ++c)
            record.rgb[c] = clamp_u16(std::trunc(sources.color[i][c] * 65535.0f));
    }
    return true;
}

// Whether vertex i holds a return number, number of returns or class that a legacy record cannot.
bool beyond_legacy_fields(const LasSources &sources, std::size_t i) {
    return (sources.return_number && sources.return_number[i] > kLegacyMostReturns) ||
           (sources.number_of_returns && sources.number_of_returns[i] > kLegacyMostReturns) ||
           (sources.classification && sources.classification[i] > kLegacyMostClass);
}

} // namespace

LASheader output_header(const LasSources &sources) {
    double low[3] = {0.0, 0.0, 0.0}, high[3] = {0.0, 0.0, 0.0};
    bool any = false;
    bool extended = false;
    for (std::size_t i = 0; i < sources.size; ++i) {
        if (!sources.is_live(i))
            continue;
        extended = extended || beyond_legacy_fields(sources, i);
        for (int a = 0; a < 3; ++a) {
            const double value = sources.points[i][a];
            // The first live vertex seeds the box; starting from the zeros would pull the origin
            // into it.
            low[a] = any ? std::min(low[a], value) : value;
            high[a] = any ? std::max(high[a], value) : value;
        }
        any = true;
    }
    LASheader header;
    double *scale[3] = {&header.x_scale_factor, &header.y_scale_factor, &header.z_scale_factor};
    double *offset[3] = {&header.x_offset, &header.y_offset, &header.z_offset};
    // The offset sits mid-box and a step is a billionth of the extent, so an extent of 100 gives a
    // scale of 1e-7 and at most about 500000000 steps either way, well inside int32. The tiny
    // floor keeps the scale of a flat axis above zero, since quantising divides by it.
    for (int a = 0; a < 3; ++a) {
        *scale[a] = std::max(2.220446049250313e-16, high[a] - low[a]) * 1e-9;
        *offset[a] = (low[a] + high[a]) * 0.5 + sources.translation[a];
    }
    if (extended) {
        use_las14_header(header);
        header.point_data_format = sources.color ? 7 : 6;
    } else {
        header.point_data_format = sources.color ? 3 : 1;
    }
    // The length follows from the format chosen above, so it is set last: format 7 gives 36 bytes.
    header.point_data_record_length = las_standard_record_length(header.point_data_format);
    return header;
}

CloudRecords::CloudRecords(const LasSources &sources, const LASpoint &prototype, LASinventory &inventory)
    : sources_(sources), prototype_(prototype), inventory_(inventory) {
    // the vertex of every kStride-th live point, so that a fetch finds its first vertex quickly
    for (std::size_t i = 0; i < sources.size; ++i) {
        if (!sources.is_live(i))
            continue;
        // With 10000 live points, entries are made at live points 0, 4096 and 8192.
        if (live_ % kStride == 0)
            checkpoints_.push_back(i);
        ++live_;
    }
}

// The range must lie within count(), with first below it, because neither the checkpoint lookup
// nor the scans for live vertices test for the end. `records` needs room for count records.
bool CloudRecords::fetch(uint64_t first, std::size_t count, uint8_t *records) {
    LASpoint record = prototype_;
    // Each call tallies into its own inventory, so the lock is taken once per batch and a failed
    // batch adds nothing to the shared one.
    LASinventory inventory;
    const std::size_t length = record.record_length();
    // For first = 5000 this starts at checkpoint 1 and passes over 904 live vertices.
    std::size_t vertex = checkpoints_[static_cast<std::size_t>(first / kStride)];
    for (uint64_t skip = first % kStride; skip > 0; ++vertex) {
        if (sources_.is_live(vertex))
            --skip;
    }
    for (std::size_t k = 0; k < count; ++k, ++vertex) {
        while (!sources_.is_live(vertex))
            ++vertex;
        if (!fill_record(sources_, vertex, record)) {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Concurrent fetches may fail in any order; the minimum keeps the lowest vertex among
            // those reported.
            failed_vertex_ = std::min(failed_vertex_, vertex);
            return false;
        }
        inventory.add(record);
        record.encode(records + k * length);
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    inventory_.merge(inventory);
    return true;
}

} // namespace internal
} // namespace io
} // namespace tq
