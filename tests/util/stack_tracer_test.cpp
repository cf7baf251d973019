/*
 * Checks where tq::StackTracer begins a trace and how it prints one. A helper that is not inlined
 * gives real traces a known innermost function, while the layout test uses hand-made entries.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/util/stack_tracer.h>

namespace {

__attribute__((noinline)) std::vector<tq::StackTracer::StackEntry> trace_from_named_function(int skip) {
    std::vector<tq::StackTracer::StackEntry> entries = tq::StackTracer::back_trace(8, skip);
    asm volatile("" ::: "memory"); // keep the call from becoming a tail call
    return entries;
}

} // namespace

TEST(StackTracer, FirstEntryIsTheCaller) {
    const auto entries = trace_from_named_function(0);
    ASSERT_FALSE(entries.empty());
    EXPECT_NE(entries[0].function_name.find("trace_from_named_function"), std::string::npos)
        << entries[0].function_name;
    // This is the file name of the test program, so renaming that program means changing the text
    // here.
    EXPECT_EQ(entries[0].object_file, "test_tav_util");
    EXPECT_LE(entries.size(), 8u);
}

TEST(StackTracer, SkipDropsTheInnermostFrames) {
    const auto entries = trace_from_named_function(1);
    ASSERT_FALSE(entries.empty());
    // With one frame skipped, the helper itself must be gone from the front of the trace.
    EXPECT_EQ(entries[0].function_name.find("trace_from_named_function"), std::string::npos);
}

TEST(StackTracer, ToStringLayout) {
    const std::vector<tq::StackTracer::StackEntry> entries = {
        {"libtav_util", "tq::f()"}, {"anon", ""}, {"test", "main"}};
    // An entry without a function name is left out but still counted, so main keeps number 2.
    // Object names are padded to 20 columns.
    EXPECT_EQ(tq::StackTracer::to_string(entries),
              "\t0  \tlibtav_util         \ttq::f()\n\t2  \ttest                \tmain\n");
    EXPECT_EQ(tq::StackTracer::to_string({{"a", ""}, {"b", ""}}), "");
}

TEST(StackTracer, BackTraceStringNamesTheCaller) {
    const std::string text = tq::StackTracer::back_trace_string(4, 0);
    // The test framework builds the class name from suite and test name joined by an underscore,
    // and that class holds this body.
    EXPECT_NE(text.find("StackTracer_BackTraceStringNamesTheCaller"), std::string::npos) << text;
}
