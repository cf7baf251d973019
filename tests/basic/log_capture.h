#ifndef TESTS_BASIC_LOG_CAPTURE_H
#define TESTS_BASIC_LOG_CAPTURE_H

#include <string>
#include <vector>

#include <tavmar/util/logging.h>

namespace tq_test {

// Collects the error records written while it lives.
class ErrorLogCapture {
public:
    ErrorLogCapture() {
        el::Helpers::installLogDispatchCallback<Callback>(capture_id);
        callback()->messages.clear();
    }
    ~ErrorLogCapture() { el::Helpers::uninstallLogDispatchCallback<Callback>(capture_id); }
    ErrorLogCapture(const ErrorLogCapture &) = delete;
    ErrorLogCapture &operator=(const ErrorLogCapture &) = delete;

    const std::vector<std::string> &messages() const { return callback()->messages; }

private:
    class Callback : public el::LogDispatchCallback {
    public:
        std::vector<std::string> messages;

    protected:
        void handle(const el::LogDispatchData *data) override {
            if (data->logMessage()->level() == el::Level::Error)
                messages.push_back(data->logMessage()->message());
        }
    };

    static Callback *callback() { return el::Helpers::logDispatchCallback<Callback>(capture_id); }

    static constexpr const char *capture_id = "ErrorLogCapture";
};

} // namespace tq_test

#endif
