// What the guest's fraction-done file says.
#pragma once

#include <cstddef>

// The last number in data (size bytes, NULs allowed), read line by line in
// pieces of at most 255 characters, each taken up to its first NUL and
// scanned as "%lf"; a NaN counts as no number. Clamped to 0..1; 0 when no
// piece holds a number.
double parse_fraction_done_text(const char* data, size_t size);
