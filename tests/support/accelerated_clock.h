// A test of a long real-time wait (the 300 s a stop waits for a VM, the half
// minute a missing heartbeat takes) run again in a child process whose clocks
// run faster, the way the end-to-end tests run the wrapper: the same waits,
// measured by the same clock, over seconds instead of minutes.
//
//     TEST_F(SomeTest, WaitsFiveMinutes) {
//         RUN_WITH_ACCELERATED_CLOCK(20);
//         ...the body, run only in the child...
//     }
//
// Where faketime is not installed, or under ThreadSanitizer (which takes the
// clock calls for itself), the body runs here at real speed.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/faketime_clock.h"

#define RUN_WITH_ACCELERATED_CLOCK(rate) \
    if (!body_runs_here_accelerated(rate, false)) return
// For a body that compares times taken in different processes (a tool's
// stamps): the 32-bit build's clocks each count from their own process's
// start, so there it runs at real speed.
#define RUN_WITH_ACCELERATED_SHARED_CLOCK(rate) \
    if (!body_runs_here_accelerated(rate, true)) return

namespace accelerated_clock_detail {

constexpr char CHILD_MARK[] = "TESSARON_TEST_ACCELERATED_CHILD";
// The library a 32-bit build preloads in place of faketime's program.
constexpr char LIBRARY_32[] = "/usr/lib/i386-linux-gnu/faketime/libfaketimeMT.so.1";

inline bool program_on_path(const std::string& name) {
    const char* path = getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

inline bool thread_sanitizer() {
#if defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    return false;
}

// The command head that runs a program with its clocks `rate` times faster,
// or nothing when this machine cannot (with one clock for all processes,
// when `shared`).
inline std::vector<std::string> accelerated_command(int rate, bool shared) {
    if (sizeof(void*) == 4 ? shared || access(LIBRARY_32, R_OK) != 0
                           : !program_on_path("faketime")) {
        return {};
    }
    return accelerated_clock_command("+0 x" + std::to_string(rate));
}

inline std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace accelerated_clock_detail

// True where the test's body is to run: in the accelerated child, or here
// when no faster clock can be had. Otherwise runs the current test in the
// child, judges its outcome, and returns false.
inline bool body_runs_here_accelerated(int rate, bool shared) {
    namespace d = accelerated_clock_detail;
    if (getenv(d::CHILD_MARK) || d::thread_sanitizer()) return true;
    std::vector<std::string> argv = d::accelerated_command(rate, shared);
    if (argv.empty()) return true;

    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return true;
    self[n] = '\0';
    argv.push_back(self);
    argv.push_back(std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name());

    // A file, not a pipe: a VM process the body starts outlives the child
    // and would hold a pipe open.
    char out_path[] = "/tmp/accelerated-test-XXXXXX";
    int out = mkstemp(out_path);
    if (out < 0) return true;

    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(&a[0]);
    cargv.push_back(nullptr);
    // Made before the fork: the child must not allocate.
    std::vector<std::string> env = {std::string(d::CHILD_MARK) + "=1",
                                    "ASAN_OPTIONS=" + asan_options_allowing_preload()};
    for (char** e = environ; *e; ++e) {
        if (strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.push_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        remove_stale_faketime_names();
        dup2(out, 1);
        dup2(out, 2);
        close(out);
        execvpe(cargv[0], cargv.data(), envp.data());
        _exit(127);
    }
    close(out);
    int status = 0;
    bool waited = pid > 0 && waitpid(pid, &status, 0) == pid;
    std::string output = d::file_text(out_path);
    unlink(out_path);
    EXPECT_TRUE(waited && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test under a clock " << rate << " times faster:\n"
        << output;
    // A skip or a pass in the child both end with 0; only a run that ran
    // nothing would pass here unseen.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return false;
}
