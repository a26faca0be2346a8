// Test helpers: run the built VBoxManage stand-in in a home of the test's own
// and collect what it printed, standard output and error joined (as tessaron
// reads it) and apart.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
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

// The environment for a run: ours, with VBOX_USER_HOME and PATH set, USER
// and LOGNAME naming the effective user as after a login (else a 7.0.16 or
// later host warns before every output), and the extra entries
// ("NAME=value") on top, later entries winning.
inline std::vector<std::string> sim_environment(const std::string& home,
                                                const std::vector<std::string>& extra) {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) entries.push_back(*e);
    const char* path = getenv("PATH");
    const passwd* account = getpwuid(geteuid());
    std::string user = account ? account->pw_name : "";
    std::vector<std::string> set = {"VBOX_USER_HOME=" + home,
                                    "PATH=" + std::string(SIM_BIN_DIR) + ":" + (path ? path : ""),
                                    "USER=" + user, "LOGNAME=" + user};
    set.insert(set.end(), extra.begin(), extra.end());
    for (const std::string& s : set) {
        std::string key = s.substr(0, s.find('=') + 1);
        for (size_t i = 0; i < entries.size();) {
            if (entries[i].compare(0, key.size(), key) == 0) {
                entries.erase(entries.begin() + i);
            } else {
                ++i;
            }
        }
        entries.push_back(s);
    }
    return entries;
}

// Runs <SIM_BIN_DIR>/<program> <args> (program: vbox-sim or one of its
// links) with VBOX_USER_HOME=home and PATH led by SIM_BIN_DIR, plus the
// extra environment entries ("NAME=value"; "VBOX_USER_HOME=" as unset).
// Tests call it from several threads at once, so everything is built before
// the fork: a child that allocated could hang on a lock another thread held,
// and close-on-exec pipes keep one run's output from leaking into another's
// child, which would hold its end open.
inline SIM_RESULT run_sim_program(const std::string& program, const std::string& home,
                                  const std::vector<std::string>& args,
                                  const std::vector<std::string>& env = {},
                                  const std::string& cwd = "") {
    SIM_RESULT r;
    std::string prog = std::string(SIM_BIN_DIR) + "/" + program;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(prog.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment = sim_environment(home, env);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(&e[0]);
    envp.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC)) return r;
    if (pipe2(err_pipe, O_CLOEXEC)) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return r;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // dup2 clears close-on-exec on the copies.
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        execve(prog.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return r;
    }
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

// VBoxManage -q <args>, as run_sim_program runs it.
inline SIM_RESULT run_sim(const std::string& home, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}, const std::string& cwd = "") {
    std::vector<std::string> quiet = {"-q"};
    quiet.insert(quiet.end(), args.begin(), args.end());
    return run_sim_program("VBoxManage", home, quiet, env, cwd);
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
