/*
 * Feeds literal stat, status, fork-count and children texts to the parsers and checks the numbers
 * found, the false or -1 that malformed text gives, and that pid lists are appended to what is
 * there.
 */
#include "process/process_tree_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Fields 5 to 21 of a stat line, 17 numbers, so a number put after it is field 22, the start time.
const char kTail[] = " 1 1 0 -1 0 5 0 1 0 7 3 0 0 20 0 1 0 ";

struct LINK_CASE {
    std::string line;
    bool ok;
    int pid, parent_pid;
    unsigned long long start_time;
};

}  // namespace

TEST(ParseStatLink, ReadsParentAndStartTimeAfterTheCommand) {
    const LINK_CASE cases[] = {
        {std::string("42 (sh) S 7") + kTail + "98765 4096 3 0\n", true, 42, 7, 98765},
        // Blanks and closing parentheses in the command are passed over.
        {std::string("43 (a) (b c) R 8") + kTail + "555 1 1\n", true, 43, 8, 555},
        {std::string("44 (sh) S 7") + kTail, false, 0, 0, 0},  // no start time
        {"45 (sh) S 7 1 1\n", false, 0, 0, 0},
        {"(sh) S 7\n", false, 0, 0, 0},
        {"46 sh S 7 1\n", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        STAT_LINK link;
        ASSERT_EQ(parse_stat_link(c.line.c_str(), link), c.ok) << c.line;
        // A refused line can leave link partly filled: the one for 44 sets parent_pid to 7 before
        // it fails.
        if (!c.ok) continue;
        EXPECT_EQ(link.pid, c.pid) << c.line;
        EXPECT_EQ(link.parent_pid, c.parent_pid) << c.line;
        EXPECT_EQ(link.start_time, c.start_time) << c.line;
    }
}

TEST(ParseProcTexts, FindTheirLines) {
    // The "Tgid: 5" inside the name does not start a line, so it must not hide 812.
    EXPECT_EQ(parse_tgid("Name:\tTgid: 5\nUmask:\t0022\nState:\tS\nTgid:\t812\nNgid:\t0\n"), 812);
    EXPECT_EQ(parse_tgid("Name:\tx\nPid:\t3\n"), -1);
    EXPECT_EQ(parse_tgid("Tgid:\tnone\n"), -1);
    EXPECT_EQ(parse_fork_count("cpu  1 2 3\nintr 5 processes 9\nctxt 7\nprocesses 123456\n"),
              123456);
    EXPECT_EQ(parse_fork_count("processes 17"), 17);
    EXPECT_EQ(parse_fork_count("cpu 1\nprocs_running 2\n"), -1);
}

TEST(ParsePidList, AppendsEveryPid) {
    std::vector<int> out = {1};
    parse_pid_list("12 345 6 ", out);
    EXPECT_EQ(out, (std::vector<int>{1, 12, 345, 6}));
    // Neither text holds a number, so the four pids stay as they are.
    parse_pid_list("", out);
    parse_pid_list("\n", out);
    EXPECT_EQ(out.size(), 4u);
}
