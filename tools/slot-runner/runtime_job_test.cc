// The runtime and the slot-runner against each other: the runtime job (the
// real runtime, started as the wrapper starts it) run through whole sessions,
// judged by the runner's JSON summary and the job's standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "command_test_util.h"
#include "support/temp_dir_test.h"

namespace {

// The step number written after `what` in the job's log, or -1.
int step_after(const std::string& log, const std::string& what) {
    size_t at = log.find(what + " at step ");
    if (at == std::string::npos) return -1;
    return atoi(log.c_str() + at + what.size() + 9);
}

}  // namespace

class RunnerRuntimeJobTest : public TempDirTest {
  protected:
    // slot-runner --json on the runtime job in the slot `slot`, with the
    // runner options, the scenario and the job's step count.
    OUTPUT run(const std::string& slot, const std::string& runner_args, const std::string& scenario,
               int steps) {
        write_file(slot + "-scenario.txt", scenario);
        std::string cmd = std::string(SLOT_RUNNER_BIN) + " --json --slot-dir " +
                          shell_quoted(path(slot)) + " --scenario " +
                          shell_quoted(path(slot + "-scenario.txt")) + " --program " +
                          shell_quoted(SLOT_RUNNER_RUNTIME_JOB) + " --timeout 60 " + runner_args +
                          " -- " + std::to_string(steps);
        return run_command(cmd + " 2>&1");
    }
    std::string job_log(const std::string& slot) { return read_file(slot + "/stderr.txt"); }
};

#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << (text)
#define EXPECT_LACKS(text, part) EXPECT_EQ((text).find(part), std::string::npos) << (text)

TEST_F(RunnerRuntimeJobTest, NormalRunOnBothSegmentKinds) {
    for (const char* kind : {"", "--mmap"}) {
        SCOPED_TRACE(kind);
        const std::string slot = *kind ? "slot-mmap" : "slot-sysv";
        OUTPUT out = run(slot, kind, "", 6);
        ASSERT_EQ(out.status, 0) << out.text;
        const std::string& s = out.text;
        EXPECT_HAS(s, "\"exit_status\": 0,\n");
        EXPECT_HAS(s, "\"signal\": 0,\n");
        EXPECT_HAS(s, "\"timed_out\": false,\n");
        EXPECT_HAS(s, "\"finish_called\": \"0\\ndone\\nnotice\\n\",\n");
        EXPECT_HAS(s, "\"temporary_exit\": null,\n");
        // The job's last report: 6 steps of 1.5 s, the checkpoint a step behind.
        EXPECT_HAS(s,
                   "\"current_cpu_time\": 9.000000,\n"
                   "      \"checkpoint_cpu_time\": 7.500000,\n"
                   "      \"fraction_done\": 1.000000,\n"
                   "      \"want_network\": 0,\n"
                   "      \"other_pid\": 0,\n");
        EXPECT_HAS(s,
                   "\"trickles\": [\n    {\"run\": 1, \"path\": \"" +
                       path(slot + "_collected/trickle_up_1.xml") +
                       "\", \"text\": \"<variety>progress</variety>\\ntwo steps done\"}\n  ],\n");
        EXPECT_HAS(s,
                   "\"uploads\": [\n    {\"run\": 1, \"name\": \"result.txt\", \"status\": 0, "
                   "\"collected\": \"" +
                       path(slot + "_collected/upload_result.txt") + "\"}\n  ],\n");
        EXPECT_HAS(s,
                   "\"announcements\": [\n"
                   "    {\"run\": 1, \"text\": "
                   "\"<web_graphics_url>http://localhost:52011/</web_graphics_url>\"}\n  ],\n");
        EXPECT_HAS(s, "\"vanished\": false,\n");
        EXPECT_EQ(read_file(slot + "_collected/upload_result.txt"), "the result\n");

        // The runtime told the job what the client answered, and released
        // its lock at the end.
        std::string log = job_log(slot);
        EXPECT_HAS(log, "started standalone 0\n");
        EXPECT_HAS(log, "trickle sent 0\nupload requested 0\n");
        EXPECT_HAS(log, "upload result.txt status 0\n");
        EXPECT_HAS(log, " called velto_finish(0)\n");
        EXPECT_LACKS(log, "dropped");
        EXPECT_NE(access(path(slot + "/velto_lockfile").c_str(), F_OK), 0);
    }
}

TEST_F(RunnerRuntimeJobTest, SuspendHoldsProgressAndQuitEndsWithATemporaryExit) {
    OUTPUT out = run("slot", "", "at 1.0 suspend\nat 2.0 resume\nat 2.6 quit\n", 100);
    ASSERT_EQ(out.status, 0) << out.text;
    const std::string& s = out.text;
    EXPECT_HAS(s, "\"exit_status\": 0,\n");
    EXPECT_HAS(s, "\"finish_called\": null,\n");
    EXPECT_HAS(s, "\"temporary_exit\": \"86400\\nquit\\n\",\n");
    EXPECT_HAS(s, "\"timed_out\": false,\n");

    std::string log = job_log("slot");
    int suspended = step_after(log, "suspended"), resumed = step_after(log, "resumed");
    int quit = step_after(log, "quit");
    ASSERT_GT(suspended, 0) << log;
    EXPECT_EQ(resumed, suspended) << log;
    EXPECT_GT(quit, resumed) << log;
    EXPECT_LT(log.find("suspended at"), log.find("resumed at")) << log;
    EXPECT_LACKS(log, "called velto_finish");
    // The last report is the quitting step's, not a finished job's.
    EXPECT_HAS(s, "\"fraction_done\": " + std::to_string(quit / 100.0) + ",\n");
    EXPECT_NE(access(path("slot/velto_lockfile").c_str(), F_OK), 0);
}

TEST_F(RunnerRuntimeJobTest, AbortEndsWith194AndTheAbortMessage) {
    OUTPUT out = run("slot", "--mmap", "at 1.0 abort\n", 100);
    ASSERT_EQ(out.status, 0) << out.text;
    EXPECT_HAS(out.text, "\"exit_status\": 194,\n");
    EXPECT_HAS(out.text, "\"finish_called\": \"194\\naborted\\n\\n\",\n");
    EXPECT_HAS(out.text, "\"temporary_exit\": null,\n");
    std::string log = job_log("slot");
    EXPECT_GT(step_after(log, "abort"), 0) << log;
    EXPECT_HAS(log, " called velto_finish(194)\n");
}
