/*
 * Checks the text formats and the command matching without running any tool: lines are built or
 * written by hand, parsed, and compared field by field. The file tests use a temporary folder, the
 * others only memory.
 */
#include "records.h"

#include <gtest/gtest.h>

#include "support/temp_dir_test.h"

// Uses times such as 13.25 that six decimals and a double both hold exactly, so they can be
// compared with plain equality. The empty last argument must survive as a trailing tab.
TEST(VbmRunLineTest, ArgumentsWithTabsAndLineEndsSplitBackExactly) {
    VBM_RUN run;
    run.start = 12.5;
    run.end = 13.25;
    run.status = "signal=9";
    run.running = true;
    run.args = {"-q", "modifyvm", "a\tb", "c\nd\\e\r", ""};
    std::string line = vbm_run_line(run);
    EXPECT_EQ(line, "12.500000\t13.250000\tsignal=9\t1\t-q\tmodifyvm\ta\\tb\tc\\nd\\\\e\\r\t\n");
    line.pop_back();  // as getline gives it
    VBM_RUN back;
    ASSERT_TRUE(parse_vbm_run(line, back));
    EXPECT_EQ(back.start, 12.5);
    EXPECT_EQ(back.end, 13.25);
    EXPECT_EQ(back.status, "signal=9");
    EXPECT_TRUE(back.running);
    EXPECT_EQ(back.args, run.args);
}

TEST(VbmRunLineTest, TornAndForeignLinesAreRefused) {
    // In order: nothing at all, a field too few, a running flag that is neither 0 nor 1, a start
    // that is no number, an end with text behind it, and an empty status.
    const char* bad[] = {"",
                         "12.5\t13.0\t0",
                         "12.5\t13.0\t0\t2\t-q",
                         "x\t13.0\t0\t0\t-q",
                         "12.5\t13.0x\t0\t0",
                         "12.5\t13.0\t\t0\t-q"};
    VBM_RUN run;
    for (const char* line : bad) EXPECT_FALSE(parse_vbm_run(line, run)) << line;
    // Four fields are enough: a run without arguments is valid.
    EXPECT_TRUE(parse_vbm_run("1\t2\t0\t0", run));
    EXPECT_TRUE(run.args.empty());
}

class RecordFilesTest : public TempDirTest {};

TEST_F(RecordFilesTest, ReadersSkipBrokenLines) {
    write_file("runs", "1.0\t2.0\t0\t1\t-q\tshowvminfo\nbroken\n3.0\t4.0\t1\t0\t-q\t--version\n");
    std::vector<VBM_RUN> runs = read_vbm_runs(path("runs"));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[0].running);
    EXPECT_EQ(runs[1].args, (std::vector<std::string>{"-q", "--version"}));

    // Of the four lines, "3.0" has no end and "4.0 3.0" runs backwards, so the first and last
    // remain.
    write_file("sleeps", "1.5 2.5\n3.0\n4.0 3.0\n5.0 5.1\n");
    std::vector<INTERVAL> sleeps = read_sleeps(path("sleeps"));
    ASSERT_EQ(sleeps.size(), 2u);
    EXPECT_EQ(sleeps[1].start, 5.0);
    EXPECT_TRUE(read_sleeps(path("missing")).empty());
}

TEST(IsControlvmTest, ActionIsTheWordAfterTheVmName) {
    VBM_RUN run;
    run.args = {"-q", "controlvm", "pause", "resume"};  // a VM named "pause"
    EXPECT_TRUE(is_controlvm(run, "resume"));
    EXPECT_FALSE(is_controlvm(run, "pause"));
    // The word is in the right place, but the command is another one.
    run.args = {"-q", "showvminfo", "vm", "pause"};
    EXPECT_FALSE(is_controlvm(run, "pause"));
}

TEST(IsVmCommandTest, EveryWordAfterTheVmNameMustMatch) {
    VBM_RUN run;
    run.args = {"-q", "modifyvm", "velto_1", "--cableconnected1", "off"};
    EXPECT_TRUE(is_vm_command(run, "modifyvm", {"--cableconnected1", "off"}));
    EXPECT_FALSE(is_vm_command(run, "modifyvm", {"--cableconnected1", "on"}));
    // A matching beginning is not enough.
    EXPECT_FALSE(is_vm_command(run, "modifyvm", {"--cableconnected1"}));
    EXPECT_FALSE(is_vm_command(run, "controlvm", {"--cableconnected1", "off"}));
}
