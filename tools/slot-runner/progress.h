// The one-line live display of a run, shown only when standard output is a
// terminal: the fraction done as a bar, the CPU time the job reports, the
// time since the run started, and what the client has asked of it.
#pragma once

#include <cstdio>
#include <string>

constexpr int PROGRESS_BAR_WIDTH = 30;

// "[#########.....................]  30.0%  cpu 0:01:05  elapsed 0:02:10  running"
// A fraction below 0 (none reported yet) shows an empty bar and "  --.-%";
// the bar is clamped to 0-1.
std::string progress_line(double fraction, double cpu_seconds, double elapsed_seconds,
                          const std::string& state);

// "h:mm:ss" of whole seconds (negative as 0).
std::string clock_text(double seconds);

// Rewrites the current terminal line with text (carriage return, text,
// erase to the end of the line) and flushes.
void show_progress(FILE* out, const std::string& text);
