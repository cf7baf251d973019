#ifndef BENCH_SUPPORT_BENCH_RUN_H
#define BENCH_SUPPORT_BENCH_RUN_H

#include <string>

namespace tq {
namespace bench {

// The command line every comparing benchmark takes: --repeat N (at least 1), --work DIR (its generated
// files), --only NAME (one part of it).
struct RunOptions {
    int repeat = 3;
    std::string work;
    std::string only;
};

// Reads the flags that are given over the defaults; unknown flags are skipped.
RunOptions parse_run_options(int argc, char **argv, RunOptions defaults);

// The machine's load average over 1, 5 and 15 minutes, as /proc/loadavg gives it.
std::string load_average();

} // namespace bench
} // namespace tq

#endif
