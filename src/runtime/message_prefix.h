// The prefix of every message the runtime writes to standard error: the local
// time of day and the process id, as in "12:03:44 (4711):". A message puts a
// blank between the prefix and its text.
#pragma once

// Fills buf (size bytes, always NUL-terminated when size is positive) with
// "HH:MM:SS (pid):", cut to fit, and returns buf. When the clock or the time
// conversion fails, buf holds the name of the failing call instead
// ("time() failed", "localtime() failed", "strftime() failed",
// "sprintf() failed"). A size of 0 or less leaves buf alone. Thread-safe.
char* runtime_message_prefix(char* buf, int size);
