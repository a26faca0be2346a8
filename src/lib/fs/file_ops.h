// Deleting, renaming, creating and truncating files, and their group.
// All are thread-safe except that delete_file writes velto_failed_file
// without a lock.
#pragma once

// The path delete_file last failed to delete, for a later message to name.
// Process-wide and exported; nothing clears it.
extern "C" __attribute__((visibility("default"))) char velto_failed_file[4096];

// One unlink: 0, or -110 (ERR_UNLINK).
int unlink_file(const char* path);

// 0 when nothing is at path (not even a dangling symbolic link) or it has
// been unlinked; a link is removed, never its target. A failed unlink is retried after random
// waits below two seconds for five seconds; then the path is copied into
// velto_failed_file and -110 returned.
int delete_file(const char* path);

// rename(2); when that fails (typically across file systems) the system's mv
// program moves the file, run without a shell as "mv -- from to". 0, or -109
// (ERR_RENAME) when mv fails too.
int rename_file(const char* from, const char* to);

// rename_file, retried after random waits below two seconds for five seconds.
// 0, or the last error.
int rename_file_retry(const char* from, const char* to);

// 0 when path exists; otherwise creates it empty. -1 when that fails.
int create_empty_file(const char* path);

// truncate(2) to size bytes. 0, or -218 (ERR_TRUNCATE).
int truncate_file(const char* path, double size);

// Gives path the group gid, keeping its owner; nothing for gid 0.
// 0, or -223 (ERR_CHOWN).
int set_file_group(const char* path, int gid);
