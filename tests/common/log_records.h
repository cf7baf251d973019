/*
 * Registers an Easylogging++ dispatch callback under an id of its own and keeps the level and text
 * of each record passed to it. The constructor installs the callback, handle() appends to its
 * vector, and the queries find the callback again by id and scan that vector. The records thus
 * live in the callback, which the logging library holds, and are gone once the destructor
 * uninstalls it.
 */
#ifndef TESTS_COMMON_LOG_RECORDS_H
#define TESTS_COMMON_LOG_RECORDS_H

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include <tavmar/util/logging.h>

namespace tav_test {

// Collects the log records written while it lives. Every instance has its own callback, so captures may nest.
class LogRecords {
public:
    // The serial makes the id unique: the first instance of the process gets TavTestLogRecords0,
    // the next TavTestLogRecords1. With a shared id, the inner of two nested captures would take
    // the outer one's callback away.
    LogRecords() : id_("TavTestLogRecords" + std::to_string(next_serial()++)) {
        el::Helpers::installLogDispatchCallback<Callback>(id_);
        callback()->records.clear();
    }
    ~LogRecords() { el::Helpers::uninstallLogDispatchCallback<Callback>(id_); }
    // A copy would carry the same id, and its destructor would uninstall the callback that the
    // original still reads.
    LogRecords(const LogRecords &) = delete;
    LogRecords &operator=(const LogRecords &) = delete;

    // The messages of every level, in the order written.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const Record &r : callback()->records)
            out.push_back(r.message);
        return out;
    }
    std::vector<std::string> of_level(el::Level level) const {
        std::vector<std::string> out;
        for (const Record &r : callback()->records)
            if (r.level == level)
                out.push_back(r.message);
        return out;
    }
    std::vector<std::string> errors() const { return of_level(el::Level::Error); }
    std::vector<std::string> warnings() const { return of_level(el::Level::Warning); }

    // True when some record of that level contains `text`.
    bool contains(el::Level level, const std::string &text) const {
        for (const Record &r : callback()->records)
            if (r.level == level && r.message.find(text) != std::string::npos)
                return true;
        return false;
    }
    // True when some record of any level contains `text`.
    bool contains(const std::string &text) const {
        for (const Record &r : callback()->records)
            if (r.message.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::size_t count(el::Level level) const {
        std::size_t n = 0;
        for (const Record &r : callback()->records)
            n += r.level == level ? 1 : 0;
        return n;
    }

private:
    struct Record {
        el::Level level;
        std::string message;
    };

    class Callback : public el::LogDispatchCallback {
    public:
        std::vector<Record> records;

    protected:
        void handle(const el::LogDispatchData *data) override {
            records.push_back({data->logMessage()->level(), data->logMessage()->message()});
        }
    };

    // A static inside an inline member function is one object for the whole program, so all test
    // sources that include this header draw from the same counter.
    static std::atomic<unsigned> &next_serial() {
        static std::atomic<unsigned> serial{0};
        return serial;
    }

    Callback *callback() const { return el::Helpers::logDispatchCallback<Callback>(id_); }

    std::string id_;
};

} // namespace tav_test

#endif
