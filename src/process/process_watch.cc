#include "process/process_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "process/process_info.h"

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434  // the same number on every architecture
#endif

PROCESS_WATCH::~PROCESS_WATCH() {
    forget();
}

PROCESS_WATCH& PROCESS_WATCH::operator=(const PROCESS_WATCH& other) {
    if (this != &other) {
        forget();
        use_process_descriptor_ = other.use_process_descriptor_;
    }
    return *this;
}

void PROCESS_WATCH::forget() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    pid_ = 0;
}

// False when the process is not there to watch.
bool PROCESS_WATCH::watch(int pid) {
    forget();
    if (use_process_descriptor_) {
        int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (fd >= 0) {
            // Process descriptors are opened close-on-exec.
            fd_ = fd;
            pid_ = pid;
            fd_is_process_descriptor_ = true;
            return true;
        }
        if (errno == ESRCH) return false;
        // No such call here (an older kernel, or one a sandbox refuses).
        use_process_descriptor_ = false;
    }
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    pid_ = pid;
    fd_is_process_descriptor_ = false;
    return true;
}

bool PROCESS_WATCH::exists(int pid) {
    if (pid <= 0) return false;
    if ((pid != pid_ || fd_ < 0) && !watch(pid)) return false;
    if (fd_is_process_descriptor_) {
        // Readable once the process has ended, reaped or not.
        pollfd p = {fd_, POLLIN, 0};
        int r;
        do {
            r = poll(&p, 1, 0);
        } while (r < 0 && errno == EINTR);
        if (r == 0) return true;
        // As with the stat file below: the id may come to name another
        // process, which the next question watches.
        forget();
        return false;
    }
    char line[1024];
    ssize_t n;
    do {
        n = pread(fd_, line, sizeof(line) - 1, 0);
    } while (n < 0 && errno == EINTR);
    // Once the process is reaped its open stat file reads as an error; the
    // next question opens the file again, for whichever process then has
    // the id.
    if (n <= 0) {
        forget();
        return false;
    }
    line[n] = '\0';
    // An orphan can linger as a zombie under a subreaper that never reaps it;
    // it has ended all the same.
    return process_stat_state(line) != 'Z';
}
