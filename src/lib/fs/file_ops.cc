/*
 * Turns unlink, rename, truncate and chown into calls that return error codes, and adds
 * persistence for failures that may pass. delete_file and rename_file_retry try once at once, then
 * after random waits until five seconds have gone by. rename_file falls back on a forked mv, so
 * every failing round of the retry starts a process.
 */
#include "lib/fs/file_ops.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "lib/fs/file_info.h"
#include "lib/text/error_codes.h"
#include "lib/text/strings.h"
#include "lib/util/clock.h"

__attribute__((visibility("default"))) char velto_failed_file[4096];

namespace {

constexpr double RETRY_SECONDS = 5;

void random_wait_below_two_seconds() {
    // The product is a double from the start, so it cannot overflow and the division keeps its
    // fraction.
    sleep_seconds(2.0 * rand() / 2147483647.0);
}

// Runs "mv -- from to" directly (no shell, so no quoting of the names) and
// waits for it. The "--" keeps a name beginning with '-' from being an option.
int run_mv(const char* from, const char* to) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        char* argv[] = {const_cast<char*>("mv"), const_cast<char*>("--"), const_cast<char*>(from),
                        const_cast<char*>(to), nullptr};
        execvp("mv", argv);
        // _exit, not exit: the child must not flush stdio buffers copied from the parent. 127
        // makes the parent see a failure.
        _exit(127);
    }
    int status;
    // A signal may interrupt the wait; giving up then would leave the child unreaped and its
    // result unknown.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 0 : -1;
}

}  // namespace

int unlink_file(const char* path) {
    return unlink(path) ? ERR_UNLINK : 0;
}

int delete_file(const char* path) {
    // lstat, not stat: a dangling link is still something to delete.
    if (!path_exists_nofollow(path)) return 0;
    if (unlink_file(path) == 0) return 0;
    const double t0 = now_seconds();
    for (;;) {
        random_wait_below_two_seconds();
        if (unlink_file(path) == 0) return 0;
        // The time is checked only after an attempt, so a failure at 4.9 seconds still gets
        // another wait and the call can last almost seven.
        if (now_seconds() >= t0 + RETRY_SECONDS) {
            strlcpy(velto_failed_file, path, sizeof(velto_failed_file));
            return ERR_UNLINK;
        }
    }
}

int rename_file(const char* from, const char* to) {
    if (rename(from, to) == 0) return 0;
    return run_mv(from, to) == 0 ? 0 : ERR_RENAME;
}

int rename_file_retry(const char* from, const char* to) {
    int retval = rename_file(from, to);
    if (retval == 0) return 0;
    const double t0 = now_seconds();
    for (;;) {
        random_wait_below_two_seconds();
        retval = rename_file(from, to);
        if (retval == 0) return 0;
        if (now_seconds() >= t0 + RETRY_SECONDS) return retval;
    }
}

int create_empty_file(const char* path) {
    // stat follows links, so a dangling link counts as missing and the fopen below creates its
    // target.
    if (file_exists(path)) return 0;
    FILE* f = fopen(path, "w");
    if (!f) return -1;
    fclose(f);
    return 0;
}

int truncate_file(const char* path, double size) {
    if (truncate(path, static_cast<off_t>(static_cast<int64_t>(size))) != 0) return ERR_TRUNCATE;
    return 0;
}

int set_file_group(const char* path, int gid) {
    if (gid == 0) return 0;
    // A user ID of -1 tells chown to leave the owner as it is.
    if (chown(path, static_cast<uid_t>(-1), static_cast<gid_t>(gid)) != 0) return ERR_CHOWN;
    return 0;
}
