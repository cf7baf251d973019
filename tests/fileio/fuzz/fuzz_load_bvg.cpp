/*
 * Feeds each fuzzer input to the bvg point cloud loader through a temporary file, with logging
 * switched off on the first call. The load's result is ignored.
 */
#include <cstddef>
#include <cstdint>

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/point_cloud_io_vg.h>
#include <tavmar/util/logging.h>

#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const bool quiet = [] {
        el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
        return true;
    }();
    (void)quiet;
    const std::string file = tq::fuzz::input_file(data, size, "bvg");
    tq::PointCloud cloud;
    tq::io::PointCloudIO_vg::load_bvg(file, &cloud);
    return 0;
}
