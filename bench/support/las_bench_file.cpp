/*
 * Streams seeded random points through a LAS writer, refilling one point record for each. An
 * inventory gathers what was written, and the header, which went out first, is brought up to date
 * from it before the file is closed.
 */
#include <bench/support/las_bench_file.h>

#include <tavmar/fileio/las/las_writer.h>

#include <random>

namespace tq {
namespace bench {

bool generate_las_file(const std::string &file_name, uint64_t points, bool compressed) {
    io::LASheader header;
    header.point_data_format = 3;
    // Format 3 takes 34 bytes: 20 for the basic fields, 8 for the GPS time and 6 for the colour.
    // point.init below must be given the same pair.
    header.point_data_record_length = 34;
    header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 0.001;
    header.x_offset = 480000.0;
    header.y_offset = 3810000.0;
    std::string error;
    auto writer = io::LASwriter::open(file_name, header, compressed, error);
    if (!writer)
        return false;
    io::LASpoint point;
    point.init(header, 3, 34);
    io::LASinventory inventory;
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> horizontal(0.0, 1000.0), height(0.0, 40.0);
    std::uniform_int_distribution<int> word(0, 65535), returns(1, 5), classes(1, 5);
    for (uint64_t i = 0; i < points; ++i) {
        point.coordinates[0] = header.x_offset + horizontal(random);
        point.coordinates[1] = header.y_offset + horizontal(random);
        point.coordinates[2] = height(random);
        point.compute_XYZ();
        point.intensity = static_cast<uint16_t>(word(random));
        point.number_of_returns = static_cast<uint8_t>(returns(random));
        // A return number may not exceed the number of returns: draws of 3 returns and number 5
        // give 3.
        point.return_number = static_cast<uint8_t>(std::min(returns(random), int(point.number_of_returns)));
        point.classification = static_cast<uint8_t>(classes(random));
        point.gps_time = 1.0e5 + static_cast<double>(i) * 1e-5;
        for (int c = 0; c < 3; ++c)
            point.rgb[c] = static_cast<uint16_t>(word(random));
        if (!writer->write_point(point))
            return false;
        inventory.add(point);
    }
    writer->update_header(inventory);
    return writer->close() > 0;
}

} // namespace bench
} // namespace tq
