/*
 * Directs formatted output and character or line input to whichever target is attached. Attaching
 * one does not detach the others, so a fixed order of tests decides which is used. Character and
 * line reads share one cursor and can be mixed.
 */
#include "lib/text/text_stream.h"

#include <cstdarg>
#include <cstring>

#include "lib/text/mfile.h"

TEXT_STREAM::TEXT_STREAM() : mf(nullptr), wbuf(nullptr), wlen(0), rbuf(nullptr), f(nullptr) {}

void TEXT_STREAM::init_mfile(MFILE& m) {
    mf = &m;
}

void TEXT_STREAM::init_file(FILE* file) {
    f = file;
}

// Only the pointer is kept, so the string must stay alive and unchanged while it is read.
void TEXT_STREAM::init_read_buffer(const char* s) {
    rbuf = s;
}

void TEXT_STREAM::init_write_buffer(char* buf, int len) {
    wbuf = buf;
    wlen = len;
    // printf looks for the first NUL to find where to append, so the text must start out empty.
    if (buf && len > 0) buf[0] = 0;
}

int TEXT_STREAM::printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int retval = 0;
    if (mf) {
        retval = mf->vprintf(fmt, args);
    } else if (f) {
        retval = vfprintf(f, fmt, args);
    } else if (wbuf && wlen > 0) {
        size_t used = strnlen(wbuf, static_cast<size_t>(wlen));
        if (used == static_cast<size_t>(wlen)) {
            // No NUL inside the buffer: nothing fits, but the length is still reported.
            retval = vsnprintf(nullptr, 0, fmt, args);
        } else {
            // After 8 characters in a 10-byte buffer, "xyz" has 2 bytes left: 'x' and the NUL are
            // stored, and 3 is returned.
            retval = vsnprintf(wbuf + used, static_cast<size_t>(wlen) - used, fmt, args);
        }
    }
    va_end(args);
    return retval;
}

int TEXT_STREAM::read_char() {
    if (f) return fgetc(f);
    if (!rbuf || !*rbuf) return -1;
    // Without the cast, byte 0xFF could look like the end of input.
    return static_cast<unsigned char>(*rbuf++);
}

void TEXT_STREAM::unread_char(int c) {
    if (f) {
        ungetc(c, f);
        return;
    }
    // As with ungetc, giving back the end-of-input value changes nothing.
    if (c < 0 || !rbuf) return;
    rbuf--;
}

char* TEXT_STREAM::read_line(char* buf, int len) {
    if (f) return fgets(buf, len, f);
    if (!rbuf || len <= 0) return nullptr;
    const char* nl = strchr(rbuf, '\n');
    // The cursor stays put here, so read_char can still fetch the unfinished line.
    if (!nl) return nullptr;
    size_t line_len = static_cast<size_t>(nl - rbuf) + 1;
    size_t k = line_len < static_cast<size_t>(len) - 1 ? line_len : static_cast<size_t>(len) - 1;
    memcpy(buf, rbuf, k);
    buf[k] = 0;
    rbuf = nl + 1;
    return buf;
}

bool TEXT_STREAM::at_end() const {
    return f ? feof(f) != 0 : true;
}
