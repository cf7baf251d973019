/*
 * Overrides one environment variable and, in the destructor, brings back both its old value and
 * whether it was set at all.
 */
#ifndef TESTS_COMMON_SCOPED_ENV_H
#define TESTS_COMMON_SCOPED_ENV_H

#include <cstdlib>
#include <string>

namespace tav_test {

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const std::string &name, const char *value) : name_(name) {
        const char *old = std::getenv(name.c_str());
        had_ = old != nullptr;
        // Copied before the change below, because setenv() and unsetenv() may invalidate the
        // pointer that getenv() returned.
        if (had_)
            old_ = old;
        // Null removes the variable, while "" sets it to an empty value.
        if (value != nullptr)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

} // namespace tav_test

#endif
