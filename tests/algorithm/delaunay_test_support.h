#ifndef TESTS_ALGORITHM_DELAUNAY_TEST_SUPPORT_H
#define TESTS_ALGORITHM_DELAUNAY_TEST_SUPPORT_H

#include <string>
#include <vector>

#include <tavmar/util/logging.h>

namespace delaunay_test {

// Collects the records of the given levels written while it lives. Fatal records never end the process.
class LogRecords {
public:
    LogRecords() {
        el::Loggers::addFlag(el::LoggingFlag::DisableApplicationAbortOnFatalLog);
        el::Helpers::installLogDispatchCallback<Callback>(id);
        callback()->records.clear();
    }
    ~LogRecords() { el::Helpers::uninstallLogDispatchCallback<Callback>(id); }
    LogRecords(const LogRecords &) = delete;
    LogRecords &operator=(const LogRecords &) = delete;

    std::vector<std::string> of_level(el::Level level) const {
        std::vector<std::string> out;
        for (const Record &r : callback()->records)
            if (r.level == level)
                out.push_back(r.message);
        return out;
    }

    // True when some record of that level contains text.
    bool contains(el::Level level, const std::string &text) const {
        for (const std::string &m : of_level(level))
            if (m.find(text) != std::string::npos)
                return true;
        return false;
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

    static Callback *callback() { return el::Helpers::logDispatchCallback<Callback>(id); }

    static constexpr const char *id = "DelaunayTestLogRecords";
};

} // namespace delaunay_test

#endif
