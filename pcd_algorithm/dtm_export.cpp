/*
 * Writes a height grid as an Esri ASCII grid with a projection sidecar or as a GeoTIFF, both from
 * the north row down although the grid stores its south row first. An ExportCrs performs the
 * costly CRS lookup once and shares the result; a save uses it only when it was made for the
 * grid's own CRS. Both savers check the cell count first and write through a replacing file. The
 * GeoTIFF is laid out as header, samples, directory and long values, so its directory is built
 * beforehand from the known sample size.
 */
#include <pcd_algorithm/dtm_export.h>

#include <pcd_algorithm/raster_crs.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/replacing_file.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

namespace tq {

namespace {

constexpr double kNoData = -9999.0;

// The cell count is multiplied as size_t, since the product of two ints could overflow. Both
// savers rely on this check, as the cell loops index heights without one.
bool has_cells(const DtmGrid &grid) {
    return grid.cols > 0 && grid.rows > 0 &&
           grid.heights.size() == static_cast<std::size_t>(grid.cols) * static_cast<std::size_t>(grid.rows);
}

// The absolute value of a cell as written, -9999 for no data.
float output_value(const DtmGrid &grid, int c, int r) {
    // Cells are stored row by row from the south: with 3 columns, c = 1 and r = 2 read index 7. No
    // data is settled before the translation is added, so the marker stays exactly -9999 whatever
    // the translation.
    const float h = grid.heights[static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * grid.cols];
    return std::isnan(h) ? static_cast<float>(kNoData) : static_cast<float>(h + grid.translation.z);
}

std::string general_number(double v) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(12);
    out << v;
    return out.str();
}

// The same records, doubles compared by their bits (a NaN among them is the same NaN).
bool same_crs(const CoordinateSystem &a, const CoordinateSystem &b) {
    const auto same_bits = [](double x, double y) { return std::memcmp(&x, &y, sizeof(double)) == 0; };
    return a.geo_keys == b.geo_keys && a.geo_ascii == b.geo_ascii && a.wkt == b.wkt &&
           a.wkt_preferred == b.wkt_preferred &&
           std::equal(a.geo_doubles.begin(), a.geo_doubles.end(), b.geo_doubles.begin(), b.geo_doubles.end(),
                      same_bits);
}

// Writes through a temporary file beside the target, which replaces the target only on success.
template <class Write> bool write_replacing(const std::string &path, bool binary, Write write) {
    ReplacingFile file(path, binary);
    if (!file.is_open())
        return false;
    write(file.stream());
    return file.commit();
}

void write_ascii_grid(const DtmGrid &grid, std::ostream &out) {
    out.imbue(std::locale::classic());
    out << "ncols " << grid.cols << '\n'
        << "nrows " << grid.rows << '\n'
        << "xllcorner " << general_number(grid.origin_x) << '\n'
        << "yllcorner " << general_number(grid.origin_y) << '\n'
        << "cellsize " << general_number(grid.cell_size) << '\n'
        << "NODATA_value "
        << "-9999" << '\n';
    std::string line;
    // Room for the longest float: a sign, 39 digits before the point, the point and 3 decimals
    // make 44 characters, so the conversion below needs no error check.
    char number[64];
    for (int r = grid.rows - 1; r >= 0 && out.good(); --r) {
        line.clear();
        for (int c = 0; c < grid.cols; ++c) {
            if (c > 0)
                line += ' ';
            // Fixed notation, 3 decimals, C locale.
            const auto result =
                std::to_chars(number, number + sizeof(number), output_value(grid, c, r), std::chars_format::fixed, 3);
            line.append(number, result.ptr);
        }
        line += '\n';
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
}

// Bytes are split by shifting, low byte first, so the output is little-endian on any host: 0x1234
// becomes 34 12.
void put16(std::vector<unsigned char> &bytes, std::uint16_t v) {
    bytes.push_back(static_cast<unsigned char>(v & 0xff));
    bytes.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char> &bytes, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xff));
}

void put64(std::vector<unsigned char> &bytes, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xff));
}

void put_double(std::vector<unsigned char> &bytes, double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof(bits));
    put64(bytes, bits);
}

// One directory entry: a value of at most 4 bytes is held in place, a longer one goes to the data area.
struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::vector<unsigned char> value;
};

TiffEntry short_entry(std::uint16_t tag, std::uint16_t v) {
    TiffEntry entry{tag, 3, 1, {}};
    put16(entry.value, v);
    return entry;
}

TiffEntry long_entry(std::uint16_t tag, std::uint32_t v) {
    TiffEntry entry{tag, 4, 1, {}};
    put32(entry.value, v);
    return entry;
}

TiffEntry double_entry(std::uint16_t tag, const std::vector<double> &values) {
    TiffEntry entry{tag, 12, static_cast<std::uint32_t>(values.size()), {}};
    for (const double v : values)
        put_double(entry.value, v);
    return entry;
}

TiffEntry shorts_entry(std::uint16_t tag, const std::vector<std::uint16_t> &values) {
    TiffEntry entry{tag, 3, static_cast<std::uint32_t>(values.size()), {}};
    for (const std::uint16_t v : values)
        put16(entry.value, v);
    return entry;
}

// The entries in tag order: the image, its georeference, the CRS keys and parameters it has, no data.
std::vector<TiffEntry> geotiff_entries(const DtmGrid &grid, const internal::RasterCrs &crs,
                                       std::uint32_t sample_bytes) {
    const std::uint32_t cols = static_cast<std::uint32_t>(grid.cols);
    const std::uint32_t rows = static_cast<std::uint32_t>(grid.rows);
    // TIFF wants the entries in ascending tag order and nothing sorts them later, so a new one
    // must go in its place. The strip offset 8 and the byte count must match what write_geotiff
    // puts out. The tie point joins the image's top left corner to the north-west corner of the
    // grid: origin_y 100 with 20 rows of 0.5 gives 110.
    std::vector<TiffEntry> entries = {
        long_entry(256, cols),
        long_entry(257, rows),
        short_entry(258, 32),
        short_entry(259, 1),
        short_entry(262, 1),
        long_entry(273, 8),
        short_entry(277, 1),
        long_entry(278, rows),
        long_entry(279, sample_bytes),
        short_entry(284, 1),
        short_entry(339, 3),
        double_entry(33550, {grid.cell_size, grid.cell_size, 0.0}),
        double_entry(33922, {0.0, 0.0, 0.0, grid.origin_x, grid.origin_y + grid.rows * grid.cell_size, 0.0}),
    };
    // The double and text parameters are only referred to from the keys, so without keys they are
    // left out as well.
    if (!crs.geo_keys.empty()) {
        entries.push_back(shorts_entry(34735, crs.geo_keys));
        if (!crs.geo_doubles.empty())
            entries.push_back(double_entry(34736, crs.geo_doubles));
        if (!crs.geo_ascii.empty())
            entries.push_back(TiffEntry{34737, 2, static_cast<std::uint32_t>(crs.geo_ascii.size()),
                                        std::vector<unsigned char>(crs.geo_ascii.begin(), crs.geo_ascii.end())});
    }
    const char nodata[] = "-9999"; // with its terminating zero: 6 bytes
    entries.push_back(TiffEntry{42113, 2, 6, std::vector<unsigned char>(nodata, nodata + 6)});
    return entries;
}

// The directory (count, entries, next offset) followed by the long values, starting at offset ifd.
std::vector<unsigned char> geotiff_directory(const std::vector<TiffEntry> &entries, std::uint32_t ifd) {
    std::vector<unsigned char> directory;
    std::vector<unsigned char> data;
    // Long values start after the entry count (2 bytes), 12 bytes per entry and the next-directory
    // offset (4). With 14 entries at offset 1008 that is 1008 + 2 + 168 + 4 = 1182.
    std::uint32_t data_offset = ifd + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    put16(directory, static_cast<std::uint16_t>(entries.size()));
    for (const TiffEntry &entry : entries) {
        put16(directory, entry.tag);
        put16(directory, entry.type);
        put32(directory, entry.count);
        // A short value is filled up with zeros at the end, which in little-endian order leaves
        // the number as it is: 32 is stored as the hex bytes 20 00 00 00.
        if (entry.value.size() <= 4) {
            std::vector<unsigned char> value = entry.value;
            value.resize(4, 0);
            directory.insert(directory.end(), value.begin(), value.end());
            continue;
        }
        put32(directory, data_offset);
        data.insert(data.end(), entry.value.begin(), entry.value.end());
        // Values begin at even offsets, so one of 7 bytes takes 8. The padding and the rounding of
        // data_offset must stay in step, or later entries would point beside their values.
        if (entry.value.size() % 2 != 0)
            data.push_back(0);
        data_offset += static_cast<std::uint32_t>((entry.value.size() + 1) / 2 * 2);
    }
    put32(directory, 0);
    directory.insert(directory.end(), data.begin(), data.end());
    return directory;
}

void write_geotiff(const DtmGrid &grid, const std::vector<unsigned char> &directory, std::uint32_t sample_bytes,
                   std::ostream &out) {
    std::vector<unsigned char> header;
    header.push_back('I');
    header.push_back('I');
    put16(header, 42);
    put32(header, 8 + sample_bytes);
    out.write(reinterpret_cast<const char *>(header.data()), static_cast<std::streamsize>(header.size()));

    std::vector<unsigned char> row;
    row.reserve(static_cast<std::size_t>(grid.cols) * 4);
    for (int r = grid.rows - 1; r >= 0 && out.good(); --r) {
        row.clear();
        for (int c = 0; c < grid.cols; ++c) {
            const float v = output_value(grid, c, r);
            std::uint32_t bits = 0;
            std::memcpy(&bits, &v, sizeof(bits));
            put32(row, bits);
        }
        out.write(reinterpret_cast<const char *>(row.data()), static_cast<std::streamsize>(row.size()));
    }
    out.write(reinterpret_cast<const char *>(directory.data()), static_cast<std::streamsize>(directory.size()));
}

} // namespace

ExportCrs::ExportCrs(const CoordinateSystem &crs)
    : crs_(crs), form_(std::make_shared<const internal::RasterCrs>(internal::raster_crs(crs))) {}

bool ExportCrs::writes(RasterFormat format) const {
    return format == RasterFormat::esri_ascii ? !form_->wkt.empty() : !form_->geo_keys.empty();
}

// On a mismatch a temporary ExportCrs does a new lookup, and the shared pointer keeps its result
// alive after the temporary is gone. The stored form is not replaced.
std::shared_ptr<const internal::RasterCrs> ExportCrs::form_of(const CoordinateSystem &crs) const {
    return same_crs(crs_, crs) ? form_ : ExportCrs(crs).form_;
}

std::string ExportCrs::name() const {
    if (form_->epsg == 0)
        return form_->name;
    const std::string code = "EPSG:" + std::to_string(form_->epsg);
    return form_->name.empty() ? code : form_->name + ", " + code;
}

bool DtmExport::save_esri_ascii(const DtmGrid &grid, const std::string &path) {
    return save_esri_ascii(grid, ExportCrs(grid.crs), path);
}

bool DtmExport::save_esri_ascii(const DtmGrid &grid, const ExportCrs &crs, const std::string &path) {
    if (!has_cells(grid))
        return false;
    // The local pointer owns the form, which may be a fresh lookup; wkt below refers into it until
    // the sidecar is written.
    const std::shared_ptr<const internal::RasterCrs> form = crs.form_of(grid.crs);
    // The grid goes first: when it fails, the old sidecar is left untouched beside the old grid.
    const bool grid_written = write_replacing(path, false, [&grid](std::ostream &out) { write_ascii_grid(grid, out); });
    if (!grid_written)
        return false;
    const std::string sidecar = file_system::replace_extension(path, "prj");
    const std::string &wkt = form->wkt;
    if (wkt.empty()) {
        // A sidecar left from an earlier grid of this name would give the new one a CRS it does not have.
        std::error_code ignored;
        // The error code overload does not throw, and a sidecar that never existed is no failure:
        // the result rests on whether one is still found afterwards.
        std::filesystem::remove(sidecar, ignored);
        return !std::filesystem::exists(sidecar, ignored);
    }
    return write_replacing(sidecar, false, [&wkt](std::ostream &out) { out << wkt; });
}

bool DtmExport::save_geotiff(const DtmGrid &grid, const std::string &path) {
    return save_geotiff(grid, ExportCrs(grid.crs), path);
}

bool DtmExport::save_geotiff(const DtmGrid &grid, const ExportCrs &crs, const std::string &path) {
    if (!has_cells(grid))
        return false;
    // Classic TIFF addresses 32 bits: the header, the samples and the directory with its values must fit (a
    // directory whose offsets passed 32 bits is refused here, never written).
    const std::uint64_t sample_bytes = 4ull * grid.heights.size();
    // Taken in 64 bits, so the sum cannot wrap before the test. At most 1,073,741,821 cells pass;
    // the directory then takes its share in the second test.
    if (8 + sample_bytes > 0xffffffffull)
        return false;
    // Built before the target is opened, so a grid refused for its size leaves no trace on disk.
    // The offset 8 + sample_bytes has to equal the one in the header.
    const std::vector<unsigned char> directory =
        geotiff_directory(geotiff_entries(grid, *crs.form_of(grid.crs), static_cast<std::uint32_t>(sample_bytes)),
                          static_cast<std::uint32_t>(8 + sample_bytes));
    if (8 + sample_bytes + directory.size() > 0xffffffffull)
        return false;
    return write_replacing(path, true, [&grid, &directory, sample_bytes](std::ostream &out) {
        write_geotiff(grid, directory, static_cast<std::uint32_t>(sample_bytes), out);
    });
}

// Does a lookup of its own on each call; for several questions about one grid, a kept ExportCrs is
// cheaper.
bool DtmExport::writes_crs(const DtmGrid &grid, RasterFormat format) {
    return ExportCrs(grid.crs).writes(format);
}

std::string DtmExport::crs_name(const DtmGrid &grid) {
    return ExportCrs(grid.crs).name();
}

} // namespace tq
