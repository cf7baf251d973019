#ifndef TESTS_FILEIO_FUZZ_FUZZ_INPUT_FILE_H
#define TESTS_FILEIO_FUZZ_FUZZ_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include <tavmar/fileio/translator.h>

namespace tq {
namespace fuzz {

// Writes the fuzzer's bytes to a per-process file with the given extension and returns its name.
inline std::string input_file(const std::uint8_t *data, std::size_t size, const std::string &extension) {
    const std::string name = "/tmp/tav_fuzz_" + std::to_string(getpid()) + "." + extension;
    if (std::FILE *file = std::fopen(name.c_str(), "wb")) {
        if (size > 0)
            std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    // Both the translating and the plain code paths are exercised.
    Translator::instance()->mode = size % 2 == 0 ? Translator::FIRST_VERTEX : Translator::OFF;
    return name;
}

} // namespace fuzz
} // namespace tq

#endif
