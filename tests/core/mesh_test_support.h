#ifndef TESTS_CORE_MESH_TEST_SUPPORT_H
#define TESTS_CORE_MESH_TEST_SUPPORT_H

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <tests/common/log_records.h>

namespace tq {
namespace test {

using MeshLogCapture = tav_test::LogRecords;

// A fresh folder for the running test, removed with the object.
class MeshTempDir {
public:
    MeshTempDir() {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name =
            std::string("tav_mesh_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(::getpid());
        for (char &c : name)
            if (c == '/')
                c = '_';
        path_ = std::filesystem::path(::testing::TempDir()) / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~MeshTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    MeshTempDir(const MeshTempDir &) = delete;
    MeshTempDir &operator=(const MeshTempDir &) = delete;

    std::string file(const std::string &name) const { return (path_ / name).string(); }
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace test
} // namespace tq

#endif
