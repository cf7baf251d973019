#ifndef TESTS_FILEIO_LAS_TEST_SUPPORT_H
#define TESTS_FILEIO_LAS_TEST_SUPPORT_H

// Helpers shared by the LAS tests: a unique temporary folder per test and raw file access.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <tests/common/temp_dir.h>
#include <tests/common/test_data.h>

#include <tavmar/fileio/translator.h>

namespace tq {
namespace las_test {

using tav_test::data_file;

inline std::vector<uint8_t> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder for each test, removed with the fixture.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder_.empty()); }
    std::string path(const std::string &name) const { return dir_.file(name); }
    // Names in the folder, to check that no temporary file is left behind.
    std::vector<std::string> folder_entries() const { return dir_.files(); }

    tav_test::TempDir dir_;
    std::string folder_ = dir_.path();
};

// The fresh folder, with clouds loaded relative to their first point; the translator is off again after.
class FirstVertexFolderTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        Translator::instance()->mode = Translator::FIRST_VERTEX;
    }
    void TearDown() override {
        Translator::instance()->mode = Translator::OFF;
        TempFolderTest::TearDown();
    }
};

} // namespace las_test
} // namespace tq

#endif
