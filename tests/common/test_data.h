#ifndef TESTS_COMMON_TEST_DATA_H
#define TESTS_COMMON_TEST_DATA_H

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace tav_test {

inline std::string checked_file(const std::string &folder, const std::string &name) {
    const std::string path = folder + "/" + name;
    if (!std::filesystem::is_regular_file(path))
        ADD_FAILURE() << "missing test data file: " << path;
    return path;
}

// The path of a file of the real data beside the project (TAV_TEST_DATA_DIR); the running test fails,
// naming the file, when it is missing (a checkout without ../shared has none).
inline std::string data_file(const std::string &name) {
    return checked_file(TAV_TEST_DATA_DIR, name);
}

// The same for a reproducer among the bad inputs beside the project (TAV_BAD_INPUT_DIR).
inline std::string bad_input_file(const std::string &name) {
    return checked_file(TAV_BAD_INPUT_DIR, name);
}

} // namespace tav_test

#endif
