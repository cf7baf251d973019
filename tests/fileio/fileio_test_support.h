#ifndef TESTS_FILEIO_FILEIO_TEST_SUPPORT_H
#define TESTS_FILEIO_FILEIO_TEST_SUPPORT_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/util/logging.h>

#include <tests/common/log_records.h>
#include <tests/common/temp_dir.h>

namespace tq {
namespace test {

using LogCapture = tav_test::LogRecords;

using TempDir = tav_test::TempDir;

inline void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Appends a number's bytes in the given byte order (the host is little endian).
template <typename T> void append(std::string &out, T value, bool big_endian = false) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if (big_endian)
        std::reverse(bytes, bytes + sizeof(T));
    out.append(bytes, sizeof(T));
}

// A numeric punctuation with a decimal comma, installed as the global C++ locale while alive.
class CommaLocale {
public:
    CommaLocale() : previous_(std::locale::global(std::locale(std::locale::classic(), new Comma))) {}
    ~CommaLocale() { std::locale::global(previous_); }

private:
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    std::locale previous_;
};

} // namespace test
} // namespace tq

#endif
