// The time limit on one run: a tool that never ends is stopped, and what it
// printed is kept.
#include "controller/vbm_spawn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "lib/text/error_codes.h"
#include "support/child_process.h"
#include "support/vbox_sim_fixture.h"

namespace {

class VbmSpawnTest : public VboxSimTest {
  protected:
    // The pid a script wrote into `name`, 0 when there is none.
    int pid_in(const std::string& name) const { return atoi(read_file(name).c_str()); }

    // Whether pid has ended: gone, or a zombie waiting for its new parent.
    static bool ended(int pid) {
        if (kill(pid, 0) != 0) return errno == ESRCH;
        std::string stat;
        FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
        if (!f) return true;
        char buf[512];
        size_t n = fread(buf, 1, sizeof(buf) - 1, f);
        fclose(f);
        stat.assign(buf, n);
        size_t paren = stat.rfind(')');
        return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
    }
};

TEST_F(VbmSpawnTest, HungToolIsKilledAndWhatItPrintedKept) {
    const std::string pid_file = path("tool.pid");
    std::string output = "before|";
    int error = 0;
    int rc = vbm_spawn_capture(
        {"sh", "-c",
         "echo $$ > " + pid_file + "; echo 'half a line'; echo oops >&2; exec sleep 1000"},
        output, error, 0.5);

    EXPECT_EQ(rc, ERR_TIMEOUT);
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_EQ(output, "before|half a line\noops\n");
    int pid = pid_in("tool.pid");
    ASSERT_GT(pid, 0);
    // Reaped by the call itself: not even a zombie is left.
    EXPECT_NE(kill(pid, 0), 0);
    EXPECT_EQ(errno, ESRCH);
}

// A process the tool left running with the pipe open (as a service it
// started might be) neither holds the run until the limit nor is killed.
TEST_F(VbmSpawnTest, ToolThatEndedIsDoneThoughItsHelperHoldsThePipe) {
    const std::string pid_file = path("helper.pid");
    std::string output;
    int error = 0;
    int rc = vbm_spawn_capture({"sh", "-c", "sleep 1000 & echo $! > " + pid_file + "; echo done"},
                               output, error, 60);

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(output, "done\n");
    int helper = pid_in("helper.pid");
    ASSERT_GT(helper, 0);
    EXPECT_FALSE(ended(helper));
    kill(helper, SIGKILL);
}

// The end of the output is not the end of the run: a tool that closed its
// streams and goes on is stopped at the limit too.
TEST_F(VbmSpawnTest, ToolThatClosedItsOutputAndHangsIsStopped) {
    const std::string pid_file = path("tool.pid");
    std::string output;
    int error = 0;
    int rc = vbm_spawn_capture(
        {"sh", "-c", "echo $$ > " + pid_file + "; echo bye; exec sleep 1000 >/dev/null 2>&1"},
        output, error, 0.5);

    EXPECT_EQ(rc, ERR_TIMEOUT);
    EXPECT_EQ(output, "bye\n");
    int pid = pid_in("tool.pid");
    ASSERT_GT(pid, 0);
    EXPECT_NE(kill(pid, 0), 0);
}

// The wrapper stopped (SIGSTOP) while its tool ran, and continued after the
// limit: the tool ended long ago, its output waits in the pipe, and the run
// is a success, not a hung tool. The tool stops its own parent, the runner
// of a child process here, and a helper it leaves continues it.
TEST_F(VbmSpawnTest, RunnerStoppedPastTheLimitStillTakesAToolThatEnded) {
    const std::string script =
        "p=$PPID; (sleep 2; kill -CONT $p) </dev/null >/dev/null 2>&1 & "
        "kill -STOP $p; echo done; exit 3";
    int verdict = run_in_child([&] {
        std::string output;
        int error = 0;
        int status = -1;
        int rc = vbm_spawn_capture({"sh", "-c", script}, output, error, 1, &status);
        if (rc == ERR_TIMEOUT) return 1;
        return rc == 0 && output == "done\n" && status == 3 ? 0 : 2;
    });
    EXPECT_EQ(verdict, 0) << "1: declared over the limit; 2: wrong result or output";
}

TEST_F(VbmSpawnTest, ToolEndingWithinTheLimitIsNotStopped) {
    std::string output;
    int error = 0;
    int rc = vbm_spawn_capture({"sh", "-c", "sleep 0.2; echo done"}, output, error, 30);

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(output, "done\n");
}

// The stand-in's own hang, as the fault rules of the end-to-end runs use it.
TEST_F(VbmSpawnTest, StandInHangingOnACommandIsStopped) {
    set_faults("on showvminfo do hang 1000\n");
    std::string output;
    int error = 0;
    int rc = vbm_spawn_capture({"VBoxManage", "-q", "showvminfo", "vm", "--machinereadable"},
                               output, error, 0.5);

    EXPECT_EQ(rc, ERR_TIMEOUT);
    EXPECT_EQ(output, "");
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].args[1], "showvminfo");
}

// The exit status comes back whichever way the run ended: by the end of
// the pipe, or with the pipe still held by something the tool left running.
TEST_F(VbmSpawnTest, ExitStatusIsHandedBack) {
    struct CASE {
        const char* script;
        int status;
    };
    const CASE cases[] = {
        {"echo fine", 0},        {"echo 'This machine does not have any snapshots'; exit 1", 1},
        {"exit 3", 3},           {"kill -9 $$", 128 + SIGKILL},
        {"sleep 3 & exit 2", 2},
    };
    for (const CASE& c : cases) {
        std::string output;
        int error = 0;
        int status = -7;
        int rc = vbm_spawn_capture({"sh", "-c", c.script}, output, error, 30, &status);
        EXPECT_EQ(rc, 0) << c.script;
        EXPECT_EQ(status, c.status) << c.script;
    }
}

TEST_F(VbmSpawnTest, NoExitStatusWithoutAnEnd) {
    std::string output;
    int error = 0;
    int status = 0;
    EXPECT_EQ(vbm_spawn_capture({"sh", "-c", "exec sleep 1000"}, output, error, 0.5, &status),
              ERR_TIMEOUT);
    EXPECT_EQ(status, -1);
    status = 0;
    EXPECT_EQ(vbm_spawn_capture({"no-such-tool-anywhere"}, output, error, 0.5, &status), -1);
    EXPECT_EQ(status, -1);
}

TEST_F(VbmSpawnTest, MissingProgramIsAStartFailureNotATimeout) {
    std::string output = "kept";
    int error = 0;
    int rc = vbm_spawn_capture({"no-such-tool-anywhere"}, output, error, 0.5);

    EXPECT_EQ(rc, -1);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(output, "kept");
}

}  // namespace

// A tool that prints past the limit is read to its end, so it is never left
// blocked on a full pipe; only the limit's worth is kept, and the run is
// not a success.
TEST_F(VbmSpawnTest, OutputPastTheLimitIsDrainedAndDropped) {
    std::string output = "ab";
    int error = 0;
    int status = -1;
    bool cut = false;
    auto start = std::chrono::steady_clock::now();
    int rc = vbm_spawn_capture({"sh", "-c", "head -c 3000000 /dev/zero; echo done >&2"}, output,
                               error, 60, &status, 100000, &cut);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ(rc, ERR_BUFFER_OVERFLOW);
    EXPECT_TRUE(cut);
    EXPECT_EQ(status, 0);  // it ended by itself: all it wrote was taken
    EXPECT_EQ(output, "ab" + std::string(100000 - 2, '\0'));
    EXPECT_LT(seconds, 30);
}

TEST_F(VbmSpawnTest, OutputUpToTheLimitIsWholeAndNotCut) {
    std::string output;
    int error = 0;
    bool cut = true;
    int rc = vbm_spawn_capture({"sh", "-c", "head -c 100000 /dev/zero | tr '\\000' x"}, output,
                               error, 60, nullptr, 100000, &cut);
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(cut);
    EXPECT_EQ(output, std::string(100000, 'x'));
}

// A tool that never stops printing is stopped at the time limit as a hung
// one is, with no more than the limit kept.
TEST_F(VbmSpawnTest, EndlessOutputIsStoppedAtTheTimeLimitWithinTheOutputLimit) {
    std::string output;
    int error = 0;
    bool cut = false;
    int rc = vbm_spawn_capture({"yes", "endless"}, output, error, 1.5, nullptr, 65536, &cut);
    EXPECT_EQ(rc, ERR_TIMEOUT);
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_TRUE(cut);
    EXPECT_EQ(output.size(), 65536u);
    EXPECT_EQ(output.substr(0, 16), "endless\nendless\n");
}
