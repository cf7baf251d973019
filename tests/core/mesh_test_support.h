#ifndef TESTS_CORE_MESH_TEST_SUPPORT_H
#define TESTS_CORE_MESH_TEST_SUPPORT_H

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <tests/common/log_records.h>
#include <tests/common/temp_dir.h>

namespace tq {
namespace test {

using MeshLogCapture = tav_test::LogRecords;

} // namespace test
} // namespace tq

#endif
