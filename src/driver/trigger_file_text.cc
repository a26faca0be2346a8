#include "driver/trigger_file_text.h"

#include "driver/line_pieces.h"
#include "lib/text/decimal_text.h"

namespace {

constexpr size_t PIECE_CHARS = 1023;

// As atoi reads it, but a number beyond an int is held at its limit instead
// of being undefined.
int number_at_start(const std::string& piece) {
    const char* p = piece.c_str();
    int value = 0;
    return scan_decimal_int(p, value) ? value : 0;
}

}  // namespace

void parse_trigger_file_text(const char* data, size_t size, int& value, bool& is_notice,
                             std::string& message) {
    value = 0;
    message.clear();
    size_t pos = 0;
    std::string piece;
    if (!next_line_piece(data, size, PIECE_CHARS, pos, piece)) return;
    value = number_at_start(piece);
    if (!next_line_piece(data, size, PIECE_CHARS, pos, piece)) return;
    is_notice = number_at_start(piece) != 0;
    while (next_line_piece(data, size, PIECE_CHARS, pos, piece)) message += piece;
}

std::string trigger_message_for_log(const std::string& message) {
    size_t end = message.find_last_not_of("\r\n");
    return end == std::string::npos ? std::string() : message.substr(0, end + 1);
}
