/*
 * Checks parse_options by its return code, the fields it fills and the exact error text. Both
 * tests go through one helper that supplies the program name: one takes a valid command line, the
 * other a table of refused ones.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Puts a program name in front, because argv[0] is not read as an option. args is a copy, so the
// insertion leaves the caller's list alone.
int parse(std::vector<const char*> args, RUNNER_OPTIONS& o, std::string& error) {
    args.insert(args.begin(), "slot-runner");
    return parse_options(static_cast<int>(args.size()), args.data(), o, error);
}

}  // namespace

TEST(RunnerOptionsTest, ValuesFlagsAndJobArguments) {
    RUNNER_OPTIONS o;
    std::string error;
    ASSERT_EQ(parse({"--slot-dir", "/s/slot/", "--client-version", "8.0.2", "--ncpus", "2.5",
                     "--json", "--mmap", "--max-runs", "3", "--", "--run-ticks", "5"},
                    o, error),
              0)
        << error;
    // The trailing slash is dropped before the default collect directory is built, so /s/slot/
    // gives /s/slot_collected and not /s/slot/_collected.
    EXPECT_EQ(o.slot_dir, "/s/slot");
    EXPECT_EQ(o.collect_dir, "/s/slot_collected");
    EXPECT_EQ(o.major_version, 8);
    EXPECT_EQ(o.minor_version, 0);
    EXPECT_EQ(o.release, 2);
    EXPECT_DOUBLE_EQ(o.ncpus, 2.5);
    EXPECT_TRUE(o.json);
    EXPECT_TRUE(o.mmap_segment);
    EXPECT_FALSE(o.client_pid_mode);
    EXPECT_EQ(o.max_runs, 3);
    EXPECT_EQ(o.program_args, (std::vector<std::string>{"--run-ticks", "5"}));
}

TEST(RunnerOptionsTest, WrongCommandLinesAreRefusedWithTheReason) {
    struct CASE {
        std::vector<const char*> args;
        const char* error;
    };
    const CASE cases[] = {
        {{"--json"}, "--slot-dir is required"},
        {{"--slot-dir", "s", "--bogus"}, "unknown option: --bogus"},
        {{"--slot-dir", "s", "--slot"}, "--slot wants a value"},
        {{"--slot-dir", "s", "--slot", "3x"}, "bad value for --slot: 3x"},
        {{"--slot-dir", "s", "--ncpus", ""}, "bad value for --ncpus: "},
        {{"--slot-dir", "s", "--client-version", "7.2"}, "--client-version wants X.Y.Z"},
        {{"--help"}, "help"},
    };
    for (const CASE& c : cases) {
        // Options and error start fresh for each case, so none can pass on what an earlier one
        // left behind.
        RUNNER_OPTIONS o;
        std::string error;
        EXPECT_EQ(parse(c.args, o, error), -126) << c.error;
        EXPECT_EQ(error, c.error);
    }
}
