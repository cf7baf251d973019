/*
 * Captures the calling thread's stack and turns it into entries or printable text.
 * back_trace_string() calls back_trace(), which calls collect(); collect() unwinds, drops the
 * frames these helpers add and resolves the rest to names. The skip arithmetic relies on that
 * exact call chain, so adding or removing a layer means changing the frame counts.
 */
#include <tavmar/util/stack_tracer.h>

#include <iomanip>
#include <sstream>

#define BACKWARD_HAS_DW 1
#include <backward.hpp>

#include <tavmar/util/file_system.h>

namespace tq {

namespace {

// Frames of this file between the caller and the unwinder: collect() and back_trace().
constexpr std::size_t kOwnFrames = 2;

// Kept out of line, like its callers, because inlining would remove a stack frame that kOwnFrames
// counts.
__attribute__((noinline)) std::vector<StackTracer::StackEntry> collect(int depth, int skip) {
    std::vector<StackTracer::StackEntry> entries;
    if (depth <= 0)
        return entries;
    // Depth 5 and skip 1 give first = 3, so 8 frames are loaded and indices 3 to 7 returned.
    const std::size_t first = kOwnFrames + static_cast<std::size_t>(skip < 0 ? 0 : skip);
    backward::StackTrace trace;
    trace.load_here(first + static_cast<std::size_t>(depth));
    backward::TraceResolver resolver;
    resolver.load_stacktrace(trace);
    for (std::size_t i = first; i < trace.size(); ++i) {
        const backward::ResolvedTrace resolved = resolver.resolve(trace[i]);
        std::string function = resolved.source.function.empty() ? resolved.object_function : resolved.source.function;
        entries.push_back({file_system::base_name(resolved.object_filename), function});
        if (entries.size() == static_cast<std::size_t>(depth))
            break;
    }
    return entries;
}

} // namespace

__attribute__((noinline)) std::vector<StackTracer::StackEntry> StackTracer::back_trace(int depth, int skip) {
    return collect(depth, skip);
}

std::string StackTracer::to_string(const std::vector<StackEntry> &entries) {
    std::ostringstream text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].function_name.empty())
            continue;
        // i is the entry's index, so a skipped nameless entry leaves a gap in the numbers.
        text << "\t" << std::left << std::setw(3) << i << "\t" << std::setw(20) << std::setfill(' ')
             << entries[i].object_file << "\t" << entries[i].function_name << "\n";
    }
    return text.str();
}

__attribute__((noinline)) std::string StackTracer::back_trace_string(int depth, int skip) {
    // The extra 1 hides this function's own frame.
    return to_string(back_trace(depth, skip + 1));
}

} // namespace tq
