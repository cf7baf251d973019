/*
 * Records log output and swaps translator settings for the lifetime of a guard object. The records
 * live in a callback that the logging library keeps under a fixed id, not in the capture itself,
 * so each query looks that callback up again. Both guards change state shared by the whole process
 * and undo the change in their destructors.
 */
#ifndef TESTS_FILEIO_MESH_IO_TEST_UTIL_H
#define TESTS_FILEIO_MESH_IO_TEST_UTIL_H

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/fileio/translator.h>
#include <tavmar/util/logging.h>

#include "fileio_test_util.h"

namespace tq {
namespace test {

// Collects the log records written while it lives.
class MeshLogCapture {
public:
    // The install has to come first, because the lookup in callback() needs the id to be
    // registered. Keep one capture alive at a time: all captures share the id, and the destructor
    // of one removes the callback the others would read from.
    MeshLogCapture() {
        el::Helpers::installLogDispatchCallback<Callback>(id);
        callback()->records.clear();
    }
    ~MeshLogCapture() { el::Helpers::uninstallLogDispatchCallback<Callback>(id); }
    MeshLogCapture(const MeshLogCapture &) = delete;
    MeshLogCapture &operator=(const MeshLogCapture &) = delete;

    // True when some record of that level contains `text`.
    bool contains(el::Level level, const std::string &text) const {
        for (const auto &record : callback()->records)
            if (record.first == level && record.second.find(text) != std::string::npos)
                return true;
        return false;
    }
    // True when some record of any level contains `text`.
    bool contains(const std::string &text) const {
        for (const auto &record : callback()->records)
            if (record.second.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::size_t count(el::Level level) const {
        std::size_t n = 0;
        for (const auto &record : callback()->records)
            n += record.first == level ? 1 : 0;
        return n;
    }

private:
    class Callback : public el::LogDispatchCallback {
    public:
        std::vector<std::pair<el::Level, std::string>> records;

    protected:
        // Copies the level and text into the list, because `data` belongs to the logging library
        // and is passed in just for this call.
        void handle(const el::LogDispatchData *data) override {
            records.emplace_back(data->logMessage()->level(), data->logMessage()->message());
        }
    };
    static Callback *callback() { return el::Helpers::logDispatchCallback<Callback>(id); }
    static constexpr const char *id = "MeshIoLogCapture";
};

// Sets the translator's mode (and reference point) for one test and restores them afterwards.
class ScopedTranslator {
public:
    // Saving happens in the initialisers, before the body overwrites the settings. Nested guards
    // unwind in reverse order, so the outermost one restores the original values.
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
