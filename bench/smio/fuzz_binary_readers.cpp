// libFuzzer target for the binary surface-mesh readers: each input is written to a file and read
// as SM, as binary STL and as binary PLY. Built only with clang (-fsanitize=fuzzer,address).

#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/surface_mesh_io_ply.h>
#include <tavmar/fileio/surface_mesh_io_sm.h>
#include <tavmar/fileio/surface_mesh_io_stl.h>
#include <tavmar/util/logging.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const std::string &input_file() {
    static const std::string name = "/tmp/tav_smio_fuzz_" + std::to_string(getpid());
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const bool quiet = [] {
        el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
        return true;
    }();
    (void)quiet;
    {
        std::ofstream out(input_file(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    {
        tq::SurfaceMesh mesh;
        tq::io::load_sm(input_file(), &mesh);
    }
    {
        tq::SurfaceMesh mesh;
        tq::io::load_stl(input_file(), &mesh);
    }
    {
        // a PLY header in front, so that the body is read as binary PLY data
        const std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\n"
                                   "property float y\nproperty float z\nelement face 2\n"
                                   "property list uchar int vertex_indices\nproperty list uchar float texcoord\n"
                                   "end_header\n";
        std::ofstream out(input_file() + ".ply", std::ios::binary | std::ios::trunc);
        out << header;
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
        out.close();
        tq::SurfaceMesh mesh;
        tq::io::load_ply(input_file() + ".ply", &mesh);
    }
    return 0;
}
