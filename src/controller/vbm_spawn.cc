// The process part of the runner: posix_spawnp with a close-on-exec pipe.
#include "controller/vbm_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

void close_fd(int fd) {
    if (fd >= 0) close(fd);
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
    if (!rc) rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

void read_to_end(int fd, std::string& output) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n > 0) {
            output.append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
}

void reap(pid_t pid) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

int vbm_spawn_capture(const std::vector<std::string>& args, std::string& output, int& error) {
    error = 0;
    if (args.empty()) {
        error = EINVAL;
        return -1;
    }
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
    read_to_end(read_fd, output);
    close(read_fd);
    reap(pid);
    return 0;
}
