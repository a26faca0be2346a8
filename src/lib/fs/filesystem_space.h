// Size and free space of a file system.
#pragma once

// total = the size of the file system holding path, free = the bytes
// available to unprivileged users, from statvfs. -236 (ERR_STATVFS), with a
// perror line "statvfs: ...", when statvfs fails; both are then untouched.
// Thread-safe.
int filesystem_space(double& total, double& free, const char* path);
