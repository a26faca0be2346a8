// Time and size texts used in messages.
#pragma once

#include <string>

// The two functions returning text use a buffer per thread: safe to call from
// any thread, but the next call in the same thread overwrites the text, so a
// caller that keeps it copies it.

// "%d-%b-%Y %H:%M:%S" of the local time of the whole seconds, "---" for 0.
const char* time_to_string(double t);
// "%Y-%m-%d %H:%M:%S.%04d" of the local time; ten-thousandths truncated.
const char* precise_time_to_string(double t);
// "%4d%02d%02d%02d%02d%02d" of the local time; out holds at least 32 bytes.
void compact_time_string(double t, char* out);
// "%uh%02um%02us%02u" (hours, minutes, seconds, hundredths, truncated); out
// holds at least 64 bytes. Negative or non-finite secs count as 0.
void seconds_to_hmsf(double secs, char* out);
// "00:00:59", "01:00:00", "1 days 01:01:01".
std::string elapsed_to_string(double secs);
// "0.50/2.00 KB", "3.00 GB", "100 bytes" (total 0 shows done alone).
void format_size(double done, double total, char* out, int len);
