// What a completion or temporary-exit trigger file written by the guest says.
#pragma once

#include <cstddef>
#include <string>

// Reads data (size bytes, NULs allowed) as the file is read line by line in
// pieces of at most 1023 characters, a longer line's remainder being the next
// piece, and each piece taken up to its first NUL: piece 1 gives value
// (its leading number as atoi reads it, held at the int limits), piece 2
// sets is_notice (such a number, nonzero), the rest appended make message. value is 0 and message
// empty when the pieces are missing; is_notice is left alone without a second piece.
void parse_trigger_file_text(const char* data, size_t size, int& value, bool& is_notice,
                             std::string& message);

// message as the log shows it: without its trailing line ends, which would
// otherwise leave the log line's closing full stop on a line of its own.
std::string trigger_message_for_log(const std::string& message);
