#ifndef TESTS_CORE_MESH_TEST_SUPPORT_H
#define TESTS_CORE_MESH_TEST_SUPPORT_H

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <tavmar/util/logging.h>

namespace tq {
namespace test {

// Collects the messages of the shared log while an instance of MeshLogCapture lives.
class MeshLogSink : public el::LogDispatchCallback {
public:
    static std::vector<std::string> &lines() {
        static std::vector<std::string> captured;
        return captured;
    }

protected:
    void handle(const el::LogDispatchData *data) override { lines().push_back(data->logMessage()->message()); }
};

class MeshLogCapture {
public:
    MeshLogCapture() {
        MeshLogSink::lines().clear();
        el::Helpers::installLogDispatchCallback<MeshLogSink>("MeshLogSink");
    }
    ~MeshLogCapture() { el::Helpers::uninstallLogDispatchCallback<MeshLogSink>("MeshLogSink"); }
    MeshLogCapture(const MeshLogCapture &) = delete;
    MeshLogCapture &operator=(const MeshLogCapture &) = delete;

    const std::vector<std::string> &lines() const { return MeshLogSink::lines(); }
    // True when a captured message contains `text`.
    bool contains(const std::string &text) const {
        for (const std::string &line : lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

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
