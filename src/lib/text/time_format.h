// Time and size texts used in messages.
#pragma once

#include <string>

// "%d-%b-%Y %H:%M:%S" of the local time, "---" for 0. Static buffer: not
// thread-safe; the next call overwrites it.
const char* time_to_string(double t);
// "%Y-%m-%d %H:%M:%S.%04d" of the local time. Static buffer: not thread-safe.
const char* precise_time_to_string(double t);
// "%4d%02d%02d%02d%02d%02d" of the local time; out holds at least 32 bytes.
void compact_time_string(double t, char* out);
// "%uh%02um%02us%02u" (hours, minutes, seconds, hundredths); out holds at least 64 bytes.
void seconds_to_hmsf(double secs, char* out);
// "00:00:59", "01:00:00", "1 days 01:01:01".
std::string elapsed_to_string(double secs);
// "0.50/2.00 KB", "3.00 GB", "100 bytes" (total 0 shows done alone).
void format_size(double done, double total, char* out, int len);
