#ifndef TESTS_ALGORITHM_DELAUNAY_TEST_SUPPORT_H
#define TESTS_ALGORITHM_DELAUNAY_TEST_SUPPORT_H

#include <tests/common/log_records.h>

namespace delaunay_test {

// Log records of a test; fatal records no longer end the process once one is made.
class LogRecords : public tav_test::LogRecords {
public:
    LogRecords() { el::Loggers::addFlag(el::LoggingFlag::DisableApplicationAbortOnFatalLog); }
};

} // namespace delaunay_test

#endif
