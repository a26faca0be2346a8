#include "driver/fraction_done_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t PIECE_CHARS = 255;

}  // namespace

double parse_fraction_done_text(const char* data, size_t size) {
    double value = 0;
    std::string piece;
    for (size_t pos = 0; pos < size;) {
        size_t limit = size - pos < PIECE_CHARS ? size - pos : PIECE_CHARS;
        const void* newline = memchr(data + pos, '\n', limit);
        size_t len = newline ? static_cast<const char*>(newline) - (data + pos) + 1 : limit;
        piece.assign(data + pos, strnlen(data + pos, len));
        pos += len;
        double number;
        // NaN is no progress a client could show.
        if (sscanf(piece.c_str(), "%lf", &number) == 1 && !std::isnan(number)) value = number;
    }
    if (value < 0) value = 0;
    if (value > 1) value = 1;
    return value;
}
