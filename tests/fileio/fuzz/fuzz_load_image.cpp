#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include <tavmar/fileio/image_io.h>
#include <tavmar/util/logging.h>

// The file's content decides the decoder; the input's size picks the channels asked for and the flip.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const bool quiet = [] {
        el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
        return true;
    }();
    (void)quiet;
    static const std::string file = "/tmp/tav_fuzz_" + std::to_string(getpid()) + ".img";
    if (std::FILE *out = std::fopen(file.c_str(), "wb")) {
        if (size > 0)
            std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    std::vector<unsigned char> pixels;
    int width = 0, height = 0, channels = 0;
    const int requested = static_cast<int>(size % 5);
    if (tq::ImageIO::load(file, pixels, width, height, channels, requested, (size / 5) % 2 == 1)) {
        // A loaded image holds exactly width x height pixels of the channels asked for.
        const int stored = requested != 0 ? requested : channels;
        if (pixels.size() !=
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(stored))
            __builtin_trap();
    }
    return 0;
}
