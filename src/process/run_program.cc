/*
 * Starts programs by fork and exec, reporting a failed start through the child's exit status, and
 * polls for a directory lock.
 */
#include "process/run_program.h"

#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lib/fs/lock_file.h"
#include "lib/text/error_codes.h"
#include "lib/util/clock.h"

namespace {

const double kStartCheckSeconds = 3;

// Saves errno before perror can change it. _exit skips the exit handlers and stdio buffers copied
// from the parent.
[[noreturn]] void child_fail(const char* what) {
    int err = errno;
    perror(what);
    _exit(err);
}

}  // namespace

int run_program(const char* directory, const char* path, int argument_count,
                const char* const* arguments, double check_delay, int& child_pid) {
    // Built before the fork: the child only calls what is safe after it.
    std::vector<char*> argv;
    for (int i = 0; i < argument_count; ++i) argv.push_back(const_cast<char*>(arguments[i]));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    fflush(nullptr);  // buffered output is not written twice
    pid_t pid = fork();
    if (pid < 0) return ERR_FORK;
    if (pid == 0) {
        if (directory && *directory && chdir(directory) != 0) child_fail("chdir");
        execv(path, argv.data());
        child_fail("execv");
    }
    if (check_delay != 0) {
        sleep_seconds(kStartCheckSeconds);
        int status;
        // This also reaps the ended child, and child_pid stays untouched.
        if (waitpid(pid, &status, WNOHANG) == pid) return -1;
    }
    child_pid = pid;
    return 0;
}

int wait_for_lock_file(const char* directory, double timeout_seconds) {
    double start = now_seconds();
    for (;;) {
        int retval = lock_directory(directory);
        if (retval == 0) return 0;
        sleep_seconds(1);
        // Checked after the sleep, so even a zero timeout allows one try and takes about a second.
        if (now_seconds() - start > timeout_seconds) return retval;
    }
}

void abort_program() {
    abort();
}
