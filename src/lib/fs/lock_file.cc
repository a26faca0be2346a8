/*
 * Takes a whole-file fcntl write lock and keeps it by keeping the descriptor open. lock_directory
 * applies this to one file name per directory.
 */
#include "lib/fs/lock_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "lib/fs/file_ops.h"
#include "lib/text/error_codes.h"

LOCK_FILE::~LOCK_FILE() {
    if (fd != -1) close(fd);
}

int LOCK_FILE::lock(const char* name) {
    if (fd == -1) {
        // Close-on-exec: the VBoxManage children (and the daemons they start)
        // have no business holding the slot's lock file open.
        fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0664);
        if (fd == -1) return ERR_OPEN;
    }
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    // Length 0 reaches to the end of the file however far it grows, so a newly created empty file
    // is covered too.
    fl.l_len = 0;
    if (fcntl(fd, F_SETLK, &fl) == -1) return ERR_FCNTL;
    locked = true;
    return 0;
}

int LOCK_FILE::unlock(const char* name) {
    if (fd != -1) close(fd);
    fd = -1;
    delete_file(name);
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
