#ifndef TESTS_COMMON_TEMP_DIR_H
#define TESTS_COMMON_TEMP_DIR_H

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace tav_test {

// A unique folder under the system's temporary folder, named after the running test, removed with everything
// in it at the end. path() is empty when the folder could not be made.
class TempDir {
public:
    TempDir() {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string("tav_") + info->test_suite_name() + "_" + info->name() : "tav_test";
        std::replace(name.begin(), name.end(), '/', '_');
        name.resize(std::min<std::size_t>(name.size(), 120));
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec)
            base = "/tmp";
        std::string pattern = (base / (name + "_XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    std::string operator/(const std::string &name) const { return file(name); }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(path_, ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

} // namespace tav_test

#endif
