#ifndef TESTS_RENDERER_GL_TEST_SUPPORT_H
#define TESTS_RENDERER_GL_TEST_SUPPORT_H

#include <cstdlib>
#include <fstream>
#include <string>

#include <tavmar/util/file_system.h>
#include <tavmar/util/resource.h>

namespace tav_test {

// A unique temporary folder, removed with its content at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = "/tmp/tav_renderer_test_XXXXXX";
        if (::mkdtemp(&pattern[0]) != nullptr)
            path_ = pattern;
    }
    ~TempDir() {
        if (!path_.empty())
            tq::file_system::delete_directory(path_);
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

private:
    std::string path_;
};

// Writes `text` to `path`, making its folders.
inline void write_text_file(const std::string &path, const std::string &text) {
    tq::file_system::create_directory(tq::file_system::parent_directory(path));
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Points tq::resource at another folder while it lives.
class ScopedResourceDir {
public:
    explicit ScopedResourceDir(const std::string &dir) : saved_(tq::resource::directory()) {
        tq::resource::initialize(dir);
    }
    ~ScopedResourceDir() { tq::resource::initialize(saved_); }

    ScopedResourceDir(const ScopedResourceDir &) = delete;
    ScopedResourceDir &operator=(const ScopedResourceDir &) = delete;

private:
    std::string saved_;
};

} // namespace tav_test

#endif
