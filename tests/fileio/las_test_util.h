#ifndef TESTS_FILEIO_LAS_TEST_UTIL_H
#define TESTS_FILEIO_LAS_TEST_UTIL_H

// Helpers shared by the LAS tests: a unique temporary folder per test and raw file access.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tq {
namespace las_test {

inline std::string data_file(const std::string &name) {
    return std::string(TAV_TEST_DATA_DIR) + "/" + name;
}

inline std::vector<uint8_t> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the system temporary folder, removed with the fixture.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tav_las_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string path(const std::string &name) const { return (std::filesystem::path(folder_) / name).string(); }
    // Names in the folder, to check that no temporary file is left behind.
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::string folder_;
};

} // namespace las_test
} // namespace tq

#endif
