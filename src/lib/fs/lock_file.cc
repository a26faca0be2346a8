#include "lib/fs/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "lib/fs/file_ops.h"
#include "lib/text/error_codes.h"

namespace {

// How often a lock is taken again after the file under it was deleted. Each
// round means another holder ended between our open and our lock; more than
// this in a row is a name that keeps changing, and counts as refused.
constexpr int MAX_STALE_LOCKS = 10;

// Whether the descriptor is still the file that the name leads to. A holder
// deletes the file while it holds the lock, so a lock that was granted on a
// file no longer at the name excludes nobody: the next start makes a new one.
bool still_at_name(int fd, const char* name) {
    struct stat held, named;
    if (fstat(fd, &held) != 0 || stat(name, &named) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

int lock_whole_file(int fd) {
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    return fcntl(fd, F_SETLK, &fl);
}

}  // namespace

LOCK_FILE::~LOCK_FILE() {
    if (fd != -1) close(fd);
}

int LOCK_FILE::lock(const char* name) {
    for (int stale = 0;; stale++) {
        if (fd == -1) {
            // Close-on-exec: the VBoxManage children (and the daemons they
            // start) have no business holding the slot's lock file open.
            fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0664);
            if (fd == -1) return ERR_OPEN;
        }
        if (lock_whole_file(fd) == -1) return ERR_FCNTL;
        if (still_at_name(fd, name)) break;
        // Closing drops the lock on the deleted file, and the next round
        // opens whatever is at the name now.
        close(fd);
        fd = -1;
        locked = false;
        if (stale + 1 >= MAX_STALE_LOCKS) return ERR_FCNTL;
    }
    locked = true;
    return 0;
}

int LOCK_FILE::unlock(const char* name) {
    // The name goes while the lock is still held: a waiter that gets the
    // lock then finds the file gone and starts over, where deleting after
    // the release could take the name from under a new holder. Without the
    // lock the file is someone else's.
    if (locked) delete_file(name);
    if (fd != -1) close(fd);
    fd = -1;
    locked = false;
    return 0;
}

int lock_directory(const char* dir) {
    // Static, because the destructor of a local object would release the lock on return.
    static LOCK_FILE lock_file;
    char path[4096];
    int n = snprintf(path, sizeof(path), "%s/%s", dir, "lockfile");
    // snprintf returns the length it needed, so 4,096 or more means the path was cut.
    if (n < 0 || n >= static_cast<int>(sizeof(path))) return ERR_BUFFER_OVERFLOW;
    int retval = lock_file.lock(path);
    return retval == ERR_FCNTL ? ERR_ALREADY_RUNNING : retval;
}
