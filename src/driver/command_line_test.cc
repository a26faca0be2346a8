/*
 * Runs read_command_line over a table of argument lists and compares the resulting options with
 * the expected values. Each row starts from fresh DRIVER_OPTIONS, so an expected 0 or false means
 * the option was absent, refused or converted to zero.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes the words by value because argv needs writable char pointers; the strings live until the
// call returns, and the program name fills index 0, which the parser skips.
DRIVER_OPTIONS read(std::vector<std::string> words) {
    std::vector<char*> argv;
    std::string program = "tessaron";
    argv.push_back(program.data());
    for (std::string& w : words) argv.push_back(w.data());
    DRIVER_OPTIONS options;
    read_command_line(static_cast<int>(argv.size()), argv.data(), options);
    return options;
}

struct CommandLineCase {
    std::vector<std::string> words;
    double trickle, ncpus, memory;
    int vm_image;
    bool register_only;
};

}  // namespace

// Options match as whole arguments: "--trickle=5" and "-ncpus" are unknown, so the 4 after them is
// not consumed. Numbers convert as far as they go, so "7x" gives 7 and "abc" gives 0.
TEST(CommandLine, ReadsEveryOptionAnywhereAndIgnoresTheRest) {
    const CommandLineCase cases[] = {
        {{}, 0, 0, 0, 0, false},
        {{"--trickle", "3600.5"}, 3600.5, 0, 0, 0, false},
        {{"--ncpus", "2.5", "--memory_size_mb", "2048"}, 0, 2.5, 2048, 0, false},
        {{"--vmimage", "3"}, 0, 0, 0, 3, false},
        {{"--vmimage", "0"}, 0, 0, 0, 0, false},
        {{"junk", "--register_only", "--trickle=5", "-ncpus", "4"}, 0, 0, 0, 0, true},
        {{"--vmimage", "7x", "--ncpus", "abc"}, 0, 0, 0, 7, false},
        // The options compared after a value see the argument after it.
        {{"--trickle", "--ncpus", "2"}, 0, 2, 0, 0, false},
        {{"--trickle", "--register_only"}, 0, 0, 0, 0, true},
        {{"--ncpus", "1", "--ncpus", "8"}, 0, 8, 0, 0, false},
        // A value option standing last has nothing to read.
        {{"--register_only", "--trickle"}, 0, 0, 0, 0, true},
        {{"--vmimage"}, 0, 0, 0, 0, false},
        // A count or a period no VM or timer can take is no option at all.
        {{"--ncpus", "nan", "--trickle", "inf"}, 0, 0, 0, 0, false},
        {{"--ncpus", "1e308", "--trickle", "-5"}, 0, 0, 0, 0, false},
        {{"--trickle", "1e10"}, 0, 0, 0, 0, false},
    };
    for (const CommandLineCase& c : cases) {
        // Names the failing row, as all cases share one loop.
        std::string shown;
        for (const std::string& w : c.words) shown += w + " ";
        DRIVER_OPTIONS o = read(c.words);
        EXPECT_DOUBLE_EQ(o.trickle_period, c.trickle) << shown;
        EXPECT_DOUBLE_EQ(o.option_ncpus, c.ncpus) << shown;
        EXPECT_DOUBLE_EQ(o.option_memory_size_mb, c.memory) << shown;
        EXPECT_EQ(o.option_vm_image, c.vm_image) << shown;
        EXPECT_EQ(o.option_register_only, c.register_only) << shown;
    }
}
