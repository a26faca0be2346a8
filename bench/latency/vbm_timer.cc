// bench-vbm-timer: put on PATH under the name VBoxManage in front of the
// real one, it runs the real tool ($BENCH_VBM_REAL) with standard output and
// error on one pipe, as the wrapper gives them, passes everything through
// unchanged, ends as the tool ended, and appends one line per run to
// $BENCH_VBM_LOG (records.h). It is linked statically, so that little of
// its own start-up lies before the first clock reading, and so that an
// LD_PRELOAD meant for the wrapper does not load into it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "records.h"

extern char** environ;

namespace {

double monotonic_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

int spawn_tool(const char* tool, char** argv, int write_fd, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, write_fd, 2);
    int rc = posix_spawn(&pid, tool, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// Passes the pipe through; true when the text showed the VM running.
bool pass_through(int read_fd) {
    static const char RUNNING[] = "VMState=\"running\"";
    const size_t keep = sizeof(RUNNING) - 2;
    std::string window;  // the last bytes seen, so a match across reads counts
    bool running = false;
    char buf[8192];
    for (;;) {
        ssize_t n = read(read_fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return running;
        write_all(1, buf, static_cast<size_t>(n));
        if (running) continue;
        window.append(buf, static_cast<size_t>(n));
        running = window.find(RUNNING) != std::string::npos;
        if (window.size() > keep) window.erase(0, window.size() - keep);
    }
}

void append_record(const VBM_RUN& run) {
    const char* log = getenv("BENCH_VBM_LOG");
    if (!log || !*log) return;
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write, so that concurrent runs never mix their lines.
    std::string line = vbm_run_line(run);
    if (write(fd, line.data(), line.size()) < 0) perror("bench-vbm-timer: log");
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    VBM_RUN run;
    run.start = monotonic_now();
    const char* tool = getenv("BENCH_VBM_REAL");
    if (!tool || !*tool) {
        fprintf(stderr, "bench-vbm-timer: BENCH_VBM_REAL names no VBoxManage to run\n");
        return 127;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 127;
    pid_t pid = 0;
    int rc = spawn_tool(tool, argv, fds[1], pid);
    close(fds[1]);
    if (rc != 0) {
        fprintf(stderr, "bench-vbm-timer: can't run %s: %s\n", tool, strerror(rc));
        return 127;
    }
    run.running = pass_through(fds[0]);
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.end = monotonic_now();
    run.status = WIFSIGNALED(status) ? "signal=" + std::to_string(WTERMSIG(status))
                                     : std::to_string(WEXITSTATUS(status));
    for (int i = 1; i < argc; i++) run.args.push_back(argv[i]);
    append_record(run);
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WEXITSTATUS(status);
}
