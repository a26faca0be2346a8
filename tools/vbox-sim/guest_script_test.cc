/*
 * Follows a guest script from its text to its effects. The parse tests turn text into a
 * GUEST_SCRIPT and check its fields, its action order and the message for bad input. The
 * due_actions test then asks which parsed actions fall into a step of guest time. The file tests
 * run the functions behind write, append and floppy-to against a real directory, the `dir` that
 * TempDirTest supplies, and read the results back.
 */
#include "guest_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir_test.h"

// One script mixes a comment, an empty line, leading spaces, a CRLF ending and times out of order,
// so a single parse has to cope with all of them.
TEST(GuestScriptParse, ReadsEveryStatement) {
    const char* text =
        "# a job that reports progress\n"
        "cpu 40\n"
        "child 15\n"
        "net 1000 250\n"
        "\n"
        "  at 2.5 append trickle_up.txt <t>1</t>\\n\n"
        "at 1 write fraction_done 0.25\n"
        "at 3 log hello  world\n"
        "at 4 floppy-to init_data.txt\n"
        "at 5 oom\r\n"
        "at 6 guru\n"
        "at 7 crash\n"
        "at 8 shutdown 3\n";
    GUEST_SCRIPT s;
    std::string error;
    ASSERT_EQ(parse_guest_script(text, s, error), 0) << error;
    EXPECT_EQ(s.cpu_percent, 40);
    EXPECT_EQ(s.child_percent, 15);
    EXPECT_EQ(s.net_rx_per_s, 1000);
    EXPECT_EQ(s.net_tx_per_s, 250);
    // Fatal on purpose: the checks below index up to actions[7].
    ASSERT_EQ(s.actions.size(), 8u);
    // Sorted by time: the write at 1 comes before the append at 2.5.
    EXPECT_EQ(s.actions[0].kind, "write");
    EXPECT_EQ(s.actions[0].file, "fraction_done");
    EXPECT_EQ(s.actions[0].text, "0.25");
    EXPECT_EQ(s.actions[0].line, 7);
    EXPECT_EQ(s.actions[1].kind, "append");
    // The script holds a backslash and an n as two characters; the parser turns them into one
    // newline.
    EXPECT_EQ(s.actions[1].text, "<t>1</t>\n");
    // The text is the rest of the line as it stands, so the double space survives.
    EXPECT_EQ(s.actions[2].text, "hello  world");
    EXPECT_EQ(s.actions[3].file, "init_data.txt");
    EXPECT_EQ(s.actions[4].kind, "oom");
    EXPECT_EQ(s.actions[7].kind, "shutdown");
    EXPECT_EQ(s.actions[7].exit_code, 3);
}

TEST(GuestScriptParse, DefaultsWithoutStatements) {
    GUEST_SCRIPT s;
    std::string error;
    ASSERT_EQ(parse_guest_script("# nothing\n\n", s, error), 0);
    EXPECT_EQ(s.cpu_percent, 5);
    EXPECT_EQ(s.child_percent, 0);
    EXPECT_TRUE(s.actions.empty());
}

TEST(GuestScriptParse, NamesTheFirstBadLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"cpu 101\n", "line 1: bad value '101'"},
        {"cpu\n", "line 1: bad value ''"},
        {"\nnet 5\n", "line 2: bad value ''"},
        {"cpu 5 6\n", "line 1: extra text after 'cpu'"},
        {"sleep 3\n", "line 1: unknown statement 'sleep'"},
        {"at x log hi\n", "line 1: bad time 'x'"},
        {"at -1 log hi\n", "line 1: bad time '-1'"},
        {"at 1 explode\n", "line 1: unknown action 'explode'"},
        {"at 1 shutdown 256\n", "line 1: bad exit code '256'"},
        {"at 1 shutdown 1.5\n", "line 1: bad exit code '1.5'"},
        {"at 1 crash now\n", "line 1: extra text after 'crash'"},
        {"at 1 write ../escape x\n", "line 1: bad file name '../escape'"},
        {"at 1 write /etc/passwd x\n", "line 1: bad file name '/etc/passwd'"},
        {"at 1 append a/../../b x\n", "line 1: bad file name 'a/../../b'"},
        {"at 1 floppy-to\n", "line 1: bad file name ''"},
    };
    for (const auto& c : cases) {
        GUEST_SCRIPT s;
        std::string error;
        EXPECT_EQ(parse_guest_script(c.text, s, error), -1) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(GuestScriptDue, ActionsRunOnceAsGuestTimeCrossesThem) {
    GUEST_SCRIPT s;
    std::string error;
    ASSERT_EQ(parse_guest_script("at 0 log a\nat 1 log b\nat 1 log c\nat 2.5 log d\n", s, error),
              0);
    // Joins the texts in the order returned, so one string checks both which actions are due and
    // their order. The step excludes `from` and includes `to`, except that `first` includes `from`
    // as well.
    auto texts = [&](double from, double to, bool first) {
        std::string out;
        for (const GUEST_ACTION* a : due_actions(s, from, to, first)) out += a->text;
        return out;
    };
    EXPECT_EQ(texts(0, 0.1, true), "a");    // boot: the action at 0 runs
    EXPECT_EQ(texts(0, 0.1, false), "");    // resumed at 0: it has run already
    EXPECT_EQ(texts(0.1, 1, false), "bc");  // file order kept at equal times
    // The action time 1 ended the step before and starts this one; leaving out the start keeps b
    // and c from running twice.
    EXPECT_EQ(texts(1, 2.4, false), "");
    EXPECT_EQ(texts(2.4, 9, false), "d");
    EXPECT_EQ(texts(2.5, 9, false), "");
}

class GuestFiles : public TempDirTest {};

TEST_F(GuestFiles, WriteReplacesAndAppendAddsWithoutLeftovers) {
    ASSERT_EQ(guest_write_file(dir, "f.txt", "one\n", false), 0);
    ASSERT_EQ(guest_write_file(dir, "f.txt", "two\n", true), 0);
    EXPECT_EQ(read_file("f.txt"), "one\ntwo\n");
    // The new text is shorter than the old, so any bytes left from "one\ntwo\n" would show.
    ASSERT_EQ(guest_write_file(dir, "f.txt", "3", false), 0);
    EXPECT_EQ(read_file("f.txt"), "3");
    ASSERT_EQ(guest_write_file(dir, "new.txt", "x", true), 0);
    EXPECT_EQ(read_file("new.txt"), "x");
    EXPECT_EQ(read_file("f.txt.vbox-sim-tmp"), "");
    // read_file gives "" for a file that does not exist, so only stat can tell an absent temporary
    // file from an empty one.
    struct stat st;
    EXPECT_NE(stat(path("f.txt.vbox-sim-tmp").c_str(), &st), 0);
}

TEST_F(GuestFiles, RefusesNamesOutsideTheSharedFolder) {
    // The shared folder lies one level below `dir`, so that an escaped ../out.txt would land where
    // read_file can find it.
    ASSERT_EQ(mkdir(path("shared").c_str(), 0755), 0);
    EXPECT_EQ(guest_write_file(path("shared"), "../out.txt", "x", false), -1);
    EXPECT_EQ(guest_write_file("", "a.txt", "x", false), -1);
    // Directories inside the shared folder are not created on demand.
    EXPECT_EQ(guest_write_file(path("shared"), "missing_dir/a.txt", "x", false), -1);
    EXPECT_EQ(read_file("out.txt"), "");
}

TEST_F(GuestFiles, FloppyToCopiesTheHostAreaAndClearsTheFlag) {
    std::string image(28672, '\0');
    std::string message = "init data from the host";
    image.replace(0, message.size(), message);
    image[message.size() + 1] = 'X';  // after the NUL: not part of the message
    image[FLOPPY_HOST_FLAG] = 1;
    image[FLOPPY_HOST_FLAG + 1] = 1;  // the guest's own flag stays
    write_file("floppy.img", image);
    ASSERT_EQ(guest_floppy_to(path("floppy.img"), dir, "init.txt"), 0);
    EXPECT_EQ(read_file("init.txt"), message);
    std::string after = read_file("floppy.img");
    // Clearing the flag must leave the image at its full length; the indexing below depends on
    // that.
    ASSERT_EQ(after.size(), image.size());
    EXPECT_EQ(after[FLOPPY_HOST_FLAG], 0);
    EXPECT_EQ(after[FLOPPY_HOST_FLAG + 1], 1);
    EXPECT_EQ(after.substr(0, message.size()), message);

    // A full area without NUL is taken whole, and no further.
    std::string full(28672, 'a');
    // The first byte past the host area differs, so copying one byte too many would fail the
    // comparison.
    full[FLOPPY_HOST_AREA_SIZE] = 'b';
    write_file("full.img", full);
    ASSERT_EQ(guest_floppy_to(path("full.img"), dir, "full.txt"), 0);
    EXPECT_EQ(read_file("full.txt"), std::string(FLOPPY_HOST_AREA_SIZE, 'a'));
    EXPECT_EQ(guest_floppy_to(path("none.img"), dir, "x.txt"), -1);
}
