// The runner against vbox-sim: attempts, retries and their pauses, the trace
// and replay records, the error report, and the safe argument vector.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "controller/vbm_result.h"
#include "controller/vbm_spawn.h"
#include "controller/vbox_base.h"
#include "lib/text/error_codes.h"
#include "support/accelerated_clock.h"
#include "support/vbox_sim_fixture.h"

namespace {

// The runner keeps its own copy of this text in an unnamed namespace, so the expected wording is
// spelled out again here and a change on one side alone fails the comparisons.
const char SESSION_LOCK_NOTE[] =
    "Another VirtualBox management application has locked the session for\n"
    "this VM. VELTO cannot properly monitor this VM\n"
    "and so this job will be aborted.\n\n";
const char SERVICE_NOTE[] =
    "Unable to communicate with VirtualBox.  VirtualBox may need to\n"
    "be reinstalled.\n\n";

// A rule starts at "do" and ends with its newline. Tests put the "on ..." part in front, with
// "times 1" where the failure has to run out, and join several rules into one string.
const char LOCK_RULE[] =
    "do error VBOX_E_INVALID_OBJECT_STATE 0x80bb0007 The machine 'vm' is already locked for a "
    "session (or being unlocked)\n";
const char SERVICE_RULE[] =
    "do error CO_E_SERVER_EXEC_FAILURE 0x80080005 Failed to create the VirtualBox object!\n";
const char NOT_FOUND_RULE[] =
    "do error VBOX_E_OBJECT_NOT_FOUND 0x80bb0001 Could not find a registered machine named 'vm'\n";

// Group 1 is the process id. The space after the last colon belongs to the pattern, because
// trace() matches the whole line against it.
const std::regex STAMP_LINE(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \((\d+)\): )");

class VbmPopenTest : public VboxSimTest {
  protected:
    // vbox_trace.txt with each record's time and process id line replaced by
    // "<stamp>"; a stamp with another process id is left as it is.
    std::string trace() const {
        // Reading by line and adding a newline to each one hides whether the file's last line was
        // terminated.
        std::istringstream in(read_file("slot/vbox_trace.txt"));
        std::string result;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_match(line, m, STAMP_LINE) && std::stoi(m[1]) == getpid()) {
                line = "<stamp>";
            }
            result += line + "\n";
        }
        return result;
    }

    // One trace record as it must read, stamp normalised.
    static std::string record(const std::string& line, int code, const std::string& output) {
        // The newline after the output is added even when the output ends in one, so text "x\n" is
        // followed by an empty line in the record.
        return "<stamp>\nCommand: " + line + "\nExit Code: " + std::to_string(code) +
               "\nOutput:\n" + output + "\n";
    }

    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        // The search goes on one character after the start of a match, not after its end, so
        // overlapping matches count too: "aa" is found twice in "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }

    // Runs body with standard error captured; returns what was written.
    static std::string stderr_of(const std::function<void()>& body) {
        // gtest allows one capture of standard error at a time, so body must not start another.
        testing::internal::CaptureStderr();
        body();
        return testing::internal::GetCapturedStderr();
    }
    // A report without its log_msg time and process-id prefix.
    static std::string without_prefix(const std::string& report) {
        std::smatch m;
        std::regex prefix(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \((\d+)\): )");
        // On a mismatch the whole report comes back after a non-fatal failure, so the caller's
        // comparison still runs and shows the text. Only the first prefix is removed; a second log
        // message in the same capture keeps its own.
        if (!std::regex_search(report, m, prefix) || std::stoi(m[1]) != getpid()) {
            ADD_FAILURE() << "no log prefix: " << report;
            return report;
        }
        return report.substr(m.length(0));
    }

    // The arguments of the last VBoxManage run, "-q" first.
    std::vector<std::string> last_args() const {
        std::vector<SIM_CALL_ARGS> all = calls();
        // back() on an empty vector is undefined, so a test whose tool never ran gets an empty
        // list and a plain mismatch.
        if (all.empty()) return {};
        return all.back().args;
    }

    // The sim's VBoxManage behind a script that notes when each attempt starts.
    void time_attempts() {
        // The time is appended, giving one line for each attempt. The exec names the sim by its
        // directory, so the script is not looked up again in its place, and the sim's output and
        // fault rules work as they do without the script. Call this before the command runs.
        put_tool_script("date +%s.%N >> " + path("times.txt") +
                        "\nexec " SIM_BIN_DIR "/VBoxManage \"$@\"\n");
    }
    // The pauses between the attempts noted by time_attempts.
    std::vector<double> attempt_gaps() const {
        std::istringstream times(read_file("times.txt"));
        std::vector<double> starts, gaps;
        // A gap runs from start to start, so it holds the run time of the earlier attempt as well
        // as the pause: starts at 10.0, 11.1 and 13.2 give 1.1 and 2.1. No start or a single one
        // gives no gaps.
        for (double t; times >> t;) starts.push_back(t);
        for (size_t i = 1; i < starts.size(); i++) gaps.push_back(starts[i] - starts[i - 1]);
        return gaps;
    }
};

TEST_F(VbmPopenTest, SuccessWritesOneTraceRecordAndNoReport) {
    VBM_COMMAND cmd("list hostinfo ");
    std::string output;
    // Starts at a value other than the expected one, so the 0 checked below has to come from the
    // call.
    int rc = 1;
    std::string err = stderr_of([&] { rc = VBOX_BASE::vbm_popen(cmd, output, "host info"); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(err, "");
    EXPECT_NE(output.find("Processor count:"), std::string::npos) << output;
    EXPECT_EQ(cmd.line(), "VBoxManage -q list hostinfo ");
    EXPECT_EQ(trace(), record("VBoxManage -q list hostinfo ", 0, output));
    EXPECT_EQ(read_file("slot/vbox_replay.txt"), "VBoxManage -q list hostinfo \n");
    // The trailing space of the command text stays in line() but makes no empty argument at the
    // end.
    EXPECT_EQ(last_args(), (std::vector<std::string>{"-q", "list", "hostinfo"}));
}

// Failures tried once because the caller asked for no retries.
struct ONE_ATTEMPT_CASE {
    // Becomes part of the gtest name, so it may hold only letters, digits and underscores.
    const char* name;
    std::string rule;    // after "on list "; empty: script
    std::string script;  // a VBoxManage of its own, for text vbox-sim does not print
    int code;
    std::string text;  // part of the tool's text
};

const ONE_ATTEMPT_CASE ONE_ATTEMPT[] = {
    {"lower_case_code", NOT_FOUND_RULE, "", static_cast<int>(0x80bb0001u), "(0x80bb0001)"},
    {"upper_case_code", "",
     "echo 'VBoxManage.exe: error: Code E_OUTOFMEMORY (0x8007000E) - Out of memory (extended "
     "info not available)'\n",
     static_cast<int>(0x8007000Eu), "(0x8007000E)"},
    {"rpc_unavailable", "do rpc-unavailable\n", "", VBOX_E_RPC_UNAVAILABLE,
     "RPC_S_SERVER_UNAVAILABLE"},
    {"call_failed", "do call-failed\n", "", VBOX_E_CALL_FAILED, "NS_ERROR_CALL_FAILED"},
    {"first_code_wins", "", "echo 'VBoxManage: error: Failed (0x80bb0003) then (0x80004005)'\n",
     static_cast<int>(0x80bb0003u), "(0x80bb0003)"},
    // Text that ends at "(0x" has no code: a success, so nothing to report.
    {"rpc_overrides_code", "",
     "echo 'VBoxManage: error: Code E_FAIL (0x80004005) - RPC_S_SERVER_UNAVAILABLE'\n",
     VBOX_E_RPC_UNAVAILABLE, "(0x80004005)"},
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the struct.
void PrintTo(const ONE_ATTEMPT_CASE& c, std::ostream* os) {
    *os << c.name;
}

// The fixture already brings in testing::Test, so only the parameter interface is added;
// TestWithParam would bring a second Test base.
class OneAttempt : public VbmPopenTest, public ::testing::WithParamInterface<ONE_ATTEMPT_CASE> {};

TEST_P(OneAttempt, CodeTraceAndReport) {
    const ONE_ATTEMPT_CASE& c = GetParam();
    if (c.script.empty()) {
        set_faults("on list " + c.rule);
    } else {
        put_tool_script(c.script);
    }
    VBM_COMMAND cmd("list hostinfo ");
    std::string output;
    int rc = 0;
    std::string err =
        stderr_of([&] { rc = VBOX_BASE::vbm_popen(cmd, output, "host info", true, false, true); });
    EXPECT_EQ(rc, c.code);
    EXPECT_NE(output.find(c.text), std::string::npos) << output;
    // One replay line: one attempt, and no pause before returning.
    EXPECT_EQ(trace(), record(cmd.line(), c.code, output));
    EXPECT_EQ(read_file("slot/vbox_replay.txt"), "VBoxManage -q list hostinfo \n");
    // No "Notes:" part is expected: the runner collects notes only for the two codes it retries
    // regardless of the caller, and none of the rows yields one of them.
    EXPECT_EQ(without_prefix(err), "Error in host info for VM: " + std::to_string(c.code) +
                                       "\nCommand:\nVBoxManage -q list hostinfo \nOutput:\n" +
                                       output + "\n");
}

INSTANTIATE_TEST_SUITE_P(Table, OneAttempt, ::testing::ValuesIn(ONE_ATTEMPT),
                         [](const ::testing::TestParamInfo<ONE_ATTEMPT_CASE>& info) {
                             return std::string(info.param.name);
                         });

// Six attempts, 31 s: the only test that waits out the whole series.
TEST_F(VbmPopenTest, PersistentSessionLockSixAttemptsDoublingPauses) {
    RUN_WITH_ACCELERATED_SHARED_CLOCK(10);
    set_faults(std::string("on controlvm ") + LOCK_RULE);
    time_attempts();
    VBM_COMMAND cmd("controlvm \"");
    cmd.value("vm").text("\" pause");
    std::string output;
    int rc = 0;
    std::string err = stderr_of([&] { rc = VBOX_BASE::vbm_popen(cmd, output, "pause VM"); });
    EXPECT_EQ(rc, VBOX_E_SESSION_LOCKED);

    std::vector<double> gaps = attempt_gaps();
    ASSERT_EQ(gaps.size(), 5u);
    double pause = 1;
    for (size_t i = 0; i < gaps.size(); i++, pause *= 2) {
        EXPECT_GE(gaps[i], pause - 0.011) << "before attempt " << i + 2;
        // Below the next pause: a series that doubled from the first retry on
        // would wait 2, 4, 8, 16, 32 s.
        EXPECT_LT(gaps[i], 2 * pause) << "before attempt " << i + 2;
    }

    std::string line = "VBoxManage -q controlvm \"vm\" pause";
    std::string replay;
    for (int i = 0; i < 6; i++) replay += line + "\n";
    EXPECT_EQ(read_file("slot/vbox_replay.txt"), replay);
    std::string tool_text = output.substr(0, output.find("\nNotes:\n\n"));
    EXPECT_NE(tool_text.find("already locked for a session"), std::string::npos) << output;
    std::string one = record(line, VBOX_E_SESSION_LOCKED, tool_text);
    EXPECT_EQ(trace(), one + one + one + one + one + one);

    EXPECT_EQ(output, tool_text + "\nNotes:\n\n" + SESSION_LOCK_NOTE);
    EXPECT_EQ(without_prefix(err), "Error in pause VM for VM: -2135228409\nCommand:\n" + line +
                                       "\nOutput:\n" + tool_text + "\nNotes:\n\n" +
                                       SESSION_LOCK_NOTE + "\n");
}

// Codes mixed in one series: each note once, in the order met; an ordinary
// failure without retries then ends the series.
TEST_F(VbmPopenTest, LockThenServiceThenOrdinaryFailureCarriesBothNotes) {
    // The rules are used up in order: the first call meets the lock, the second the service error,
    // and later calls the last rule, which has no count.
    set_faults(std::string("on list times 1 ") + LOCK_RULE + "on list times 1 " + SERVICE_RULE +
               "on list " + NOT_FOUND_RULE);
    time_attempts();
    VBM_COMMAND cmd("list hostinfo ");
    std::string output;
    int rc = 0;
    std::string err =
        stderr_of([&] { rc = VBOX_BASE::vbm_popen(cmd, output, "host info", true, false, true); });
    EXPECT_EQ(rc, static_cast<int>(0x80bb0001u));
    EXPECT_EQ(calls().size(), 3u);
    // The first retry waits 1 s; the pause doubles for the second, which
    // follows an always-retried code too.
    std::vector<double> gaps = attempt_gaps();
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_GE(gaps[0], 1 - 0.011);
    EXPECT_LT(gaps[0], 2);
    EXPECT_GE(gaps[1], 2 - 0.011);
    std::string t = trace();
    EXPECT_EQ(count(t, "<stamp>\n"), 3u);
    EXPECT_EQ(count(t, "\nExit Code: -2135228409\n"), 1u);
    EXPECT_EQ(count(t, "\nExit Code: -2146959355\n"), 1u);
    EXPECT_EQ(count(t, "\nExit Code: -2135228415\n"), 1u);
    // Each attempt clears output, so only the last tool text is left, while the notes are gathered
    // over the whole series. That is why a "not found" failure carries notes about the lock and
    // the service.
    std::string tool_text = output.substr(0, output.find("\nNotes:\n\n"));
    EXPECT_NE(tool_text.find("Could not find a registered machine"), std::string::npos);
    EXPECT_EQ(output, tool_text + "\nNotes:\n\n" + SESSION_LOCK_NOTE + SERVICE_NOTE);
    EXPECT_EQ(without_prefix(err),
              "Error in host info for VM: -2135228415\nCommand:\n"
              "VBoxManage -q list hostinfo \nOutput:\n" +
                  output + "\n");
}

// Linux's code for a service that cannot be reached is waited out like
// Windows' one, with the same note, even where the caller asks for no retries.
TEST_F(VbmPopenTest, LinuxServiceCodeIsAlwaysRetriedWithTheCommunicationNote) {
    set_faults("on list times 2 do service-not-registered\non list " + std::string(NOT_FOUND_RULE));
    time_attempts();
    VBM_COMMAND cmd("list hostinfo ");
    std::string output;
    int rc = 0;
    std::string err =
        stderr_of([&] { rc = VBOX_BASE::vbm_popen(cmd, output, "host info", true, false, true); });
    EXPECT_EQ(rc, static_cast<int>(0x80bb0001u));
    EXPECT_EQ(calls().size(), 3u);
    std::vector<double> gaps = attempt_gaps();
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_GE(gaps[0], 1 - 0.011);
    EXPECT_GE(gaps[1], 2 - 0.011);
    EXPECT_EQ(
        count(trace(), "\nExit Code: " + std::to_string(VBOX_E_SERVICE_NOT_REGISTERED) + "\n"), 2u);
    std::string tool_text = output.substr(0, output.find("\nNotes:\n\n"));
    EXPECT_EQ(output, tool_text + "\nNotes:\n\n" + SERVICE_NOTE);
    EXPECT_NE(err.find(SERVICE_NOTE), std::string::npos) << err;
}

// A code the tool only echoes back (a VM description that holds one) is
// data, not a failure.
TEST_F(VbmPopenTest, EchoedCodeIsNotAFailure) {
    VBM_COMMAND create("createvm --name \"vm\" --basefolder \"");
    create.value(slot).text("\" --register ");
    std::string output;
    ASSERT_EQ(VBOX_BASE::vbm_popen(create, output, "create VM"), 0) << output;
    const std::string description = "wu_1 (0x1f) RPC_S_SERVER_UNAVAILABLE NS_ERROR_CALL_FAILED";
    VBM_COMMAND modify("modifyvm \"vm\" --description \"");
    modify.value(description).text("\" ");
    ASSERT_EQ(VBOX_BASE::vbm_popen(modify, output, "set description"), 0) << output;

    VBM_COMMAND show("showvminfo \"vm\" --machinereadable ");
    EXPECT_EQ(VBOX_BASE::vbm_popen(show, output, "VM state", false, false, false), 0);
    EXPECT_NE(output.find("description=\"" + description + "\""), std::string::npos) << output;
}

// Where the caller counts the exit status, a failure without a code (status
// 1) is a failure; elsewhere the text alone decides, as before.
TEST_F(VbmPopenTest, FailureWithoutCodeFailsWhereTheExitStatusCounts) {
    set_faults("on list do fail-no-code Machine 'vm' is not currently running.\n");
    VBM_COMMAND cmd("list hostinfo ");
    std::string output;
    int rc = 0;
    std::string err = stderr_of([&] {
        rc = VBOX_BASE::vbm_popen(cmd, output, "host info", true, false, true,
                                  VBM_EXIT_STATUS::COUNTS);
    });
    EXPECT_EQ(rc, VBM_FAILED_WITHOUT_CODE);
    EXPECT_EQ(output, "VBoxManage: error: Machine 'vm' is not currently running.\n");
    EXPECT_EQ(trace(), record(cmd.line(), VBM_FAILED_WITHOUT_CODE, output));
    EXPECT_EQ(without_prefix(err), "Error in host info for VM: -148\nCommand:\n" + cmd.line() +
                                       "\nOutput:\n" + output + "\n");

    VBM_COMMAND again("list hostinfo ");
    err = stderr_of([&] { rc = VBOX_BASE::vbm_popen(again, output, "host info", true, false); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(err, "");
    // A success exits with 0, so it stays one where the status counts.
    set_faults("");
    VBM_COMMAND fine("list hostinfo ");
    EXPECT_EQ(
        VBOX_BASE::vbm_popen(fine, output, "host info", true, false, true, VBM_EXIT_STATUS::COUNTS),
        0);
}

TEST_F(VbmPopenTest, OrdinaryFailureRetriedOnRequestUntilSuccess) {
    // Two calls fail and the third finds no rule left, so it succeeds within the five retries
    // allowed.
    set_faults(std::string("on list times 2 ") + NOT_FOUND_RULE);
    time_attempts();
    VBM_COMMAND cmd("list hostinfo ");
    std::string output;
    int rc = 1;
    std::string err = stderr_of([&] { rc = VBOX_BASE::vbm_popen(cmd, output, "host info"); });
    EXPECT_EQ(rc, 0);
    // The report depends on the final result alone; the two failures on the way show up only in
    // the trace.
    EXPECT_EQ(err, "");
    // Ordinary failures wait 1 s each time: no doubling.
    std::vector<double> gaps = attempt_gaps();
    ASSERT_EQ(gaps.size(), 2u);
    for (double gap : gaps) {
        EXPECT_GE(gap, 1 - 0.011);
        EXPECT_LT(gap, 2);
    }
    EXPECT_NE(output.find("Processor count:"), std::string::npos);
    EXPECT_EQ(calls().size(), 3u);
    std::string t = trace();
    EXPECT_EQ(count(t, "<stamp>\n"), 3u);
    EXPECT_EQ(count(t, "\nExit Code: -2135228415\n"), 2u);
    // From the last stamp to the end is the final record. It can be compared with output because
    // output holds the last attempt's text alone.
    EXPECT_EQ(t.substr(t.rfind("<stamp>\n")), record(cmd.line(), 0, output));
    EXPECT_EQ(count(read_file("slot/vbox_replay.txt"), "VBoxManage -q list hostinfo \n"), 3u);
}

TEST_F(VbmPopenTest, NoTraceWritesNoFilesButStillReports) {
    set_faults(std::string("on list ") + NOT_FOUND_RULE);
    VBM_COMMAND cmd("list hostinfo ");
    std::string output;
    std::string err = stderr_of([&] {
        EXPECT_EQ(VBOX_BASE::vbm_popen(cmd, output, "host info", true, false, false),
                  static_cast<int>(0x80bb0001u));
    });
    EXPECT_NE(err.find("Error in host info for VM: -2135228415\n"), std::string::npos) << err;
    // These names are relative, so the check means something only while the current directory is
    // the one trace() reads as "slot".
    EXPECT_NE(access("vbox_trace.txt", F_OK), 0);
    EXPECT_NE(access("vbox_replay.txt", F_OK), 0);
}

TEST_F(VbmPopenTest, NoErrorLogLeavesOutputAsPrinted) {
    set_faults(std::string("on list ") + NOT_FOUND_RULE);
    VBM_COMMAND cmd("list hostinfo ");
    std::string output;
    std::string err = stderr_of([&] {
        EXPECT_EQ(VBOX_BASE::vbm_popen(cmd, output, "host info", false, false, true),
                  static_cast<int>(0x80bb0001u));
    });
    // With log_error false the report is left out, but the trace is governed by its own flag and
    // still gets the failing code.
    EXPECT_EQ(err, "");
    EXPECT_EQ(trace(), record(cmd.line(), static_cast<int>(0x80bb0001u), output));
}

TEST_F(VbmPopenTest, ToolMissingGivesFopenErrorAndItsLogLine) {
    mkdir(path("empty").c_str(), 0700);
    // The tool is looked up through PATH, so a PATH holding just an empty directory makes the
    // spawn itself fail.
    setenv("PATH", path("empty").c_str(), 1);
    VBM_COMMAND cmd("--version ");
    // Old content shows that the runner clears output before it tries to spawn, so a failed start
    // cannot pass on text from an earlier command.
    std::string output = "stale";
    int rc = 0;
    std::string err = stderr_of([&] { rc = VBOX_BASE::vbm_popen_raw(cmd, output); });
    EXPECT_EQ(rc, -108);
    EXPECT_EQ(output, "");
    // 2 is ENOENT, handed up from posix_spawnp through the error argument.
    EXPECT_EQ(without_prefix(err), "vbm_popen popen failed! (2).\n");

    err = stderr_of(
        [&] { rc = VBOX_BASE::vbm_popen(cmd, output, "get version", true, false, true); });
    EXPECT_EQ(rc, -108);
    // Standard error now holds two messages, the spawn failure and the report, each with a prefix
    // of its own. They are therefore searched for separately instead of going through
    // without_prefix.
    EXPECT_EQ(count(err, "vbm_popen popen failed! (2).\n"), 1u);
    EXPECT_NE(err.find("): Error in get version for VM: -108\nCommand:\nVBoxManage -q --version "
                       "\nOutput:\n\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(trace(), record("VBoxManage -q --version ", -108, ""));
}

// Standard error shares the pipe with standard output, in the order
// written, and nothing is lost however much there is.
TEST_F(VbmPopenTest, LargeOutputCapturedWholeWithStandardError) {
    // 300000 bytes are more than a Linux pipe holds by default, so the tool blocks until the
    // runner reads. A runner that waited for the exit before reading would hang here.
    put_tool_script(
        "echo first\necho second >&2\nhead -c 300000 /dev/zero | tr '\\000' a\necho\n"
        "echo last >&2\n");
    VBM_COMMAND cmd("list hostinfo ");
    std::string output;
    EXPECT_EQ(VBOX_BASE::vbm_popen(cmd, output, "host info"), 0);
    EXPECT_EQ(output, "first\nsecond\n" + std::string(300000, 'a') + "\nlast\n");
}

// A broken tool that prints more than any real command does fails the run,
// whatever code the kept text holds, with one line saying why; it is not
// tried again.
TEST_F(VbmPopenTest, OutputPastTheLimitFailsTheRunOnce) {
    put_tool_script("head -c 5000000 /dev/zero | tr '\\000' a\n");
    VBM_COMMAND cmd("showvminfo velto_x ");
    std::string output;
    int rc = 0;
    std::string err =
        stderr_of([&] { rc = VBOX_BASE::vbm_popen(cmd, output, "get state", true, true, true); });
    EXPECT_EQ(rc, ERR_BUFFER_OVERFLOW);
    EXPECT_EQ(count(err,
                    "VBoxManage printed more than 4194304 bytes; dropped the rest and "
                    "failed the run.\n"),
              1u)
        << err.substr(0, 500);
    EXPECT_EQ(count(trace(), "\nCommand: "), 1u);
    // The report shows the head of it, not megabytes.
    EXPECT_EQ(output, std::string(VBOXMANAGE_CUT_OUTPUT_KEPT, 'a'));
    EXPECT_LT(err.size(), 2 * VBOXMANAGE_CUT_OUTPUT_KEPT);
    EXPECT_LT(trace().size(), 2 * VBOXMANAGE_CUT_OUTPUT_KEPT);
}

// The tool starts with no signal blocked and SIGPIPE and SIGCHLD at their
// defaults, whatever the wrapper's own settings.
TEST_F(VbmPopenTest, ToolStartsWithCleanSignalState) {
    // exec makes grep the tool process itself, so /proc/self shows the state it was started with.
    put_tool_script("exec grep -E '^Sig(Blk|Ign)' /proc/self/status\n");
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGTERM);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &block, &old_mask), 0);
    struct sigaction ignore = {}, old_pipe, old_child;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_pipe);
    // While SIGCHLD is ignored the kernel reaps children by itself and waitpid fails with ECHILD.
    // reap_until takes that as the end of the tool, so the run still succeeds.
    sigaction(SIGCHLD, &ignore, &old_child);
    VBM_COMMAND cmd("list hostinfo ");
    std::string output;
    int rc = VBOX_BASE::vbm_popen_raw(cmd, output);
    // The settings are restored before the checks, because a failed ASSERT returns at once and
    // would leave them to later tests.
    sigaction(SIGPIPE, &old_pipe, nullptr);
    sigaction(SIGCHLD, &old_child, nullptr);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(output.find("SigBlk:\t0000000000000000\n"), std::string::npos) << output;
    size_t ign = output.find("SigIgn:\t");
    ASSERT_NE(ign, std::string::npos) << output;
    // The label with its tab is 8 characters and the mask 16 hex digits. Signal n is bit n - 1, so
    // SIGPIPE (13) is 0x1000. Only two bits are tested, as other signals may be ignored by
    // whatever started the test.
    unsigned long long ignored = std::stoull(output.substr(ign + 8, 16), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << output;
    EXPECT_EQ(ignored & (1ull << (SIGCHLD - 1)), 0u) << output;
}

// A descriptor the wrapper holds without close-on-exec (the floppy image is
// one) does not reach the tool.
TEST_F(VbmPopenTest, ToolInheritsOnlyTheStandardStreams) {
    put_tool_script("exec ls /proc/self/fd\n");
    int fd = open(path("slot").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // dup2 leaves the copy without close-on-exec. The high number keeps it apart from the low ones
    // that ls takes for its own use, such as the directory it is listing.
    ASSERT_EQ(dup2(fd, 77), 77);
    close(fd);
    std::string output;
    int rc = VBOX_BASE::vbm_popen_raw(VBM_COMMAND("list hostinfo "), output);
    close(77);
    EXPECT_EQ(rc, 0);
    std::istringstream fds(output);
    for (std::string n; fds >> n;) EXPECT_NE(n, "77") << output;
    EXPECT_NE(output.find("0\n1\n2\n"), std::string::npos) << output;
}

// Has to be a real handler: the default action of SIGALRM would end the process, and an ignored
// signal would interrupt nothing.
void on_alarm(int) {}

// The runtime's timer thread ticks SIGALRM into this process; a tick must not
// cut the output short or leave the child unreaped.
TEST_F(VbmPopenTest, TimerSignalsDoNotCutTheRun) {
    put_tool_script("echo start\nsleep 0.3\necho done\n");
    struct sigaction alarm = {}, old_alarm;
    alarm.sa_handler = on_alarm;  // no SA_RESTART: reads and waits see EINTR
    ASSERT_EQ(sigaction(SIGALRM, &alarm, &old_alarm), 0);
    // The interval and the first delay are both 10 ms, so about 30 ticks fall into the tool's
    // silent 0.3 s.
    struct itimerval tick = {{0, 10000}, {0, 10000}}, off = {};
    ASSERT_EQ(setitimer(ITIMER_REAL, &tick, nullptr), 0);
    VBM_COMMAND cmd("list hostinfo ");
    std::string output;
    int rc = VBOX_BASE::vbm_popen_raw(cmd, output);
    // The timer is stopped before the old handler returns; a tick in between could meet the
    // default action and end the test process.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old_alarm, nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(output, "start\ndone\n");
}

TEST_F(VbmPopenTest, GarbageOutputIsSuccess) {
    set_faults("on list do garbage\n");
    VBM_COMMAND cmd("list hostinfo ");
    std::string output;
    // Success means only that no result code was found in the text; the runner does not look at
    // the exit status.
    EXPECT_EQ(VBOX_BASE::vbm_popen(cmd, output, "host info"), 0);
    EXPECT_FALSE(output.empty());
    EXPECT_EQ(trace(), record(cmd.line(), 0, output));
}

// Values from outside reach the tool as exactly one argument each; no shell
// ever reads them.
TEST_F(VbmPopenTest, HostileValuesArriveAsOneArgumentEach) {
    VBM_COMMAND create("createvm --name \"");
    create.value("vm").text("\" --basefolder \"").value(slot).text("\" --register ");
    std::string output;
    // Later commands address this VM by name, so nothing after a failed creation would be
    // meaningful.
    ASSERT_EQ(VBOX_BASE::vbm_popen(create, output, "create VM"), 0) << output;

    // Each value would create a file if a shell read it, through a closed quote, a substitution, a
    // newline or a command separator. The file names differ, so a file that appears points at its
    // value.
    const std::vector<std::string> hostile = {
        "Linux\"; touch " + path("pwned") + "; \"",
        "$(touch " + path("pwned2") + ")",
        "`touch " + path("pwned3") + "`",
        "a\ntouch " + path("pwned4"),
        "' ; touch " + path("pwned5") + " '",
        "x & touch " + path("pwned6") + " | cat > " + path("pwned7"),
    };
    for (const std::string& value : hostile) {
        VBM_COMMAND modify("modifyvm \"vm\" --description \"");
        modify.value(value).text("\" ");
        EXPECT_EQ(VBOX_BASE::vbm_popen(modify, output, "set description", true, false), 0)
            << output;
        EXPECT_EQ(last_args(),
                  (std::vector<std::string>{"-q", "modifyvm", "vm", "--description", value}));
        // line() shows the value unchanged between the quotes; the tool is started from the
        // argument list checked above, not from this text.
        EXPECT_EQ(modify.line(), "VBoxManage -q modifyvm \"vm\" --description \"" + value + "\" ");

        VBM_COMMAND show("showvminfo \"");
        show.value(value).text("\" --machinereadable ");
        // The command has to fail, since no VM has such a name, and its report is captured just to
        // keep it out of the test log.
        testing::internal::CaptureStderr();
        EXPECT_NE(VBOX_BASE::vbm_popen(show, output, "show VM", true, false), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(last_args(),
                  (std::vector<std::string>{"-q", "showvminfo", value, "--machinereadable"}));
    }
    // One creation and two commands for each of the six values make 13 calls. Retries are off for
    // the looped commands, so a failure adds no calls.
    EXPECT_EQ(calls().size(), 1 + 2 * hostile.size());
    for (const char* name : {"pwned", "pwned2", "pwned3", "pwned4", "pwned5", "pwned6", "pwned7"}) {
        EXPECT_NE(access(path(name).c_str(), F_OK), 0) << name;
        EXPECT_NE(access((slot + "/" + name).c_str(), F_OK), 0) << name;
    }
}

}  // namespace
