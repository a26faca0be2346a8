// Bounded copies, whitespace stripping and small text operations. All are
// thread-safe: none keeps state.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

// C libraries from glibc 2.38 on declare strlcpy and strlcat themselves, with
// the same contract; then theirs are used.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 38))
#define TESSARON_LIBC_HAS_STRLCPY 1
#else
// Copies at most size - 1 bytes and NUL-terminates (nothing when size is 0).
// Returns strlen(src).
size_t strlcpy(char* dst, const char* src, size_t size);
// Appends at most size - strlen(dst) - 1 bytes. Returns the length the joined
// text would have: strlen(dst) + strlen(src) as they were before the call.
// A dst without NUL in its first size bytes is left alone and counts as size.
size_t strlcat(char* dst, const char* src, size_t size);
#endif

// Removes leading and trailing bytes that lie in 1-127 and are isspace;
// bytes 0x80-0xFF stop the stripping.
void strip_whitespace(char* s);
void strip_whitespace(std::string& s);

// Copies src into dst (capacity len) replacing every `from` by `to`. Before
// each step (one character or one replacement), when the output length plus
// strlen(to) reaches len - 1, dst is terminated there and -118 returned; dst is
// never written past len. An empty `from` replaces nothing. 0 otherwise.
int replace_all(const char* src, char* dst, int len, const char* from, const char* to);

// Returns a heap string (possibly moved by realloc) ending with a line feed;
// when realloc fails, s is returned unchanged.
char* ensure_newline(char* s);

// Splits line in place at whitespace; '...' and "..." group an argument and
// lose their quotes. argv (room for max_args pointers, the last one null)
// ends with null. Returns the number of arguments.
int split_command_line(char* line, char** argv, int max_args);

// Pieces between delimiters; a trailing delimiter gives no empty last piece.
std::vector<std::string> split(const std::string& s, char delim);
void add_unique(const std::string& s, std::vector<std::string>& v);

// Removes every _(" and every ") in place.
void strip_translation_markers(char* s);

// Splits a text of leading bracket groups: a group containing "VELTO" goes to
// velto_part, else one containing "vbox" to vbox_part (both replace what was
// there), others are appended to rest. Each output holds `len` bytes and is
// cut to fit.
void split_bracket_groups(const char* s, char* velto_part, char* vbox_part, char* rest, size_t len);
