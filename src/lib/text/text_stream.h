// TEXT_STREAM: one stream adaptor so that the same record writers and the XML
// reader work on a file, a growing memory buffer or a fixed character array.
// A value type that owns nothing it points to; the caller closes its file.
// Not shared between threads.
#pragma once

#include <cstdio>

struct MFILE;

struct TEXT_STREAM {
    MFILE* mf;         // output target when not null
    char* wbuf;        // fixed output buffer, used when mf and f are null
    int wlen;          // size of wbuf in bytes
    const char* rbuf;  // read cursor into a NUL-terminated string, used when f is null
    FILE* f;           // file for reading and writing when not null

    TEXT_STREAM();

    void init_mfile(MFILE& m);
    void init_file(FILE* file);
    void init_read_buffer(const char* s);
    // Sets buf[0] to NUL; output is cut at len - 1 bytes.
    void init_write_buffer(char* buf, int len);

    // Formatted output to the first target set (mf, f, wbuf); returns what the
    // underlying call returns (for wbuf, the length the whole text would have).
    int printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // The next input byte as 0-255, or -1 at end of input.
    int read_char();
    // Gives back the byte just read; -1 (end of input) gives back nothing.
    void unread_char(int c);
    // fgets-like; a string's last line without a line feed is never returned.
    char* read_line(char* buf, int len);
    // True when no file is attached; otherwise feof.
    bool at_end() const;
};
