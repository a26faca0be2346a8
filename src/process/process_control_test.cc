#include "process/process_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "lib/util/clock.h"
#include "process/process_info.h"
#include "process/process_table.h"
#include "support/child_process.h"

namespace {

// A child that sleeps until killed; reaped (killed first if need be) when the
// test ends.
struct SLEEPER {
    int pid;
    SLEEPER() {
        fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            for (;;) pause();
        }
    }
    ~SLEEPER() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

std::string stat_text(int pid) {
    std::string s;
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return s;
    char line[1024];
    if (fgets(line, sizeof(line), f)) s = line;
    fclose(f);
    return s;
}

// Polls the process's state letter until it is (or, with want false, is no
// longer) the given one; false after 5 s.
bool wait_for_state(int pid, char state, bool want = true) {
    double deadline = now_seconds() + 5;
    while (now_seconds() < deadline) {
        char s = process_stat_state(stat_text(pid).c_str());
        if ((s == state) == want) return true;
        sleep_seconds(0.01);
    }
    return false;
}

// The blank-separated words of the text after the command's ')': state is
// word 0, so stat field n (1-based, pid = 1) is word n - 3.
std::vector<unsigned long> fields_after_command(const std::string& line) {
    std::istringstream in(line.substr(line.rfind(')') + 2));
    std::vector<unsigned long> out;
    std::string word;
    while (in >> word) out.push_back(strtoul(word.c_str(), nullptr, 10));
    return out;
}

// A child that names itself, burns a little CPU and stops itself, so its
// stat line no longer changes.
int stopped_burner(const char* name) {
    fflush(nullptr);
    int pid = fork();
    if (pid == 0) {
        if (name) prctl(PR_SET_NAME, name);
        timespec ts;
        do {
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        } while (ts.tv_sec * 1e9 + ts.tv_nsec < 1e8);
        raise(SIGSTOP);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, WUNTRACED);
    EXPECT_TRUE(WIFSTOPPED(status));
    return pid;
}

void end_child(int pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

TEST(PriorityToNice, MapsEachPriorityClass) {
    const struct {
        int priority_class;
        int nice;
    } cases[] = {{1, 19}, {2, 10}, {3, 0}, {4, -10}, {5, -16}, {0, 0}, {6, 0}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(priority_to_nice(c.priority_class), c.nice) << c.priority_class;
}

TEST(KillProcess, KillsThenReportsAGoneProcess) {
    int pid = fork();
    if (pid == 0) {
        for (;;) pause();
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill_process(pid), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(kill_process(pid), -164);
    EXPECT_EQ(kill_process(0), -164);
    EXPECT_EQ(kill_process(-1), -164);
}

TEST(ProcessExists, SelfUnknownAndZombie) {
    EXPECT_TRUE(process_exists(getpid()));
    EXPECT_TRUE(process_exists(1));  // not ours to signal, still running
    EXPECT_FALSE(process_exists(0));

    int pid = fork();
    if (pid == 0) _exit(0);
    ASSERT_GT(pid, 0);
    // Wait for the exit without reaping: the child stays a zombie.
    siginfo_t info;
    ASSERT_EQ(waitid(P_PID, pid, &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(process_stat_state(stat_text(pid).c_str()), 'Z');
    EXPECT_FALSE(process_exists(pid));
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    EXPECT_FALSE(process_exists(pid));
}

TEST(WaitForProcess, ReturnsTheStatusWord) {
    int pid = fork();
    if (pid == 0) _exit(3);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_for_process(pid), 3 << 8);
    EXPECT_EQ(wait_for_process(pid), -1);  // already reaped

    pid = fork();
    if (pid == 0) {
        for (;;) pause();
    }
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    EXPECT_EQ(wait_for_process(pid), SIGKILL);
}

TEST(WaitForProcess, RefusesPidsThatNameAnyChild) {
    int pid = fork();
    if (pid == 0) _exit(0);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_for_process(0), -1);
    EXPECT_EQ(wait_for_process(-1), -1);
    // The child was not taken by either call.
    EXPECT_EQ(wait_for_process(pid), 0);
}

TEST(SuspendOrResumeProcess, StopsAndContinues) {
    SLEEPER child;
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(suspend_or_resume_process(child.pid, false), 0);
    EXPECT_TRUE(wait_for_state(child.pid, 'T'));
    EXPECT_EQ(suspend_or_resume_process(child.pid, true), 0);
    EXPECT_TRUE(wait_for_state(child.pid, 'T', false));
    EXPECT_EQ(suspend_or_resume_process(0, false), -1);
}

TEST(SuspendOrResumeDescendants, StopsAndContinuesEveryDescendant) {
    SLEEPER a, b;
    ASSERT_GT(a.pid, 0);
    ASSERT_GT(b.pid, 0);
    suspend_or_resume_descendants(false);
    EXPECT_TRUE(wait_for_state(a.pid, 'T'));
    EXPECT_TRUE(wait_for_state(b.pid, 'T'));
    suspend_or_resume_descendants(true);
    EXPECT_TRUE(wait_for_state(a.pid, 'T', false));
    EXPECT_TRUE(wait_for_state(b.pid, 'T', false));
}

TEST(ProcessCpuTimeFromStat, ReadsUserAndSystemTicks) {
    int pid = stopped_burner(nullptr);
    ASSERT_GT(pid, 0);
    std::vector<unsigned long> f = fields_after_command(stat_text(pid));
    ASSERT_GT(f.size(), 12u);
    double expected = (f[14 - 3] + f[15 - 3]) / 100.0;
    EXPECT_GT(expected, 0);
    EXPECT_DOUBLE_EQ(process_cpu_time_from_stat(pid), expected);
    end_child(pid);
    EXPECT_EQ(process_cpu_time_from_stat(pid), 0.0);
}

TEST(ProcessCpuTimeFromStat, ACommandWithBlanksShiftsTheFields) {
    int pid = stopped_burner("a b c");
    ASSERT_GT(pid, 0);
    std::string line = stat_text(pid);
    ASSERT_NE(line.find("(a b c)"), std::string::npos) << line;
    std::vector<unsigned long> f = fields_after_command(line);
    ASSERT_GT(f.size(), 12u);
    // Two extra words: the major fault counts are read as the times.
    EXPECT_DOUBLE_EQ(process_cpu_time_from_stat(pid), (f[12 - 3] + f[13 - 3]) / 100.0);
    PROCESS_INFO info;
    ASSERT_TRUE(parse_process_stat(line.c_str(), info));
    EXPECT_GT(info.user_time + info.kernel_time, 0);
    EXPECT_DOUBLE_EQ(info.user_time + info.kernel_time, (f[14 - 3] + f[15 - 3]) / 100.0);
    end_child(pid);
}

namespace {

volatile sig_atomic_t g_terms = 0;
int g_report_fd = -1;

void on_term(int) {
    g_terms = g_terms + 1;
}
// Realtime signals come after every pending standard one, so the count is
// complete when this runs.
void on_report(int) {
    char c = static_cast<char>(g_terms);
    if (write(g_report_fd, &c, 1) != 1) _exit(2);
    _exit(0);
}

// In a fresh child: forks a process that counts the SIGTERMs it gets, after
// it has forked one more of its kind when nested.
int start_counter(int ready_fd, bool nested) {
    fflush(nullptr);
    int pid = fork();
    if (pid != 0) return pid;
    signal(SIGTERM, on_term);
    signal(SIGRTMIN, on_report);
    if (nested) start_counter(ready_fd, false);
    char c = 'r';
    if (write(ready_fd, &c, 1) != 1) _exit(2);
    for (;;) pause();
}

}  // namespace

TEST(KillDescendants, ZeroSendsOneTermToEachDescendantWithoutWaiting) {
    int result = run_in_child([] {
        int ready[2], report[2];
        if (pipe(ready) != 0 || pipe(report) != 0) return 10;
        g_report_fd = report[1];
        start_counter(ready[1], true);
        start_counter(ready[1], false);
        char c;
        for (int i = 0; i < 3; ++i)
            if (read(ready[0], &c, 1) != 1) return 11;
        kill_descendants(0);
        std::vector<int> all;
        collect_descendants(getpid(), all);
        if (all.size() != 3) return 12;
        for (int pid : all) kill(pid, SIGRTMIN);
        for (int i = 0; i < 3; ++i) {
            if (read(report[0], &c, 1) != 1) return 13;
            if (c != 1) return 20 + c;
        }
        return 0;
    });
    EXPECT_EQ(result, 0);
}

TEST(KillDescendants, ANegativePidSignalsNoProcessGroup) {
    int result = run_in_child([] {
        int victim = fork();
        if (victim == 0) {
            setpgid(0, 0);
            for (;;) pause();
        }
        setpgid(victim, victim);
        kill_descendants(-victim);
        usleep(100000);
        bool alive = waitpid(victim, nullptr, WNOHANG) == 0;
        kill(victim, SIGKILL);
        waitpid(victim, nullptr, 0);
        return alive ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
}

TEST(KillDescendants, WaitsForTheChild) {
    int result = run_in_child([] {
        int pid = fork();
        if (pid == 0) {
            for (;;) pause();
        }
        kill_descendants(pid);
        // Reaped by kill_descendants: no child is left to wait for.
        if (waitpid(pid, nullptr, WNOHANG) != -1 || errno != ECHILD) return 1;
        return 0;
    });
    EXPECT_EQ(result, 0);
}
