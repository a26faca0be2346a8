// The wrapper's log line on standard error:
//   2024-03-05 14:07:09 (4711): <the caller's text>
// Standard error is a file in the slot directory, so every subsystem of the
// wrapper (driver, job records, VM controller) logs through
// this one function.
#pragma once

// Writes the local date and time, the process id and the caller's text, then
// one newline. Returns the number of characters the caller's text produced
// (prefix and newline not counted); a null format writes nothing and
// returns 0. Takes no lock: the text is neither buffered nor cut.
int log_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
