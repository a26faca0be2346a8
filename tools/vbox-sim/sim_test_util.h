// Test helpers: run the built VBoxManage stand-in in a home of the test's own
// and collect what it printed, standard output and error joined (as tessaron
// reads it) and apart.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir_test.h"

struct SIM_RESULT {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
    std::string all;  // both, in the order written (approximately)
};

inline bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// The text between `key` and the next `end`, "" when key is missing.
inline std::string value_after(const std::string& s, const std::string& key, char end) {
    size_t p = s.find(key);
    if (p == std::string::npos) return "";
    p += key.size();
    return s.substr(p, s.find(end, p) - p);
}

// Runs <SIM_BIN_DIR>/VBoxManage -q <args> with VBOX_USER_HOME=home and PATH
// led by SIM_BIN_DIR, plus the extra environment entries ("NAME=value").
inline SIM_RESULT run_sim(const std::string& home, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}, const std::string& cwd = "") {
    int out_pipe[2], err_pipe[2];
    SIM_RESULT r;
    if (pipe(out_pipe) || pipe(err_pipe)) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        setenv("VBOX_USER_HOME", home.c_str(), 1);
        std::string path = std::string(SIM_BIN_DIR) + ":" + (getenv("PATH") ? getenv("PATH") : "");
        setenv("PATH", path.c_str(), 1);
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        std::vector<char*> argv;
        std::string prog = std::string(SIM_BIN_DIR) + "/VBoxManage";
        argv.push_back(const_cast<char*>(prog.c_str()));
        argv.push_back(const_cast<char*>("-q"));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof(buf));
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_fds--;
                continue;
            }
            (i == 0 ? r.out : r.err).append(buf, n);
            r.all.append(buf, n);
        }
    }
    int status;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A test with its own VirtualBox home (dir/home) and slot (dir/slot).
class SimTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        home = path("home");
        slot = path("slot");
        ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(slot.c_str(), 0700), 0);
    }
    void TearDown() override {
        // A VM left running by a failed test must not outlive it.
        run_sim(home, {"controlvm", "velto_test", "poweroff"});
        TempDirTest::TearDown();
    }
    SIM_RESULT sim(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        return run_sim(home, args, env, slot);
    }
    std::string home;
    std::string slot;
};
