// MFILE: an in-memory output buffer that grows without bound and is written to
// its file in one piece by flush. Appends never fail: when memory runs out the
// process ends with status 1 after a message on standard error.
// Not shared between threads.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

struct MFILE {
    char* buf;  // heap buffer, always NUL-terminated behind len bytes; null after close/take_buffer
    int len;    // bytes written and not yet flushed
    FILE* f;    // the file flush writes to; null until open

    MFILE();   // allocates 65,536 bytes
    ~MFILE();  // frees buf; neither flushes nor closes f
    MFILE(const MFILE&) = delete;
    MFILE& operator=(const MFILE&) = delete;

    // fopen_retry(path, mode); -108 when that fails. 0.
    int open(const char* path, const char* mode);
    int printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // A text of 100,000 bytes or more is refused with -1 (and three lines on
    // standard error); nothing is appended then. Else the vsnprintf result.
    int vprintf(const char* fmt, va_list args);
    // p and s must not point into buf, which an append may move; printf's
    // arguments may.
    size_t write(const void* p, size_t size, size_t nitems);  // returns nitems
    int puts(const char* s);                                  // returns strlen(s)
    int _putchar(char c);                                     // returns c
    // Writes the buffer to f and empties it (also after a short write), then
    // fflush and fsync: -105, -216, -217, or 0. Without a file: -116, and the
    // text stays in the buffer.
    int flush();
    // flush (result not reported) and fclose when open; frees buf. Always 0.
    int close();
    long tell() const;  // ftell(f), or -1 without a file
    // Hands buf and len to the caller, who frees the buffer.
    void take_buffer(char*& b, int& n);
};
