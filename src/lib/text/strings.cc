/*
 * Edits and splits small texts, mostly in buffers that the caller owns. The in-place functions
 * only shorten their text, so they need no extra room, while the copying ones take a size that
 * includes the terminating NUL. The bracket splitter builds on the bounded copy and append, and
 * both stripping forms share one whitespace test.
 */
#include "lib/text/strings.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "lib/text/error_codes.h"

namespace {

// Only ASCII counts as whitespace: bytes 0x80-0xFF belong to multi-byte
// characters and must survive, whatever the locale's isspace thinks.
bool is_ascii_space(unsigned char c) {
    return c >= 1 && c <= 127 && isspace(c);
}

}  // namespace

#ifndef TESSARON_LIBC_HAS_STRLCPY
size_t strlcpy(char* dst, const char* src, size_t size) {
    size_t n = strlen(src);
    if (size == 0) return n;
    // One byte is kept for the NUL: "abcdef" with size 4 gives k = 3 and "abc". The early return
    // for size 0 keeps size - 1 from wrapping around.
    size_t k = n < size - 1 ? n : size - 1;
    memcpy(dst, src, k);
    dst[k] = 0;
    return n;
}

size_t strlcat(char* dst, const char* src, size_t size) {
    // strnlen: a dst with no NUL inside its size is never read past it.
    size_t dlen = strnlen(dst, size);
    size_t slen = strlen(src);
    // Covers a full dst and one without a NUL, and keeps the subtraction below from wrapping. With
    // "ab", "cdef" and size 5, room is 2, dst becomes "abcd" and 6 is returned.
    if (dlen + 1 >= size) return dlen + slen;
    size_t room = size - dlen - 1;
    size_t k = slen < room ? slen : room;
    memcpy(dst + dlen, src, k);
    dst[dlen + k] = 0;
    return dlen + slen;
}
#endif

void strip_whitespace(char* s) {
    char* p = s;
    while (is_ascii_space(static_cast<unsigned char>(*p))) p++;
    size_t n = strlen(p);
    // The ranges overlap, hence memmove; n + 1 takes the NUL along.
    if (p != s) memmove(s, p, n + 1);
    while (n > 0 && is_ascii_space(static_cast<unsigned char>(s[n - 1]))) s[--n] = 0;
}

void strip_whitespace(std::string& s) {
    size_t start = 0;
    while (start < s.size() && is_ascii_space(static_cast<unsigned char>(s[start]))) start++;
    s.erase(0, start);
    size_t n = s.size();
    while (n > 0 && is_ascii_space(static_cast<unsigned char>(s[n - 1]))) n--;
    s.erase(n);
}

// Matches are sought in src only, so inserted text is never searched again: "-" can become "+-+"
// without looping.
int replace_all(const char* src, char* dst, int len, const char* from, const char* to) {
    if (len <= 0) return ERR_BUFFER_OVERFLOW;
    size_t from_len = strlen(from);
    size_t to_len = strlen(to);
    size_t limit = static_cast<size_t>(len) - 1;
    size_t i = 0;
    size_t j = 0;
    int retval = 0;
    while (src[i]) {
        // Checked before every step, a character or a replacement, so that
        // neither can ever pass the end of dst.
        if (j + to_len >= limit) {
            retval = ERR_BUFFER_OVERFLOW;
            break;
        }
        // An empty `from` would match everywhere without moving on.
        if (from_len && !strncmp(src + i, from, from_len)) {
            memcpy(dst + j, to, to_len);
            i += from_len;
            j += to_len;
        } else {
            dst[j++] = src[i++];
        }
    }
    dst[j] = 0;
    return retval;
}

// s must come from malloc or its relatives, and the caller must go on with the returned pointer,
// because realloc may have released the old block.
char* ensure_newline(char* s) {
    size_t n = strlen(s);
    if (n > 0 && s[n - 1] == '\n') return s;
    // On allocation failure the string is handed back as it was, not lost.
    char* p = static_cast<char*>(realloc(s, n + 2));
    if (!p) return s;
    p[n] = '\n';
    p[n + 1] = 0;
    return p;
}

// The argv entries point into line, so line must outlive them. A quote groups only at the start of
// an argument.
int split_command_line(char* line, char** argv, int max_args) {
    if (max_args <= 0) return 0;
    int count = 0;
    char* p = line;
    // One slot stays free for the closing null; text beyond the last argument that fits is
    // dropped.
    while (count < max_args - 1) {
        while (isspace(static_cast<unsigned char>(*p))) p++;
        if (!*p) break;
        if (*p == '"' || *p == '\'') {
            char quote = *p++;
            argv[count++] = p;
            p = strchr(p, quote);
            if (!p) break;  // an unclosed quote runs to the end of the line
        } else {
            argv[count++] = p;
            while (*p && !isspace(static_cast<unsigned char>(*p))) p++;
            if (!*p) break;
        }
        *p++ = 0;
    }
    argv[count] = nullptr;
    return count;
}

std::vector<std::string> split(const std::string& s, char delim) {
    std::vector<std::string> pieces;
    std::istringstream in(s);
    std::string piece;
    while (std::getline(in, piece, delim)) pieces.push_back(piece);
    return pieces;
}

// Compares with each element in turn, so v keeps the order of first appearance.
void add_unique(const std::string& s, std::vector<std::string>& v) {
    for (const std::string& x : v) {
        if (x == s) return;
    }
    v.push_back(s);
}

// The write position never passes the read position, so one buffer is enough.
void strip_translation_markers(char* s) {
    char* out = s;
    const char* in = s;
    while (*in) {
        if (in[0] == '_' && in[1] == '(' && in[2] == '"') {
            in += 3;
        } else if (in[0] == '"' && in[1] == ')') {
            in += 2;
        } else {
            *out++ = *in++;
        }
    }
    *out = 0;
}

void split_bracket_groups(const char* s, char* velto_part, char* vbox_part, char* rest,
                          size_t len) {
    if (len == 0) return;
    velto_part[0] = 0;
    vbox_part[0] = 0;
    rest[0] = 0;
    const char* p = s;
    // Any character other than '[' ends the scan, even a blank between groups.
    while (*p == '[') {
        const char* close = strchr(p, ']');
        if (!close) break;
        std::string group(p, close + 1);
        // This test comes first, so a group holding both words goes to velto_part.
        if (group.find("VELTO") != std::string::npos) {
            strlcpy(velto_part, group.c_str(), len);
        } else if (group.find("vbox") != std::string::npos) {
            strlcpy(vbox_part, group.c_str(), len);
        } else {
            strlcat(rest, group.c_str(), len);
        }
        p = close + 1;
    }
}
