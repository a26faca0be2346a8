/*
 * Lets each number found replace the one before and clamps after the loop, so 0.5 followed by 1.7
 * gives 1.
 */
#include "driver/fraction_done_text.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "driver/line_pieces.h"

namespace {

constexpr size_t PIECE_CHARS = 255;

}  // namespace

double parse_fraction_done_text(const char* data, size_t size) {
    double value = 0;
    std::string piece;
    for (size_t pos = 0; next_line_piece(data, size, PIECE_CHARS, pos, piece);) {
        double number;
        // NaN is no progress a client could show.
        if (sscanf(piece.c_str(), "%lf", &number) == 1 && !std::isnan(number)) value = number;
    }
    // A NaN would pass both comparisons unchanged, hence the check above.
    if (value < 0) value = 0;
    if (value > 1) value = 1;
    return value;
}
