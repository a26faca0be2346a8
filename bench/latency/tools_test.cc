// The two tools against the real OS: the timing VBoxManage in front of a
// shell standing in for the real tool, the sleep log preloaded into a probe.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_common.h"
#include "records.h"
#include "support/temp_dir_test.h"

extern char** environ;

namespace {

// Runs argv with `extra` added to our environment, its output into files;
// the wait status.
int run_program(std::vector<std::string> argv, const std::vector<std::string>& extra,
                const std::string& out, const std::string& err) {
    std::vector<std::string> env = extra;
    for (char** e = environ; *e; e++) env.push_back(*e);
    std::vector<char*> a, v;
    for (std::string& s : argv) a.push_back(&s[0]);
    for (std::string& s : env) v.push_back(&s[0]);
    a.push_back(nullptr);
    v.push_back(nullptr);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        execve(a[0], a.data(), v.data());
        _exit(127);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

const std::string TIMER = BENCH_BIN_DIR "/bench-vbm-timer";

}  // namespace

class VbmTimerTest : public TempDirTest {
  protected:
    // The timer with /bin/sh as the real tool: "-c script" as the arguments.
    int run_timer(const std::string& script) {
        return run_program({TIMER, "-c", script},
                           {"BENCH_VBM_REAL=/bin/sh", "BENCH_VBM_LOG=" + path("runs")}, path("out"),
                           path("err"));
    }
};

// Both streams of the tool reach the caller's standard output, in order, and
// the caller sees the tool's status.
TEST_F(VbmTimerTest, PassesOutputAndStatusThrough) {
    double before = monotonic_now();
    int status = run_timer(
        "echo one; echo two >&2; printf 'VMState=\"run'; sleep 0.05; "
        "printf 'ning\"\\n'; exit 3");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(read_file("out"), "one\ntwo\nVMState=\"running\"\n");
    EXPECT_EQ(read_file("err"), "");
    std::vector<VBM_RUN> runs = read_vbm_runs(path("runs"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, "3");
    EXPECT_TRUE(runs[0].running);  // matched across two writes
    EXPECT_GE(runs[0].start, before);
    EXPECT_GE(runs[0].end - runs[0].start, 0.05);
    ASSERT_EQ(runs[0].args.size(), 2u);
    EXPECT_EQ(runs[0].args[0], "-c");
}

TEST_F(VbmTimerTest, ReraisesTheToolsSignal) {
    int status = run_timer("echo 'VMState=\"paused\"'; kill -TERM $$");
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    std::vector<VBM_RUN> runs = read_vbm_runs(path("runs"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, "signal=15");
    EXPECT_FALSE(runs[0].running);
}

class SleepLogTest : public TempDirTest {
  protected:
    std::vector<INTERVAL> run_probe(const std::string& program_name) {
        int status = run_program(
            {BENCH_BIN_DIR "/bench_sleep_probe"},
            {"LD_PRELOAD=" BENCH_BIN_DIR "/libbench_sleep_log.so",
             "BENCH_SLEEP_LOG=" + path("sleeps"), "BENCH_SLEEP_LOG_PROGRAM=" + program_name,
             // In a sanitizer build the preloaded library comes before the
             // sanitizer's runtime, which it would otherwise refuse.
             "ASAN_OPTIONS=verify_asan_link_order=0"},
            path("out"), path("err"));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file("err");
        return read_sleeps(path("sleeps"));
    }
};

// nanosleep, clock_nanosleep, usleep and sleep of the main thread, each once
// however glibc nests them; nothing of the other thread.
TEST_F(SleepLogTest, LogsEachMainThreadSleepOnce) {
    std::vector<INTERVAL> sleeps = run_probe("bench_sleep_probe");
    ASSERT_EQ(sleeps.size(), 4u) << read_file("sleeps");
    for (int i = 0; i < 3; i++) EXPECT_GE(sleeps[i].end - sleeps[i].start, 0.019) << i;
    for (int i = 1; i < 4; i++) EXPECT_GE(sleeps[i].start, sleeps[i - 1].end) << i;
}

TEST_F(SleepLogTest, OtherProgramsLogNothing) {
    EXPECT_TRUE(run_probe("tessaron").empty());
    EXPECT_NE(access(path("sleeps").c_str(), F_OK), 0);
}
