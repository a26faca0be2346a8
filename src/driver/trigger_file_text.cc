#include "driver/trigger_file_text.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t PIECE_CHARS = 1023;

// The next piece from pos, as a NUL-terminated text in piece; false at the
// end of the data.
bool next_piece(const char* data, size_t size, size_t& pos, std::string& piece) {
    if (pos >= size) return false;
    size_t limit = size - pos < PIECE_CHARS ? size - pos : PIECE_CHARS;
    const void* newline = memchr(data + pos, '\n', limit);
    size_t len = newline ? static_cast<const char*>(newline) - (data + pos) + 1 : limit;
    piece.assign(data + pos, strnlen(data + pos, len));
    pos += len;
    return true;
}

}  // namespace

void parse_trigger_file_text(const char* data, size_t size, int& value, bool& is_notice,
                             std::string& message) {
    value = 0;
    message.clear();
    size_t pos = 0;
    std::string piece;
    if (!next_piece(data, size, pos, piece)) return;
    value = atoi(piece.c_str());
    if (!next_piece(data, size, pos, piece)) return;
    is_notice = atoi(piece.c_str()) != 0;
    while (next_piece(data, size, pos, piece)) message += piece;
}
