// Test helpers for work that needs another process: a piece of a test run in a
// forked child, and a probe of what a program started with exec inherits.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

// Runs body in a forked child and returns its exit status (body's result,
// 0-255), or -1 when the child did not exit normally. The child never returns
// into the test framework.
inline int run_in_child(const std::function<int()>& body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether descriptor fd is open in a program this process starts with exec.
inline bool fd_open_after_exec(int fd) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        std::string script = "test -e /proc/self/fd/" + std::to_string(fd);
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 127) << "could not exec /bin/sh";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
