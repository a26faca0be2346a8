// The fault file: its parser, the host settings and every command-rule
// action, counting and matching, seen through the program as a caller sees it.
#include "faults.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "calls_log.h"
#include "lib/util/clock.h"
#include "sim_test_util.h"

namespace {

TEST(FaultFile, ParsesEveryDirective) {
    SIM_FAULTS f;
    ASSERT_EQ(f.parse("# host\n"
                      "version 4.3.12r93733\n"
                      "  hostinfo kernel-module-warning\n"
                      "hostinfo empty\nextpacks none\nguest-additions none\nbridgedifs none\n"
                      "\n"
                      "vm hwvirt in-use\nvm host-oom-at 0\nvm no-pid-line\nvm abort-at 12.5\n"
                      "vm guru-at 7\nvm never-leaves-saving\n"
                      "on controlvm match \"pause \\\"x\\\"\" times 2 do error "
                      "VBOX_E_INVALID_OBJECT_STATE 0x80bb0007 The machine 'x' is locked\n"
                      "on * do hang 1.5\n",
                      "test"),
              0);
    EXPECT_EQ(f.version, "4.3.12r93733");
    EXPECT_EQ(f.driver_warning, "kernel-module");
    EXPECT_TRUE(f.empty_hostinfo && f.no_extpack && f.no_guest_additions && f.no_bridged);
    EXPECT_EQ(f.hwvirt, "in-use");
    // 0 must stay distinct from the default -1: 0 means the host is out of memory at start, -1
    // means never.
    EXPECT_EQ(f.host_oom_at, 0);
    EXPECT_TRUE(f.no_pid_line && f.never_leaves_saving);
    EXPECT_EQ(f.abort_at, 12.5);
    EXPECT_EQ(f.guru_at, 7);
    ASSERT_EQ(f.rules.size(), 2u);
    const FAULT_RULE& r = f.rules[0];
    EXPECT_EQ(r.line, 15);
    EXPECT_EQ(r.subcommand, "controlvm");
    // In the file the text reads "pause \"x\"" with backslashes before the inner quotes; the
    // parser must drop those and not end the text at the first inner quote.
    EXPECT_EQ(r.match, "pause \"x\"");
    EXPECT_EQ(r.times, 2);
    EXPECT_EQ(r.action, "error");
    EXPECT_EQ(r.code_name, "VBOX_E_INVALID_OBJECT_STATE");
    EXPECT_EQ(r.code, 0x80bb0007u);
    // The message is the rest of the line, blanks included, and it must end at the line break, or
    // it would swallow the next rule.
    EXPECT_EQ(r.message, "The machine 'x' is locked");
    EXPECT_EQ(f.rules[1].subcommand, "*");
    // Without "times" the count stays at -1, which means the rule fires on every matching call.
    EXPECT_EQ(f.rules[1].times, -1);
    EXPECT_EQ(f.rules[1].seconds, 1.5);
}

// The driver warning and the user name warning are separate settings. The last row sets both, to
// show that neither line resets the other.
TEST(FaultFile, StartScriptWarnings) {
    struct CASE {
        const char* line;
        const char* driver_warning;
        bool user_name_warning;
    } cases[] = {
        {"hostinfo device-missing-warning\n", "device-missing", false},
        {"hostinfo device-missing-warning-debian\n", "device-missing-debian", false},
        {"hostinfo not-compiled-warning\n", "not-compiled", false},
        {"hostinfo user-name-warning\n", "", true},
        {"hostinfo kernel-module-warning\nhostinfo user-name-warning\n", "kernel-module", true},
    };
    for (const CASE& c : cases) {
        SIM_FAULTS f;
        ASSERT_EQ(f.parse(c.line, "test"), 0) << c.line;
        EXPECT_EQ(f.driver_warning, c.driver_warning) << c.line;
        // A row with an empty driver_warning expects VMs to start: the user name warning alone
        // must not stop them.
        EXPECT_EQ(f.vms_cannot_start(), *c.driver_warning != 0) << c.line;
        EXPECT_EQ(f.user_name_warning, c.user_name_warning) << c.line;
    }
}

// The number after "after-start" is optional. The plain line keeps the default of 2.5 seconds, the
// timed one replaces it with 20.
TEST(FaultFile, AfterStartTakesHowLongTheVmReadsRunning) {
    SIM_FAULTS plain, timed;
    ASSERT_EQ(plain.parse("vm hwvirt disabled after-start\n", "test"), 0);
    EXPECT_TRUE(plain.hwvirt_after_start);
    EXPECT_EQ(plain.hwvirt_after_start_seconds, 2.5);
    ASSERT_EQ(timed.parse("vm hwvirt in-use after-start 20\n", "test"), 0);
    EXPECT_EQ(timed.hwvirt_after_start_seconds, 20);
}

TEST(FaultFile, HostOutOfMemoryTakesHowLongTheVmLivesOn) {
    SIM_FAULTS plain, at_once;
    ASSERT_EQ(plain.parse("vm host-oom-at 4\n", "test"), 0);
    EXPECT_EQ(plain.host_oom_at, 4);
    EXPECT_EQ(plain.host_oom_abort_seconds, 2.5);
    // An explicit 0 is a valid value, meaning that the VM aborts in the same moment; it must not
    // be taken for "not given" and fall back to 2.5.
    ASSERT_EQ(at_once.parse("vm host-oom-at 4 aborts-after 0\n", "test"), 0);
    EXPECT_EQ(at_once.host_oom_abort_seconds, 0);
}

TEST(FaultFile, RejectsBadLines) {
    // Each line breaks one rule of the grammar: a missing operand, an unknown word, a time that is
    // negative or no number, a match text without its quotes, a code without 0x, or words left
    // over at the end. A new directive should add its own bad forms here.
    const char* bad[] = {
        "version",
        "hostinfo loud",
        "hostinfo device-missing",
        "extpacks some",
        "vm hwvirt maybe",
        "vm hwvirt disabled after-start soon",
        "vm hwvirt disabled after-start 3 more",
        "vm abort-at soon",
        "vm host-oom-at 4 aborts-after",
        "vm host-oom-at 4 aborts-after soon",
        "vm host-oom-at 4 dies-after 0",
        "on list do kill-caller now",
        "vm abort-at -1",
        "vm teleport",
        "on",
        "on list do",
        "on list do explode",
        "on list times x do silent",
        "on list match unquoted do silent",
        "on list match \"open do silent",
        "on list silent",
        "on list do error VBOX_E_X 80bb0001 text",
        "on list do error VBOX_E_X 0x80bb0001",
        "on list do hang",
        "on list do silent now",
        "on list do fail-no-code",
        "on list do call-failed now",
        "bridgedifs none please",
    };
    for (const char* line : bad) {
        SIM_FAULTS f;
        testing::internal::CaptureStderr();
        EXPECT_EQ(f.parse(std::string("# first\n") + line + "\n", "rules"), -1) << line;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(contains(err, "rules:2: ")) << line << ": " << err;
    }
}

TEST(FaultFile, VersionNumbers) {
    struct CASE {
        const char* version;
        int major, minor, build;
    };
    // The rows cover a plain revision suffix, a distribution suffix directly after the build
    // number, a missing build number, which reads as 0, and a text without numbers, which gives 0
    // for all three.
    const CASE cases[] = {{"4.3.12r93733", 4, 3, 12},
                          {"5.1.34_Ubuntur121010", 5, 1, 34},
                          {"7.1", 7, 1, 0},
                          {"junk", 0, 0, 0}};
    for (const CASE& c : cases) {
        SIM_FAULTS f;
        f.version = c.version;
        EXPECT_EQ(f.version_major(), c.major) << c.version;
        EXPECT_EQ(f.version_minor(), c.minor) << c.version;
        EXPECT_EQ(f.version_build(), c.build) << c.version;
    }
    SIM_FAULTS f;
    f.version = "7.2.6r172322";
    // The numbers are compared from the major one down: 7.2.6 is at least 7.1 because 2 > 1
    // settles it before the build counts, and it is below 8.0 although its minor number is higher.
    EXPECT_TRUE(f.version_at_least(7, 2, 6));
    EXPECT_TRUE(f.version_at_least(7, 1));
    EXPECT_FALSE(f.version_at_least(7, 2, 7));
    EXPECT_FALSE(f.version_at_least(8, 0));
}

class FaultRuleTest : public SimTest {
  protected:
    // The program reads this file at every invocation, so a test has to call faults() before the
    // sim() call it is meant to affect.
    void faults(const std::string& text) { write_file("home/vbox-sim-faults.txt", text); }
};

TEST_F(FaultRuleTest, ErrorPrintsAComErrorBlock) {
    faults(
        "on list do error VBOX_E_INVALID_OBJECT_STATE 0x80bb0007 The machine 'vm' is already "
        "locked for a session (or being unlocked)\n");
    SIM_RESULT r = sim({"list", "hostinfo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err,
                         "VBoxManage: error: The machine 'vm' is already locked for a session (or "
                         "being unlocked)\nVBoxManage: error: Details: code "
                         "VBOX_E_INVALID_OBJECT_STATE (0x80bb0007), component HostWrap, interface "
                         "IHost, callee nsISupports\nVBoxManage: error: Context: \""))
        << r.err;
    // VBoxSVC logs the error it returned.
    EXPECT_TRUE(contains(read_file("home/VBoxSVC.log"),
                         "ERROR [COM]: aRC=VBOX_E_INVALID_OBJECT_STATE (0x80bb0007)"));
}

// For version 4.2.0 the same action has to name the component Machine and print the Context line
// without the "VBoxManage: error: " prefix.
TEST_F(FaultRuleTest, ErrorFollowsTheOldLayoutOnOldHosts) {
    faults("version 4.2.0\non * do error VBOX_E_OBJECT_NOT_FOUND 0x80bb0001 Gone\n");
    SIM_RESULT r = sim({"showvminfo", "x", "--machinereadable"});
    EXPECT_TRUE(contains(r.err, "component Machine, interface IMachine")) << r.err;
    // The leading line break matters: without it the newer layout, where the prefix stands before
    // "Context:", would pass as well.
    EXPECT_TRUE(contains(r.err, "\nContext: \"")) << r.err;
}

TEST_F(FaultRuleTest, RpcUnavailable) {
    faults("on snapshot do rpc-unavailable\n");
    SIM_RESULT r = sim({"snapshot", "vm", "restorecurrent"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err,
                         "VBoxManage: error: Code RPC_S_SERVER_UNAVAILABLE (0x800706BA) - The RPC "
                         "server is unavailable. (extended info not available)\n"));
    EXPECT_TRUE(contains(r.err, "VBoxManage: error: Context: \"")) << r.err;
}

// Linux's texts for a service that cannot be reached and one that died.
TEST_F(FaultRuleTest, LinuxServiceFailures) {
    faults("on list do service-not-registered\non snapshot do call-failed\n");
    SIM_RESULT r = sim({"list", "hostinfo"});
    EXPECT_EQ(r.status, 1);
    // The whole output is compared, so this also proves that no Context line follows here, unlike
    // after call-failed below.
    EXPECT_EQ(r.err,
              "VBoxManage: error: Failed to create the VirtualBox object!\n"
              "VBoxManage: error: Code NS_ERROR_FACTORY_NOT_REGISTERED (0x80040154) - Class not "
              "registered (extended info not available)\n"
              "VBoxManage: error: Most likely, the VirtualBox COM server is not running or failed "
              "to start.\n");
    r = sim({"snapshot", "vm", "restorecurrent"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err,
                         "VBoxManage: error: Code NS_ERROR_CALL_FAILED (0x800706BE) - Call to "
                         "remote object failed (extended info not available)\n"
                         "VBoxManage: error: Context: \""))
        << r.err;
}

TEST_F(FaultRuleTest, FailNoCodePrintsItsTextAndDoesNothing) {
    faults("on createvm do fail-no-code Machine 'velto_test' is not currently running.\n");
    SIM_RESULT r = sim({"createvm", "--name", "velto_test", "--basefolder", slot, "--register"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "VBoxManage: error: Machine 'velto_test' is not currently running.\n");
    // No rule covers "list", so this is a real answer: the empty list shows that createvm
    // registered nothing, despite its --register.
    EXPECT_EQ(sim({"list", "vms"}).all, "");
}

TEST_F(FaultRuleTest, SilentPrintsNothingAndDoesNothing) {
    faults("on createvm do silent\non list match \"hostinfo\" do silent\n");
    SIM_RESULT r = sim({"createvm", "--name", "velto_test", "--basefolder", slot, "--register"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.all, "");
    // "list vms" does not contain "hostinfo", so the second rule lets it through and the empty
    // output means that no VM was created, not that the rule silenced the list.
    EXPECT_EQ(sim({"list", "vms"}).all, "");
    EXPECT_EQ(sim({"list", "hostinfo"}).all, "");
    // match: another list is left alone.
    EXPECT_TRUE(contains(sim({"list", "extpacks"}).out, "Extension Packs: 1"));
}

TEST_F(FaultRuleTest, GarbageHasNoResultCode) {
    faults("on * do garbage\n");
    // The bytes look random, so a single output without "(0x" would prove little; the run is
    // repeated.
    for (int i = 0; i < 5; i++) {
        SIM_RESULT r = sim({"list", "hostinfo"});
        EXPECT_EQ(r.status, 0);
        // Without a minimum size, an empty output would pass the two negative checks that follow.
        EXPECT_GT(r.all.size(), 100u);
        EXPECT_FALSE(contains(r.all, "(0x"));
        EXPECT_FALSE(contains(r.all, "Processor count:"));
    }
}

// Read through a pipe that closes after a while: the sim prints far more
// than that, no result code in it, and ends when its reader goes.
TEST_F(FaultRuleTest, EndlessPrintsUntilItsReaderGoes) {
    faults("on list match \"hostinfo\" do endless\n");
    std::string command = "env";
    for (const std::string& e : sim_environment(home, {})) command += " '" + e + "'";
    // head leaves after 3,000,000 bytes and so closes the pipe. That is what ends the program, and
    // with it the pipeline that pclose() waits for.
    command += " " SIM_BIN_DIR "/VBoxManage -q list hostinfo | head -c 3000000";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof(buf), p)) > 0;) text.append(buf, n);
    pclose(p);
    // head passes on no more than its limit, so exactly this size shows that the program had
    // printed at least that much and did not stop early.
    EXPECT_EQ(text.size(), 3000000u);
    EXPECT_FALSE(contains(text, "(0x"));
    EXPECT_FALSE(contains(text, "Processor count:"));
    // Other commands are left alone.
    EXPECT_TRUE(contains(sim({"list", "extpacks"}).out, "Extension Packs: 1"));
}

TEST_F(FaultRuleTest, TimesCountsThenFallsThrough) {
    // The first rule takes the first two list calls. The third finds it used up and falls through
    // to the second rule, which has one call, and the fourth matches nothing with calls left and
    // runs normally.
    faults("on list times 2 do silent\non list times 1 do error E_FAIL 0x80004005 Second rule\n");
    EXPECT_EQ(sim({"list", "hostinfo"}).all, "");
    // --version does not match "list" and uses up nothing.
    EXPECT_EQ(sim({"--version"}).out, "7.0.14r161095\n");
    EXPECT_EQ(sim({"list", "hostinfo"}).all, "");
    SIM_RESULT third = sim({"list", "hostinfo"});
    EXPECT_TRUE(contains(third.err, "Second rule")) << third.all;
    SIM_RESULT fourth = sim({"list", "hostinfo"});
    EXPECT_TRUE(contains(fourth.out, "Processor count: "));
    EXPECT_EQ(fourth.err, "");
}

TEST_F(FaultRuleTest, MatchSeesTheArgumentsJoinedByBlanks) {
    // The text spans two arguments, so it can only match once they are joined by a single blank.
    faults("on * match \"list bridgedifs\" do error E_FAIL 0x80004005 No\n");
    EXPECT_TRUE(contains(sim({"list", "bridgedifs"}).err, "(0x80004005)"));
    EXPECT_FALSE(contains(sim({"list", "hostinfo"}).all, "(0x"));
}

TEST_F(FaultRuleTest, NoVmstateReachesTheHandler) {
    // This test calls apply_fault_rules() directly, because the effect itself is checked: handled
    // stays false, so showvminfo still has to print its output, only without the VMState line.
    SIM_FAULTS f;
    ASSERT_EQ(f.parse("on showvminfo times 1 do no-vmstate\n", "t"), 0);
    SIM_HOME h;
    h.dir = home;
    FAULT_EFFECT e = apply_fault_rules(h, f, {"showvminfo", "vm", "--machinereadable"});
    EXPECT_TRUE(e.omit_vmstate);
    EXPECT_FALSE(e.handled);
    // The same SIM_FAULTS object still says "times 1", yet the rule no longer fires: the used
    // calls are counted in a file in the home, not in the object, which is passed as const.
    EXPECT_FALSE(apply_fault_rules(h, f, {"showvminfo", "vm"}).omit_vmstate);
}

TEST_F(FaultRuleTest, HangReleasesTheLockThenGoesOn) {
    // "times 1" is needed for more than the limit: only a counted rule writes the counter file,
    // and the parent waits for that file as the sign that the hang is about to begin.
    faults("on list match \"extpacks\" times 1 do hang 3\n");
    pid_t child = fork();
    if (child == 0) {
        SIM_RESULT r = run_sim(home, {"list", "extpacks"});
        // _exit() keeps the forked copy from running the test framework's own exit work; the
        // outcome of the hung call travels in the exit status, 0 for success.
        _exit(r.status == 0 && contains(r.out, "Extension Packs: 1") ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    SIM_HOME h;
    h.dir = home;
    // The limit keeps a call that never writes its counter from blocking the test for ever.
    double deadline = now_seconds() + 10;
    // The rule's counter is written, under the lock, just before the hang.
    while (access(h.fault_counts_file().c_str(), F_OK) != 0 && now_seconds() < deadline) {
        sleep_seconds(0.02);
    }
    // While the first call hangs, another one gets the lock and finishes.
    SIM_RESULT r = sim({"list", "hostinfo"});
    EXPECT_TRUE(contains(r.out, "Processor count: "));
    int status = 0;
    // With WNOHANG, 0 means that the child is still running. Since the second call has already
    // returned, it cannot have waited for the first one to finish its 3 seconds.
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the hung call ended too early";
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The command is carried out, and the program that ran it never sees the
// answer: here a child of the test stands in for the wrapper.
TEST_F(FaultRuleTest, KillCallerDoesTheCommandThenKillsItsParent) {
    faults("on createvm times 1 do kill-caller\n");
    std::string home_dir = home;
    std::string slot_dir = slot;
    // The extra process becomes the parent that kill-caller kills; without it the signal would hit
    // the test program itself.
    pid_t caller = fork();
    if (caller == 0) {
        run_sim(home_dir,
                {"createvm", "--name", "velto_cut", "--basefolder", slot_dir, "--register"});
        // Reached only if the kill did not come; the normal exit then fails the WIFSIGNALED check
        // below.
        _exit(0);
    }
    ASSERT_GT(caller, 0);
    int status = 0;
    ASSERT_EQ(waitpid(caller, &status, 0), caller);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // The VM is registered although its creator died, which shows that the command was finished
    // before the kill.
    EXPECT_TRUE(contains(sim({"list", "vms"}).out, "\"velto_cut\""));
    // Only the next matching call was cut off.
    SIM_RESULT again = sim({"createvm", "--name", "velto_next", "--basefolder", slot});
    EXPECT_EQ(again.status, 0) << again.all;
}

TEST_F(FaultRuleTest, FaultFileFromTheEnvironment) {
    // The file lies outside the home, under another name, so only the environment variable can
    // lead to it; otherwise the default 7.0.14r161095 would be printed.
    write_file("rules.txt", "version 5.2.44r139111\n");
    SIM_RESULT r = sim({"--version"}, {"VBOX_SIM_FAULTS=" + path("rules.txt")});
    EXPECT_EQ(r.out, "5.2.44r139111\n");
}

}  // namespace
