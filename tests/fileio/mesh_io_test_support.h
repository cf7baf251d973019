/*
 * Lets a mesh test change the shared translator settings and have them put back when the guard
 * leaves its scope, also after a failed assertion returns early. The log recorder is an alias for
 * a type shared with other tests.
 */
#ifndef TESTS_FILEIO_MESH_IO_TEST_SUPPORT_H
#define TESTS_FILEIO_MESH_IO_TEST_SUPPORT_H

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/fileio/translator.h>
#include <tavmar/util/logging.h>

#include "fileio_test_support.h"

namespace tq {
namespace test {

using MeshLogCapture = tav_test::LogRecords;

// Sets the translator's mode (and reference point) for one test and restores them afterwards.
class ScopedTranslator {
public:
    // The initialisers save the old mode and reference point before the body overwrites them.
    // Without a second argument the reference point becomes the origin.
    explicit ScopedTranslator(Translator::Mode mode, const Vec3d &reference = Vec3d(0, 0, 0))
        : mode_(Translator::instance()->mode), reference_(Translator::instance()->reference_point) {
        Translator::instance()->mode = mode;
        Translator::instance()->reference_point = reference;
    }
    ~ScopedTranslator() {
        Translator::instance()->mode = mode_;
        Translator::instance()->reference_point = reference_;
    }
    ScopedTranslator(const ScopedTranslator &) = delete;
    ScopedTranslator &operator=(const ScopedTranslator &) = delete;

private:
    Translator::Mode mode_;
    Vec3d reference_;
};

inline bool file_exists(const std::string &path) {
    return std::filesystem::exists(path);
}

} // namespace test
} // namespace tq

#endif
