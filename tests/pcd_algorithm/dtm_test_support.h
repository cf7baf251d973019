#ifndef TESTS_PCD_ALGORITHM_DTM_TEST_SUPPORT_H
#define TESTS_PCD_ALGORITHM_DTM_TEST_SUPPORT_H

#include <pcd_algorithm/dtm_grid.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/point_cloud_io.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <tests/common/temp_dir.h>
#include <tests/common/test_data.h>

extern char **environ;

namespace tq {
namespace test {

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts a program found on PATH with an argument vector (no shell), its standard output going to
// stdout_path. Its process id, or -1 when it could not be started.
inline pid_t start_program(const std::vector<std::string> &args, const std::string &stdout_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Waits for a program that start_program started: its exit status, or -1.
inline int finish_program(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Runs a program and waits for it: its exit status, or -1 when it could not be started.
inline int run_program(const std::vector<std::string> &args, const std::string &stdout_path) {
    return finish_program(start_program(args, stdout_path));
}

// Runs programs side by side, each with its argument vector and standard-output file: their exit statuses,
// in order.
inline std::vector<int> run_programs(const std::vector<std::pair<std::vector<std::string>, std::string>> &runs) {
    std::vector<pid_t> pids;
    for (const auto &run : runs)
        pids.push_back(start_program(run.first, run.second));
    std::vector<int> statuses;
    for (const pid_t pid : pids)
        statuses.push_back(finish_program(pid));
    return statuses;
}

// A file of the real data beside the project, loaded; null, the test failing and naming it, when it is missing.
inline std::unique_ptr<PointCloud> load_data(const std::string &name) {
    return std::unique_ptr<PointCloud>(PointCloudIO::load(tav_test::data_file(name)));
}

// A cloud of the given points, all with the given classification.
inline std::unique_ptr<PointCloud> make_cloud(const std::vector<Vec<3, float>> &points, unsigned short klass = 2,
                                              const Vec<3, double> *translation = nullptr) {
    auto cloud = std::make_unique<PointCloud>();
    for (const Vec<3, float> &p : points)
        cloud->add_vertex(p);
    auto classification = cloud->add_vertex_property<unsigned short>("v:classification", klass);
    (void)classification;
    if (translation)
        cloud->add_model_property<Vec<3, double>>("translation", *translation)[0] = *translation;
    return cloud;
}

// A grid with cols x rows cells of the given values (row 0 first), cell size 1, origin (0, 0).
inline DtmGrid make_grid(int cols, int rows, const std::vector<float> &values, double cell_size = 1.0) {
    DtmGrid grid;
    grid.cols = cols;
    grid.rows = rows;
    grid.cell_size = cell_size;
    grid.heights = values;
    return grid;
}

} // namespace test
} // namespace tq

#endif
