// The process part of the runner: posix_spawnp with a close-on-exec pipe,
// read under a time limit.
#include "controller/vbm_spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "controller/vbm_environment.h"
#include "lib/text/error_codes.h"

namespace {

// The longest single wait in poll: the limit is measured on the clock, so a
// poll that sleeps at another rate than the clock runs (as under time
// acceleration) never overshoots it by much.
constexpr int POLL_SLICE_MS = 1000;

void close_fd(int fd) {
    if (fd >= 0) close(fd);
}

// Monotonic, so a change of the wall clock neither cuts a run short nor
// stretches it.
double monotonic_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The write end must not be 1 or 2 itself: a dup2 onto the same descriptor
// would keep its close-on-exec mark and the tool would start without output.
int move_above_standard(int fd) {
    if (fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// Spawns the child with write_fd as its standard output and error.
int spawn(const std::vector<std::string>& args, int write_fd, pid_t& pid) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    int rc = posix_spawn_file_actions_init(&actions);
    if (rc) return rc;
    rc = posix_spawnattr_init(&attr);
    if (rc) {
        posix_spawn_file_actions_destroy(&actions);
        return rc;
    }
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    if (!rc) rc = posix_spawn_file_actions_adddup2(&actions, write_fd, 1);
    if (!rc) rc = posix_spawn_file_actions_adddup2(&actions, write_fd, 2);
    // Nothing else of the wrapper's reaches the tool or what it leaves
    // running (the VM process, VirtualBox's service): not the floppy image,
    // which carries the account key, nor any file a library opened without
    // close-on-exec.
    if (!rc) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!rc) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (!rc) rc = posix_spawnattr_setsigmask(&attr, &empty);
    if (!rc) rc = posix_spawnattr_setsigdefault(&attr, &defaults);
    if (!rc) rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), vbm_child_environ());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// How long the pipe is still read after the tool ended while something it
// left behind holds the pipe open.
constexpr double DRAIN_AFTER_EXIT_SECONDS = 1;

// How long a killed tool is waited for: one stuck in the kernel (a hung
// network file system) dies only when its call returns.
constexpr double REAP_AFTER_KILL_SECONDS = 10;

enum READ_END { OUTPUT_ENDED, TOOL_ENDED, DEADLINE_PASSED };

// The output of one run, kept up to its limit.
struct CAPTURE {
    std::string& output;
    size_t limit;
    bool cut = false;

    void take(const char* bytes, size_t n) {
        size_t room = output.size() < limit ? limit - output.size() : 0;
        if (n > room) {
            cut = true;
            n = room;
        }
        output.append(bytes, n);
    }
};

// The exit status of a reaped tool, as a shell gives it: 128 + the signal
// for one that a signal ended.
int exit_status_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Takes what the pipe holds now, up to its end, without waiting.
void take_waiting_output(int fd, CAPTURE& output) {
    char buf[4096];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n > 0) {
            output.take(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

// The last look before the limit is applied. The clock runs on while this
// process is stopped (SIGSTOP, a debugger), so a tool that ended long ago
// may find the deadline passed with its output still in the pipe: only one
// that is still running is hung. Reaped first, so that all it wrote is in
// the pipe by the time it is read.
READ_END end_at_deadline(int fd, pid_t pid, CAPTURE& output, int& exit_status) {
    int status;
    pid_t r;
    do {
        r = waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return DEADLINE_PASSED;
    // A tool that cannot be waited for (SIGCHLD ignored) has ended, too.
    if (r == pid) exit_status = exit_status_of(status);
    take_waiting_output(fd, output);
    return TOOL_ENDED;
}

// Reads until the end of the pipe or the deadline. When a quiet pipe stays
// open after the tool itself ended (a process it started kept the write end),
// what comes within a short drain is taken and the run counts as ended: the
// tool is reaped then.
// exit_status is set once the tool is reaped here.
READ_END read_until(int fd, pid_t pid, double deadline, CAPTURE& output, int& exit_status) {
    char buf[4096];
    bool tool_ended = false;
    for (;;) {
        double left = deadline - monotonic_seconds();
        if (left <= 0) {
            return tool_ended ? TOOL_ENDED : end_at_deadline(fd, pid, output, exit_status);
        }
        int wait_ms =
            left * 1000 < POLL_SLICE_MS ? static_cast<int>(left * 1000) + 1 : POLL_SLICE_MS;
        pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return tool_ended ? TOOL_ENDED : OUTPUT_ENDED;
        if (ready == 0) {
            int status;
            if (!tool_ended && waitpid(pid, &status, WNOHANG) == pid) {
                tool_ended = true;
                exit_status = exit_status_of(status);
                deadline = monotonic_seconds() + DRAIN_AFTER_EXIT_SECONDS;
            }
            continue;
        }
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n > 0) {
            output.take(buf, static_cast<size_t>(n));
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        } else {
            return tool_ended ? TOOL_ENDED : OUTPUT_ENDED;
        }
    }
}

// Waits for the child's end until the deadline: true once it is reaped (or
// cannot be waited for: exit_status then stays), false when the deadline
// passed first. A tool that closed its output but goes on running is waited
// for in short naps.
bool reap_until(pid_t pid, double deadline, int& exit_status) {
    long nap_ns = 1000000;
    for (;;) {
        int status;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            exit_status = exit_status_of(status);
            return true;
        }
        if (r < 0 && errno != EINTR) return true;
        if (r == 0) {
            if (monotonic_seconds() >= deadline) return false;
            timespec nap = {0, nap_ns};
            nanosleep(&nap, nullptr);
            if (nap_ns < 50000000) nap_ns *= 2;
        }
    }
}

// Only the tool itself: what VirtualBox starts from it (its service, the VM
// process) must outlive it. Not reaped yet, so the pid is still its.
void stop_tool(pid_t pid, int& exit_status) {
    kill(pid, SIGKILL);
    reap_until(pid, monotonic_seconds() + REAP_AFTER_KILL_SECONDS, exit_status);
}

}  // namespace

int vbm_spawn_capture(const std::vector<std::string>& args, std::string& output, int& error,
                      double time_limit, int* exit_status, size_t output_limit, bool* output_cut) {
    error = 0;
    if (output_cut) *output_cut = false;
    int status = -1;
    if (exit_status) *exit_status = -1;
    if (args.empty()) {
        error = EINVAL;
        return -1;
    }
    const double deadline = monotonic_seconds() + time_limit;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    int read_fd = move_above_standard(fds[0]);
    int write_fd = move_above_standard(fds[1]);
    if (read_fd < 0 || write_fd < 0) {
        error = errno;
        close_fd(read_fd);
        close_fd(write_fd);
        return -1;
    }
    pid_t pid = 0;
    int rc = spawn(args, write_fd, pid);
    // Our copy of the write end must go, or the read would never see the end.
    close(write_fd);
    if (rc != 0) {
        close(read_fd);
        error = rc;
        return -1;
    }
    CAPTURE capture{output, output_limit};
    READ_END end;
    try {
        end = read_until(read_fd, pid, deadline, capture, status);
    } catch (...) {
        // Memory refused while the output grew: a tool left behind would
        // block on the full pipe for good, with whatever it holds.
        close(read_fd);
        stop_tool(pid, status);
        throw;
    }
    close(read_fd);
    if (output_cut) *output_cut = capture.cut;
    if (end == OUTPUT_ENDED && !reap_until(pid, deadline, status)) end = DEADLINE_PASSED;
    if (end != DEADLINE_PASSED) {
        if (exit_status) *exit_status = status;
        return capture.cut ? ERR_BUFFER_OVERFLOW : 0;
    }
    stop_tool(pid, status);
    error = ETIMEDOUT;
    return ERR_TIMEOUT;
}
