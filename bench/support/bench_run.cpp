/*
 * Reads a benchmark's flag and value pairs and the system's load figures, leaving what is missing
 * at its default or empty.
 */
#include <bench/support/bench_run.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace tq {
namespace bench {

RunOptions parse_run_options(int argc, char **argv, RunOptions defaults) {
    RunOptions options = std::move(defaults);
    // Arguments are taken in pairs, so a last flag without a value is ignored. A non-numeric
    // repeat count reads as 0 and becomes 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--repeat")
            options.repeat = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--work")
            options.work = argv[i + 1];
        else if (flag == "--only")
            options.only = argv[i + 1];
    }
    return options;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace bench
} // namespace tq
