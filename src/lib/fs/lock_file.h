// An exclusive advisory lock on a named file, and the lock that keeps a second
// copy of a program from running in one directory.
#pragma once

// One lock held on one file. The lock is a POSIX record lock: it excludes
// other processes only, it goes when any descriptor of the file is closed in
// the holding process, and lock() again in the holder succeeds. Not for
// sharing between threads.
struct LOCK_FILE {
    int fd;  // descriptor of the lock file; -1 while none is open
    bool locked;

    LOCK_FILE() : fd(-1), locked(false) {}
    // Closes fd, which releases the lock; the file stays.
    ~LOCK_FILE();
    LOCK_FILE(const LOCK_FILE&) = delete;
    LOCK_FILE& operator=(const LOCK_FILE&) = delete;

    // Opens name when no descriptor is open yet (creating it with mode 0664,
    // subject to the umask) and takes a write lock on the whole file without
    // waiting. A lock granted on a file that is no longer the one at name (its
    // holder deleted it meanwhile) is dropped and name opened afresh, so the
    // lock held is always on the file at name. -121 (ERR_OPEN) when it cannot
    // be opened; -154 (ERR_FCNTL) when another process holds the lock (the
    // descriptor then stays open) or name keeps being replaced; else 0.
    int lock(const char* name);

    // Deletes name while the lock is still held (only then: otherwise the
    // file is another holder's), then closes the descriptor, releasing the
    // lock. Always 0.
    int unlock(const char* name);
};

// Locks "<dir>/lockfile" with one LOCK_FILE kept for the rest of the process
// (its descriptor closes at exit). -194 (ERR_ALREADY_RUNNING) when another
// process holds it; -118 when the path exceeds 4096 bytes; other errors of
// LOCK_FILE::lock as they are. The lock object is unprotected: call this from
// one thread, once per process (later calls lock the first file again).
int lock_directory(const char* dir);
