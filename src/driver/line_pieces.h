// Reading a guest's text file the way fgets reads it: pieces that end after a
// line feed or at a length limit, each cut at its first NUL.
#pragma once

#include <cstddef>
#include <string>

// The next piece of data[0..size) from pos: up to and including the next line
// feed, or max_chars bytes when none comes sooner, then cut at a NUL (as the
// C string fgets gives). pos moves past the piece. False at the end.
bool next_line_piece(const char* data, size_t size, size_t max_chars, size_t& pos,
                     std::string& piece);
