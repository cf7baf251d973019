/*
 * Registers an Easylogging++ callback under one fixed id, stores the records it receives, and
 * filters them by level when errors() or warnings() is called. The records belong to the
 * registered callback, so they can be read only while the capture lives. Since instances share the
 * id, use one at a time; a second would clear the first one's records.
 */
#ifndef TESTS_CORE_LOG_CAPTURE_H
#define TESTS_CORE_LOG_CAPTURE_H

#include <string>
#include <vector>

#include <tavmar/util/logging.h>

namespace tq_test {

// Collects the warning and error records written while it lives.
class CoreLogCapture {
public:
    CoreLogCapture() {
        el::Helpers::installLogDispatchCallback<Callback>(capture_id);
        // Installing under an id already in use keeps the existing callback, so its old records
        // have to be dropped here.
        callback()->records.clear();
    }
    ~CoreLogCapture() { el::Helpers::uninstallLogDispatchCallback<Callback>(capture_id); }
    CoreLogCapture(const CoreLogCapture &) = delete;
    CoreLogCapture &operator=(const CoreLogCapture &) = delete;

    std::vector<std::string> errors() const { return of_level(el::Level::Error); }
    std::vector<std::string> warnings() const { return of_level(el::Level::Warning); }

private:
    struct Record {
        el::Level level;
        std::string message;
    };

    class Callback : public el::LogDispatchCallback {
    public:
        std::vector<Record> records;

    protected:
        // Stores records of every level; of_level() makes the selection when reading.
        void handle(const el::LogDispatchData *data) override {
            records.push_back({data->logMessage()->level(), data->logMessage()->message()});
        }
    };

    std::vector<std::string> of_level(el::Level level) const {
        std::vector<std::string> out;
        for (const Record &r : callback()->records)
            if (r.level == level)
                out.push_back(r.message);
        return out;
    }

    static Callback *callback() { return el::Helpers::logDispatchCallback<Callback>(capture_id); }

    static constexpr const char *capture_id = "CoreLogCapture";
};

} // namespace tq_test

#endif
