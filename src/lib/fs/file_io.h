// Opening, reading and copying whole files.
#pragma once

#include <cstdio>
#include <string>

// fopen that marks the stream close-on-exec, so no child process inherits it.
// A missing file opened for reading gives null at once; any other failure
// costs one random wait below a second (and retries while interrupted).
FILE* fopen_retry(const char* path, const char* mode);
