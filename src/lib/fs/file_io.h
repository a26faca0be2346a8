// Opening, reading and copying whole files. All are thread-safe.
#pragma once

#include <cstdio>
#include <string>

// fopen that marks the stream close-on-exec, so no child process inherits it.
// A missing file opened for reading (mode contains 'r') gives null at once,
// creating nothing; any other failure costs one random wait below a second,
// and the open is retried (up to five times) only while it is interrupted.
FILE* fopen_retry(const char* path, const char* mode);

// Reads the whole file, or at most max_len bytes of it when max_len is not 0:
// the first max_len bytes, or with tail the last max_len. buf receives a new
// malloc'd buffer (the caller frees it) with a NUL after the bytes read.
// -161 when the file does not exist, -108 when it cannot be opened, -101 when
// the buffer cannot be allocated; buf is then untouched.
int read_file_malloc(const char* path, char*& buf, int max_len = 0, bool tail = false);

// The same into s (emptied first), up to the first NUL of the text.
int read_file_string(const char* path, std::string& s, int max_len = 0, bool tail = false);

// Copies the bytes of from (links followed) into to, then gives to the owner,
// group and permission bits of from where permitted (those failures are
// ignored). -108 when either file cannot be opened, -104 on a read error,
// -105 when a write (or the final flush) fails.
int copy_file(const char* from, const char* to);
