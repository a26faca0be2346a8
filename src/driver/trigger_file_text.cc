#include "driver/trigger_file_text.h"

#include <cstdlib>

#include "driver/line_pieces.h"

namespace {

constexpr size_t PIECE_CHARS = 1023;

}  // namespace

void parse_trigger_file_text(const char* data, size_t size, int& value, bool& is_notice,
                             std::string& message) {
    value = 0;
    message.clear();
    size_t pos = 0;
    std::string piece;
    if (!next_line_piece(data, size, PIECE_CHARS, pos, piece)) return;
    value = atoi(piece.c_str());
    if (!next_line_piece(data, size, PIECE_CHARS, pos, piece)) return;
    is_notice = atoi(piece.c_str()) != 0;
    while (next_line_piece(data, size, PIECE_CHARS, pos, piece)) message += piece;
}
