#ifndef TESTS_COMMON_SCOPED_RESOURCE_DIR_H
#define TESTS_COMMON_SCOPED_RESOURCE_DIR_H

#include <string>

#include <tavmar/util/resource.h>

namespace tav_test {

// Points tq::resource at another folder while it lives, then puts the earlier one back.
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
