// The dispatch of VBoxManage invocations: syntax errors for anything unknown,
// the calls log keeping every argument exactly, --version per host version,
// the vboxdrv warning, and a damaged registry failing as a broken service.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "calls_log.h"
#include "sim_test_util.h"

namespace {

// Checks what an invocation goes through whatever its subcommand: argument checks, logging,
// version and warnings, and locating and loading the home. The simulator is steered and observed
// through files in that home. A test writes the faults file or a registry, runs commands with
// sim(), and then reads the output or the logs that the run left behind.
class CoreTest : public SimTest {
  protected:
    // The text is the whole file, so a test that needs both a version and a warning passes them
    // together. Without the file the version is 7.0.14r161095.
    void faults(const std::string& text) { write_file("home/vbox-sim-faults.txt", text); }
};

TEST_F(CoreTest, UnknownSubcommandIsSyntaxError) {
    SIM_RESULT r = sim({"frobnicate", "x"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // An unknown command points to the general help, whereas a mistake after a known one points to
    // the help of that subcommand.
    EXPECT_EQ(r.err,
              "VBoxManage: error: Invalid command 'frobnicate'\n"
              "VBoxManage: info: Try 'VBoxManage --help' for more information.\n");
}

TEST_F(CoreTest, SyntaxErrorsAreRecordedForTests) {
    EXPECT_EQ(sim({"list", "hostinfo"}).status, 0);
    // A correct command must leave the log empty, so that the entry found below can only come from
    // the bad one.
    EXPECT_EQ(read_file("home/vbox-sim-syntax-errors.log"), "");
    SIM_RESULT r = sim({"list", "hostinfo", "--bogus"});
    EXPECT_EQ(r.status, 2);
    std::string log = read_file("home/vbox-sim-syntax-errors.log");
    // The logged line includes the -q that the test helper puts in front of the arguments. The
    // pattern starts with a tab, which leaves whatever precedes the program name unchecked.
    EXPECT_TRUE(contains(log, "\tVBoxManage\t-q\tlist\thostinfo\t--bogus\n")) << log;
}

TEST_F(CoreTest, NoSubcommandIsSyntaxError) {
    // An empty list still runs the program with -q, so this covers an option without any
    // subcommand.
    SIM_RESULT r = sim({});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "VBoxManage: error: "));
}

TEST_F(CoreTest, UnknownListArgumentsAreSyntaxErrors) {
    struct CASE {
        std::vector<std::string> args;
        std::string message;
    };
    const CASE cases[] = {
        {{"list", "hostinfo", "--bogus"}, "Invalid parameter '--bogus'"},
        {{"list", "nonsense"}, "Invalid parameter 'nonsense'"},
        {{"list"}, "Missing argument: list type"},
    };
    for (const CASE& c : cases) {
        SIM_RESULT r = sim(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(r.err, "VBoxManage: error: " + c.message +
                             "\nVBoxManage: info: Try 'VBoxManage list --help' for more "
                             "information.\n");
    }
}

TEST_F(CoreTest, CallsLogKeepsEveryArgumentExactly) {
    // The arguments cover what could damage a line of tab-separated fields: real tabs and
    // newlines, backslashes, an empty argument and a trailing space. "\\t literal" is a backslash
    // followed by a t and must not come back as a tab. The shell characters must arrive
    // unexpanded.
    const std::vector<std::string> args = {
        "frobnicate", "two words",  "\"quoted\"",  "a;b",         "$(touch /tmp/x)", "tab\there",
        "",           "line\nfeed", "back\\slash", "\\t literal", "trailing "};
    // This earlier call shows that entries are appended in order and that each run logs its own
    // process id.
    sim({"--version"});
    sim(args);
    SIM_HOME h;
    h.dir = home;
    std::vector<SIM_CALL> calls = read_calls(h);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].program, "VBoxManage");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-q", "--version"}));
    std::vector<std::string> expected = {"-q"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(calls[1].args, expected);
    EXPECT_GT(calls[1].pid, 0);
    EXPECT_NE(calls[0].pid, calls[1].pid);
    // One line per call, whatever the arguments hold.
    std::string log = read_file("home/vbox-sim-calls.log");
    // The argument with a line feed must not add a line: two calls give exactly two newlines.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

TEST(CallsLogFormat, EscapesRoundTrip) {
    const std::string fields[] = {"", "plain", "a\tb", "a\nb", "a\\b", "\\t", "\r\n\t\\", "é"};
    for (const std::string& f : fields) {
        std::string e = escape_field(f);
        // Tab separates the fields and newline ends the entry, so neither may survive escaping.
        // The backslash has to be escaped as well, or a literal backslash and t would turn into a
        // tab on the way back.
        EXPECT_EQ(e.find('\t'), std::string::npos) << f;
        EXPECT_EQ(e.find('\n'), std::string::npos) << f;
        EXPECT_EQ(unescape_field(e), f);
    }
    SIM_CALL call;
    // Split at the tabs, this gives 42, VBoxManage, -q, an empty field, the escaped a-tab-b and
    // another empty field. Adjacent tabs and a tab at the end therefore stand for empty arguments
    // and must not be dropped.
    ASSERT_TRUE(parse_call_line("42\tVBoxManage\t-q\t\ta\\tb\t", call));
    EXPECT_EQ(call.pid, 42);
    EXPECT_EQ(call.args, (std::vector<std::string>{"-q", "", "a\tb", ""}));
    // An empty line and a process id that is not a number are refused instead of producing a
    // half-filled call.
    EXPECT_FALSE(parse_call_line("", call));
    EXPECT_FALSE(parse_call_line("x\tVBoxManage", call));
}

TEST_F(CoreTest, VersionPrintsTheHostVersionAlone) {
    // Versions with and without a revision, and with a distribution suffix, must be printed
    // exactly as configured.
    const char* versions[] = {
        "4.2.0",         "4.2.6",         "4.3.0",        "4.3.12r93733",
        "5.2.44r139111", "7.0.14r161095", "7.1.4r165100", "5.1.34_Ubuntur121010"};
    for (const char* v : versions) {
        faults(std::string("version ") + v + "\n");
        SIM_RESULT r = sim({"--version"});
        EXPECT_EQ(r.status, 0) << v;
        EXPECT_EQ(r.out, std::string(v) + "\n");
        EXPECT_EQ(r.err, "");
    }
    unlink(path("home/vbox-sim-faults.txt").c_str());
    EXPECT_EQ(sim({"--version"}).out, "7.0.14r161095\n");
    EXPECT_EQ(sim({"-v"}).out, "7.0.14r161095\n");
}

TEST_F(CoreTest, NologoAndQuietAreDropped) {
    SIM_RESULT r = sim({"--nologo", "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "7.0.14r161095\n");
}

TEST_F(CoreTest, KernelModuleWarningComesBeforeAnyOutput) {
    faults("version 4.3.14r95030\nhostinfo kernel-module-warning\n");
    SIM_RESULT r = sim({"--version"});
    const std::string head =
        "WARNING: The vboxdrv kernel module is not loaded. Either there is no module\n";
    // The warning goes to standard output ahead of the version, so a caller cannot take the first
    // line as the version.
    ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
    EXPECT_TRUE(contains(r.out, "           sudo /etc/init.d/vboxdrv setup\n"));
    EXPECT_TRUE(contains(r.out, "fixed.\n4.3.14r95030\n"));
    // The real output follows unchanged, for every command.
    r = sim({"list", "hostinfo"});
    EXPECT_EQ(r.out.compare(0, head.size(), head), 0);
    EXPECT_TRUE(contains(r.out, "fixed.\nHost Information:\n"));
    EXPECT_TRUE(contains(r.out, "Processor count: "));
    faults("version 7.0.14r161095\nhostinfo kernel-module-warning\n");
    // The advised command depends on the version: the init.d script for 4.3.14, vboxconfig for
    // 7.0.14.
    EXPECT_TRUE(contains(sim({"--version"}).out, "           sudo /sbin/vboxconfig\n"));
}

TEST_F(CoreTest, EachDriverWarningComesBeforeAnyOutput) {
    struct CASE {
        const char* setting;
        std::string head;  // the warning's first lines
        std::string tail;  // its last line, followed by the real output
    } cases[] = {
        {"hostinfo device-missing-warning",
         "WARNING: The character device /dev/vboxdrv does not exist. Try\n\n"
         "           sudo /sbin/vboxconfig\n\n",
         "         You will not be able to start VMs until this problem is fixed.\n"},
        {"hostinfo device-missing-warning-debian",
         "WARNING: The character device /dev/vboxdrv does not exist.\n"
         "         Please install the virtualbox-dkms package and the appropriate\n"
         "         headers, most likely linux-headers-",
         "\n         You will not be able to start VMs until this problem is fixed.\n"},
        {"hostinfo not-compiled-warning",
         "WARNING: The compilation of the vboxdrv.ko kernel module failed during the\n",
         "         Please consult the User Manual for build instructions.\n"},
        {"hostinfo user-name-warning",
         "WARNING: Unable to detect effective user name. VirtualBox might run incorrectly.\n",
         "incorrectly.\n"},
    };
    // Joining the tail to the expected output proves that nothing stands between them. The user
    // name warning is a single line, so its tail is simply the end of its head. The Debian head
    // stops at "linux-headers-", leaving the rest of that line unchecked.
    for (const CASE& c : cases) {
        faults(std::string("version 7.1.4r165100\n") + c.setting + "\n");
        SIM_RESULT r = sim({"--version"});
        EXPECT_EQ(r.out.compare(0, c.head.size(), c.head), 0) << c.setting << "\n" << r.out;
        EXPECT_TRUE(contains(r.out, c.tail + "7.1.4r165100\n")) << c.setting << "\n" << r.out;
        r = sim({"list", "hostinfo"});
        EXPECT_EQ(r.out.compare(0, c.head.size(), c.head), 0) << c.setting;
        EXPECT_TRUE(contains(r.out, c.tail + "Host Information:\n")) << c.setting;
    }
}

TEST_F(CoreTest, UserEnvironmentWarningFrom7016) {
    const passwd* account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    // The name is copied because getpwuid returns storage that a later call may overwrite.
    const std::string user = account->pw_name;
    const std::string warning =
        "WARNING: Environment variable LOGNAME or USER does not correspond to effective user id.\n";
    struct CASE {
        const char* version;
        std::vector<std::string> env;
        bool warns;
    } cases[] = {
        {"7.1.4r165100", {"USER=" + user, "LOGNAME=" + user}, false},
        {"7.1.4r165100", {"USER=" + user, "LOGNAME=bla"}, true},
        {"7.1.4r165100", {"USER=someone_else", "LOGNAME=" + user}, true},
        {"7.0.18r162988", {"USER=", "LOGNAME=" + user}, true},
        {"7.0.16r162802", {"USER=someone_else", "LOGNAME=bla"}, true},
        {"7.0.14r161095", {"USER=someone_else", "LOGNAME=bla"}, false},
        {"6.1.50r161033", {"USER=", "LOGNAME="}, false},
    };
    // One wrong variable is enough for the warning, and an empty USER counts as wrong even when
    // LOGNAME fits. 7.0.16 warns, while 7.0.14 stays silent with the same values.
    for (const CASE& c : cases) {
        faults(std::string("version ") + c.version + "\n");
        SIM_RESULT r = sim({"--version"}, c.env);
        std::string expected = std::string(c.version) + "\n";
        EXPECT_EQ(r.out, c.warns ? warning + expected : expected)
            << c.version << " " << c.env[0] << " " << c.env[1];
    }
}

TEST_F(CoreTest, NonAsciiArgumentNeedsAUtf8Locale) {
    struct CASE {
        const char* locale;
        const char* name;  // as VirtualBox then knows the VM
    } cases[] = {
        {"C.UTF-8", "velto_\xc3\xa4rende"},
        {"C", "velto_??rende"},
        {"POSIX", "velto_??rende"},
    };
    // The letter takes two bytes in UTF-8, and outside a UTF-8 locale each byte becomes a question
    // mark, hence two of them. The machine is removed after each round because C and POSIX lead to
    // the same name, and a leftover would make the next createvm fail.
    for (const CASE& c : cases) {
        SIM_RESULT r = sim({"createvm", "--name", "velto_\xc3\xa4rende", "--register"},
                           {std::string("LC_ALL=") + c.locale});
        EXPECT_EQ(r.status, 0) << c.locale << r.all;
        std::string list = sim({"list", "vms"}).out;
        EXPECT_TRUE(contains(list, std::string("\"") + c.name + "\" {")) << c.locale << list;
        sim({"unregistervm", c.name, "--delete"});
    }
    // The calls log still holds the bytes as they came.
    EXPECT_TRUE(contains(read_file("home/vbox-sim-calls.log"), "velto_\xc3\xa4rende"));
}

TEST_F(CoreTest, DamagedRegistryFailsLikeABrokenService) {
    // The samples are a file without the expected header, a record without its fields, a record
    // cut off before the end of its line, and binary data.
    const char* damaged[] = {"<VirtualBox>\n", "vbox-sim registry 1\nmachine\n",
                             "vbox-sim registry 1\nmedium\tx", "\x01\x02\xff\n"};
    for (const char* text : damaged) {
        write_file("home/VirtualBox.xml", text);
        SIM_RESULT r = sim({"list", "vms"});
        // Status 1 marks a failed operation; the command line itself is correct, so this must not
        // be reported as a syntax error.
        EXPECT_EQ(r.status, 1) << text;
        EXPECT_TRUE(contains(r.err, "VBoxManage: error: Failed to create the VirtualBox object!\n"))
            << r.err;
        EXPECT_TRUE(contains(r.err, "(0x80004005)"));
        // The version needs no service.
        EXPECT_EQ(sim({"--version"}).out, "7.0.14r161095\n");
    }
    EXPECT_TRUE(contains(read_file("home/VBoxSVC.log"), "object creation failed"));
}

TEST_F(CoreTest, BadFaultFileIsReportedWithItsLine) {
    faults("# ok\nversion 7.0.14\nvm hwvirt sideways\n");
    SIM_RESULT r = sim({"--version"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "vbox-sim-faults.txt:3: ")) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(CoreTest, HomeFallsBackToDotVirtualBoxUnderHome) {
    // run_sim sets VBOX_USER_HOME; an empty one counts as unset.
    SIM_RESULT r = run_sim(home, {"--version"}, {"VBOX_USER_HOME=", "HOME=" + slot}, slot);
    EXPECT_EQ(r.status, 0);
    SIM_HOME h;
    h.dir = slot + "/.VirtualBox";
    // The output would be the same with another home, so the proof is the single call logged under
    // HOME/.VirtualBox.
    EXPECT_EQ(read_calls(h).size(), 1u);
}

}  // namespace
