/*
 * Checks the stat line parser and the state reader on fixed strings, so no live process is
 * involved. Most cases start from kCatLine and replace one piece of it, such as the command or the
 * priority, which leaves the other fields in place and ties the outcome to that piece. Sizes are
 * compared with kPage, because the parser multiplies resident pages by the page size of the
 * machine that runs the test.
 */
#include "process/process_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// Lines as a 6.x kernel writes them (52 fields; the parser reads the first 39).
const char kCatLine[] =
    "11869 (cat) R 11867 11867 19328 0 -1 4194304 98 0 0 0 0 0 0 0 20 0 1 0 1562633 3133440 361 "
    "18446744073709551615 94810439376896 94810439396777 140728582427232 0 0 0 0 0 0 0 0 0 17 8 0 "
    "0 0 0 0 94810439412784 94810439414400 94810654347264 140728582433213 140728582433233 "
    "140728582433233 140728582434795 0\n";
// The counters for waited-for children are not zero here (6549 faults, 3 and 4 ticks), so reading
// a neighbouring field by mistake would change the results.
const char kBlanksLine[] =
    "11872 (a b c) R 11867 11867 19328 0 -1 4194304 2892 6549 4 0 3 1 3 4 20 0 1 0 1562633 "
    "17149952 3467 18446744073709551615 94825445122048 94825445122389 140726940711312 0 0 0 0 "
    "16781312 2 0 0 0 17 14 0 0 0 0 0 94825445133744 94825445134360 94826296471552 "
    "140726940714857 140726940715012 140726940715012 140726940717007 0\n";

// kCatLine with its command replaced.
std::string with_command(const std::string& command) {
    // Works on a copy, so kCatLine stays as it is for the other tests.
    std::string line = kCatLine;
    return line.replace(line.find("(cat)"), 5, "(" + command + ")");
}

const double kPage = static_cast<double>(sysconf(_SC_PAGESIZE));

}  // namespace

TEST(ParseProcessStat, ReadsEveryFieldOfARealLine) {
    PROCESS_INFO info;
    // Dirties the struct first, to show that a successful parse resets children and counted as
    // well.
    info.children.push_back(7);
    info.counted = true;
    ASSERT_TRUE(parse_process_stat(kCatLine, info));
    EXPECT_EQ(info.pid, 11869);
    EXPECT_EQ(info.parent_pid, 11867);
    EXPECT_STREQ(info.command, "cat");
    EXPECT_EQ(info.virtual_size, 3133440.0);
    EXPECT_EQ(info.resident_size, 361 * kPage);
    EXPECT_EQ(info.page_fault_count, 98);
    EXPECT_EQ(info.user_time, 0.0);
    EXPECT_EQ(info.kernel_time, 0.0);
    EXPECT_FALSE(info.is_framework_process);
    EXPECT_FALSE(info.is_low_priority);
    EXPECT_FALSE(info.counted);
    EXPECT_TRUE(info.children.empty());
}

TEST(ParseProcessStat, CommandWithBlanksKeepsTheFieldsInPlace) {
    PROCESS_INFO info;
    ASSERT_TRUE(parse_process_stat(kBlanksLine, info));
    EXPECT_EQ(info.pid, 11872);
    EXPECT_STREQ(info.command, "a b c");
    EXPECT_EQ(info.parent_pid, 11867);
    EXPECT_EQ(info.page_fault_count, 2892 + 4);
    EXPECT_DOUBLE_EQ(info.user_time, 0.03);
    EXPECT_DOUBLE_EQ(info.kernel_time, 0.01);
    EXPECT_EQ(info.virtual_size, 17149952.0);
    EXPECT_EQ(info.resident_size, 3467 * kPage);
}

// A 64-bit VM process seen from a 32-bit build: sizes and tick counts past
// 32 bits keep their value.
TEST(ParseProcessStat, CountersPastThirtyTwoBitsKeepTheirValue) {
    // 8589934592 is 2 to the 33rd, and both tick counts exceed 4294967295. Divided by 100 they
    // give whole seconds, which a double holds exactly, so EXPECT_EQ is enough.
    const char line[] =
        "2904 (VBoxHeadless) S 1 2904 2904 0 -1 4194560 98 0 1 0 4300000000 "
        "4400000000 0 0 20 0 31 0 1562633 8589934592 131072 18446744073709551615 1 1 0 0 0 0 0 "
        "0 0 0 0 0 17 3 0 0 0 0 0\n";
    PROCESS_INFO info;
    ASSERT_TRUE(parse_process_stat(line, info));
    EXPECT_EQ(info.pid, 2904);
    EXPECT_STREQ(info.command, "VBoxHeadless");
    EXPECT_EQ(info.virtual_size, 8589934592.0);
    EXPECT_EQ(info.resident_size, 131072 * kPage);
    EXPECT_EQ(info.page_fault_count, 99);
    EXPECT_EQ(info.user_time, 43000000.0);
    EXPECT_EQ(info.kernel_time, 44000000.0);
}

TEST(ParseProcessStat, RefusesLinesWithoutAllFields) {
    std::string line = kCatLine;
    // Up to the 38th field: the processor number is missing.
    std::string short_line = line.substr(0, line.find(" 17 8 ") + 4);
    // They fail at different points: "a)b" yields the command "a" and the state 'b' before a
    // number is missing, the 300 letters stop at the closing parenthesis after 255, and the short
    // line gives 38 fields.
    const std::string cases[] = {
        with_command("a)b"),  // the command ends at its first ')'
        with_command(std::string(300, 'x')),
        short_line,
        "11869 (cat) R\n",
        "",
        "not a stat line",
    };
    for (const auto& c : cases) {
        PROCESS_INFO info;
        EXPECT_FALSE(parse_process_stat(c.c_str(), info)) << c;
    }
    PROCESS_INFO info;
    // Adding the one missing number makes the same text parse, so its refusal above was due to the
    // field count alone.
    EXPECT_TRUE(parse_process_stat((short_line + " 8").c_str(), info));
}

TEST(ParseProcessStat, MarksFrameworkAndLowPriorityProcesses) {
    const struct {
        std::string line;
        bool framework;
        bool low_priority;
    } cases[] = {
        {with_command("velto_client"), true, false}, {with_command("VeLtO"), true, false},
        {with_command("run VELTO x"), true, false},  {with_command("velt0"), false, false},
        {with_command("vel to"), false, false},
    };
    for (const auto& c : cases) {
        PROCESS_INFO info;
        ASSERT_TRUE(parse_process_stat(c.line.c_str(), info)) << c.line;
        EXPECT_EQ(info.is_framework_process, c.framework) << c.line;
        EXPECT_EQ(info.is_low_priority, c.low_priority) << c.line;
    }
    std::string nice19 = kCatLine;
    // The pattern begins at the priority field, and the replacement has the same four numbers, so
    // the later fields do not shift.
    nice19.replace(nice19.find(" 20 0 1 0 "), 10, " 39 19 1 0 ");
    PROCESS_INFO info;
    ASSERT_TRUE(parse_process_stat(nice19.c_str(), info));
    EXPECT_TRUE(info.is_low_priority);
    std::string priority38 = kCatLine;
    // One step below the limit: the parser tests for equality with 39, so 38 is not low priority.
    priority38.replace(priority38.find(" 20 0 1 0 "), 10, " 38 18 1 0 ");
    ASSERT_TRUE(parse_process_stat(priority38.c_str(), info));
    EXPECT_FALSE(info.is_low_priority);
}

TEST(ProcessStatState, ReadsTheLetterAfterTheLastParenthesis) {
    EXPECT_EQ(process_stat_state(kCatLine), 'R');
    // The text after the first ')' also looks like a state, 'Z', but the search starts from the
    // last one and finds 'S'.
    EXPECT_EQ(process_stat_state("42 (x) Z (y) S 1 1\n"), 'S');
    EXPECT_EQ(process_stat_state("42 (a) Z 1 1\n"), 'Z');
    EXPECT_EQ(process_stat_state("42 (a)b) T 1\n"), 'T');
    EXPECT_EQ(process_stat_state("42 (a"), 0);
    EXPECT_EQ(process_stat_state("42 (a) 1"), 0);
}
