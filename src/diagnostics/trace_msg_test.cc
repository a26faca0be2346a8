/*
 * Checks the layout of trace lines, the streams they go to and how cycle_log_files moves grown
 * files to .old. trace_msg adds the bytes it writes to a count per stream, and a later, explicit
 * call to cycle_log_files compares that count with the limits from set_max_log_sizes. Each
 * scenario runs in a child, because streams, flags and counts belong to the whole process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "diagnostics/diagnostics.h"
#include "support/child_process.h"
#include "support/temp_dir_test.h"

namespace {

// "[Thu Mar  7 09:05:01 2024] TRACE: <message>\n", the asctime form.
std::string trace_pattern(const std::string& message) {
    // The day of the month is padded with a space, hence [ 123] before its last digit. The message
    // goes in unescaped, so callers must pass text without regex characters.
    return R"(\[(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
           R"([ 123]\d \d\d:\d\d:\d\d \d{4}\] TRACE: )" +
           message + "\n";
}

bool is_trace_line(const std::string& text, const std::string& message) {
    // regex_match must cover the whole text, so an empty file or a second line does not match.
    return std::regex_match(text, std::regex(trace_pattern(message)));
}

class TraceMsgTest : public SlotDirTest {
  protected:
    bool exists(const std::string& name) const { return access(path(name).c_str(), F_OK) == 0; }
};

TEST_F(TraceMsgTest, LineLayoutAndResult) {
    int status = run_in_child([] {
        if (init_diagnostics(DIAG_DEFAULT_FLAGS) != 0) return 255;
        // The result travels as an exit status, which holds only 0 to 255. This line has 49 bytes:
        // 24 for the time, 11 for the fixed text and line end, 14 for the message.
        return trace_msg("step %d of %s", 3, "five");
    });
    std::string text = read_file("stderr.txt");
    EXPECT_TRUE(is_trace_line(text, "step 3 of five")) << text;
    EXPECT_EQ(status, static_cast<int>(text.size()));
}

struct TARGET_CASE {
    int flags;
    bool to_stderr;
    bool to_stdout;
};

// 0x200 traces to stderr and 0x400 to stdout. The last row redirects both streams but traces to
// neither, so trace_msg returns 0.
const TARGET_CASE target_cases[] = {
    {0x227, true, false},
    {0x440, false, true},
    {0x660, true, true},
    {0x060, false, false},
};

TEST_F(TraceMsgTest, TraceFlagsChooseStreams) {
    for (const TARGET_CASE& c : target_cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        // These flags append: the "hello" left by the first case would make the 0x440 case find a
        // trace line in stderr.txt.
        unlink("stderr.txt");
        unlink("stdout.txt");
        int status = run_in_child([&c] {
            if (init_diagnostics(c.flags) != 0) return 1;
            int retval = trace_msg("hello");
            fflush(stdout);
            return (retval > 0) == (c.to_stderr || c.to_stdout) ? 0 : 2;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(is_trace_line(read_file("stderr.txt"), "hello"), c.to_stderr);
        EXPECT_EQ(is_trace_line(read_file("stdout.txt"), "hello"), c.to_stdout);
    }
}

TEST_F(TraceMsgTest, LongMessageCutTo4095Bytes) {
    int status = run_in_child([] {
        if (init_diagnostics(DIAG_DEFAULT_FLAGS) != 0) return 1;
        // trace_msg formats into 4096 bytes, which leaves 4095 characters and the terminator. The
        // line end is added afterwards, so the cut line still has one.
        trace_msg("%s", std::string(5000, 'a').c_str());
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(is_trace_line(read_file("stderr.txt"), std::string(4095, 'a')));
}

TEST_F(TraceMsgTest, CycleMovesTracedTextToOld) {
    write_file("stderr.txt", "earlier\n");
    int status = run_in_child([] {
        if (init_diagnostics(DIAG_DEFAULT_FLAGS) != 0) return 1;
        // 8 bytes found at set-up and two lines of 38 go over 60.
        set_max_log_sizes(0, 60);
        // Each line is 24 bytes of time, 11 of fixed text and 3 of message. The count is 46 after
        // this one, still under the limit, and 84 after the next.
        trace_msg("one");
        trace_msg("two");
        if (cycle_log_files() != 0) return 2;
        trace_msg("three");
        // Still unbuffered after the re-open.
        fputs("tail", stderr);
        return 0;
    });
    EXPECT_EQ(status, 0);
    std::string old = read_file("stderr.old");
    ASSERT_EQ(old.compare(0, 8, "earlier\n"), 0) << old;
    std::string rest = old.substr(8);
    // Without a line end, npos + 1 wraps to 0; the first part is then empty and the match fails
    // instead of substr throwing.
    size_t cut = rest.find('\n') + 1;
    EXPECT_TRUE(is_trace_line(rest.substr(0, cut), "one")) << old;
    EXPECT_TRUE(is_trace_line(rest.substr(cut), "two")) << old;
    std::string now = read_file("stderr.txt");
    // Guards the unsigned size() - 4 below, which would wrap for a shorter text.
    ASSERT_GE(now.size(), 4u);
    EXPECT_TRUE(is_trace_line(now.substr(0, now.size() - 4), "three")) << now;
    EXPECT_EQ(now.substr(now.size() - 4), "tail");
}

TEST_F(TraceMsgTest, CycleCountStartsAtExistingSize) {
    write_file("stderr.txt", std::string(150, 'e'));
    int status = run_in_child([] {
        if (init_diagnostics(DIAG_DEFAULT_FLAGS) != 0) return 1;
        set_max_log_sizes(0, 100);
        // Nothing has been traced yet, so only the 150 bytes found at set-up can take the count
        // over 100.
        if (cycle_log_files() != 0) return 2;
        fputs("fresh\n", stderr);
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file("stderr.old"), std::string(150, 'e'));
    EXPECT_EQ(read_file("stderr.txt"), "fresh\n");
}

TEST_F(TraceMsgTest, CycleLeavesFilesUnderTheLimit) {
    int status = run_in_child([] {
        if (init_diagnostics(DIAG_DEFAULT_FLAGS) != 0) return 1;
        set_max_log_sizes(0, 100);
        // Adds 40 bytes to the count. The 501 written by fputs below would exceed 100 if they were
        // counted.
        trace_msg("short");
        // Writes that do not go through trace_msg are not counted.
        fputs((std::string(500, 'x') + "\n").c_str(), stderr);
        return cycle_log_files();
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(exists("stderr.old"));
    std::string text = read_file("stderr.txt");
    size_t cut = text.find('\n') + 1;
    EXPECT_TRUE(is_trace_line(text.substr(0, cut), "short")) << text;
    EXPECT_EQ(text.substr(cut), std::string(500, 'x') + "\n");
}

TEST_F(TraceMsgTest, CycleStdoutKeepsStderr) {
    int status = run_in_child([] {
        if (init_diagnostics(DIAG_APPEND_STDERR | DIAG_APPEND_STDOUT | DIAG_TRACE_STDOUT) != 0)
            return 1;
        // The first limit is for stdout. The traced line has 24 + 11 + 9 = 44 bytes, just over 40.
        set_max_log_sizes(40, 0);
        trace_msg("to stdout");
        fputs("err line\n", stderr);
        // The traced line was not flushed here, yet it has to be complete in stdout.old and absent
        // from the new stdout.txt.
        if (cycle_log_files() != 0) return 2;
        fputs("after\n", stdout);
        fflush(stdout);
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(is_trace_line(read_file("stdout.old"), "to stdout"));
    EXPECT_EQ(read_file("stdout.txt"), "after\n");
    EXPECT_EQ(read_file("stderr.txt"), "err line\n");
    EXPECT_FALSE(exists("stderr.old"));
}

TEST_F(TraceMsgTest, CycleOfStreamNeverReopenedGives108) {
    int status = run_in_child([] {
        // The flags ask for appending, but set-up refused them before any
        // stream was re-opened; the traced line goes to the inherited stderr.
        if (setup_diagnostics(0x2a0, "stdout", "stderr") != -178) return 1;
        set_max_log_sizes(0, 1);
        // Tracing follows the flags, which the refused set-up kept, so 42 bytes are counted
        // against a limit of 1.
        trace_msg("counted");
        // Compared inside the child because an exit status cannot carry a negative number.
        return cycle_log_files() == -108 ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(exists("stderr.txt"));
}

}  // namespace
