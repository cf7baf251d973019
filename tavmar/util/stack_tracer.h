#ifndef TAVMAR_UTIL_STACK_TRACER_H
#define TAVMAR_UTIL_STACK_TRACER_H

#include <string>
#include <vector>

#include <tavmar/util/export.h>

namespace tq {

// Stack traces of the calling thread (backward-cpp with libdw). Nothing in the system calls it; the
// crash report uses the logging library's own trace. Not for signal handlers.
class TAV_UTIL_EXPORT StackTracer {
public:
    struct StackEntry {
        std::string object_file;   // base name of the frame's object file
        std::string function_name; // demangled; empty when unknown
    };

    // At most `depth` frames of the caller's stack, starting `skip` frames above the caller
    // (skip 0: the first entry is the function that calls back_trace).
    static std::vector<StackEntry> back_trace(int depth = 32, int skip = 0);

    // One line per entry with a function name: "\t" + number (width 3, left) + "\t" + object file
    // (width 20, left) + "\t" + function + "\n".
    static std::string to_string(const std::vector<StackEntry> &entries);

    // to_string(back_trace(depth, skip)) as seen from the caller of back_trace_string.
    static std::string back_trace_string(int depth = 32, int skip = 0);
};

} // namespace tq

#endif
