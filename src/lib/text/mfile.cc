#include "lib/text/mfile.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/fs/file_io.h"
#include "lib/text/error_codes.h"

namespace {

constexpr size_t INITIAL_SIZE = 65536;
constexpr int VPRINTF_BUFSIZE = 100000;

// Makes room for `add` more bytes and a NUL behind len bytes: with a buffer,
// realloc to exactly that size; without one, a fresh buffer of at least
// INITIAL_SIZE. Returns false when the size does not fit an int or memory runs
// out; buf is then unchanged.
bool grow(char*& buf, int len, size_t add) {
    if (add > static_cast<size_t>(INT_MAX) - 1 - static_cast<size_t>(len)) return false;
    size_t need = static_cast<size_t>(len) + add + 1;
    char* p;
    if (buf) {
        p = static_cast<char*>(realloc(buf, need));
    } else {
        p = static_cast<char*>(malloc(need > INITIAL_SIZE ? need : INITIAL_SIZE));
    }
    if (!p) return false;
    buf = p;
    return true;
}

}  // namespace

MFILE::MFILE() : buf(static_cast<char*>(malloc(INITIAL_SIZE))), len(0), f(nullptr) {
    if (buf) buf[0] = 0;
}

MFILE::~MFILE() {
    free(buf);
}

int MFILE::open(const char* path, const char* mode) {
    f = fopen_retry(path, mode);
    if (!f) return ERR_FOPEN;
    if (!buf) {
        buf = static_cast<char*>(malloc(INITIAL_SIZE));
        if (buf) buf[0] = 0;
    }
    return 0;
}

int MFILE::printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = vprintf(fmt, args);
    va_end(args);
    return n;
}

int MFILE::vprintf(const char* fmt, va_list args) {
    va_list probe;
    va_copy(probe, args);
    int k = vsnprintf(nullptr, 0, fmt, probe);
    va_end(probe);
    if (k < 0 || k > VPRINTF_BUFSIZE - 1) {
        fprintf(stderr, "ERROR: buffer too small in MFILE::vprintf()\n");
        fprintf(stderr, "ERROR: format: %s\n", fmt);
        fprintf(stderr, "ERROR: k=%d, BUFSIZE=%d\n", k, VPRINTF_BUFSIZE);
        return -1;
    }
    // Formatted into a heap copy first: an argument may point into buf, which
    // growing moves; and a 100,000-byte local buffer is too much for a small
    // thread stack.
    std::string text(static_cast<size_t>(k) + 1, '\0');
    vsnprintf(&text[0], text.size(), fmt, args);
    // A %c of NUL ends the text there, as a copy through strlen does.
    size_t n = strlen(text.c_str());
    if (!grow(buf, len, n)) {
        fprintf(stderr, "ERROR: realloc() failed in MFILE::vprintf(); len %d n %d\n", len,
                static_cast<int>(n));
        exit(1);
    }
    memcpy(buf + len, text.data(), n);
    len += static_cast<int>(n);
    buf[len] = 0;
    return k;
}

size_t MFILE::write(const void* p, size_t size, size_t nitems) {
    bool overflow = size != 0 && nitems > SIZE_MAX / size;
    size_t n = size * nitems;
    if (overflow || !grow(buf, len, n)) {
        fprintf(stderr, "ERROR: realloc() failed in MFILE::write(); len %d size %lu nitems %lu\n",
                len, static_cast<unsigned long>(size), static_cast<unsigned long>(nitems));
        exit(1);
    }
    if (n) memcpy(buf + len, p, n);
    len += static_cast<int>(n);
    buf[len] = 0;
    return nitems;
}

int MFILE::puts(const char* s) {
    size_t n = strlen(s);
    if (!grow(buf, len, n)) {
        fprintf(stderr, "ERROR: realloc() failed in MFILE::puts() len %d n %d\n", len,
                static_cast<int>(n));
        exit(1);
    }
    memcpy(buf + len, s, n);
    len += static_cast<int>(n);
    buf[len] = 0;
    return static_cast<int>(n);
}

int MFILE::_putchar(char c) {
    if (!grow(buf, len, 1)) {
        fprintf(stderr, "ERROR: realloc() failed in MFILE::_putchar(); len %d\n", len);
        exit(1);
    }
    buf[len++] = c;
    buf[len] = 0;
    return c;
}

int MFILE::flush() {
    // Without a file the text is kept rather than dropped.
    if (!f) return ERR_NULL;
    int retval = 0;
    if (len > 0) {
        size_t n = fwrite(buf, 1, static_cast<size_t>(len), f);
        if (n != static_cast<size_t>(len)) retval = ERR_FWRITE;
    }
    len = 0;
    if (buf) buf[0] = 0;
    if (retval) return retval;
    if (fflush(f)) return ERR_FFLUSH;
    if (fsync(fileno(f))) return ERR_FSYNC;
    return 0;
}

int MFILE::close() {
    if (f) {
        flush();
        fclose(f);
        f = nullptr;
    }
    if (buf) {
        free(buf);
        buf = nullptr;
    }
    // A later append starts a fresh buffer at offset 0.
    len = 0;
    return 0;
}

long MFILE::tell() const {
    return f ? ftell(f) : -1;
}

void MFILE::take_buffer(char*& b, int& n) {
    b = buf;
    n = len;
    buf = nullptr;
    len = 0;
}
