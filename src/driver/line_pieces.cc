/*
 * Keeps no state between calls: the caller's pos carries the position, and max_chars must be above
 * 0 for it to advance.
 */
#include "driver/line_pieces.h"

#include <cstring>

bool next_line_piece(const char* data, size_t size, size_t max_chars, size_t& pos,
                     std::string& piece) {
    if (pos >= size) return false;
    size_t limit = size - pos < max_chars ? size - pos : max_chars;
    const void* newline = memchr(data + pos, '\n', limit);
    size_t len = newline ? static_cast<const char*>(newline) - (data + pos) + 1 : limit;
    piece.assign(data + pos, strnlen(data + pos, len));
    // Moves by the uncut length: "a\0b\n" gives "a" but advances 4 bytes.
    pos += len;
    return true;
}
