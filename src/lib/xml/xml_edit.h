// Editing XML-like text held in a caller's buffer, and walking its lines.
// Plain string operations without reader state; all thread-safe.
#pragma once

// Removes everything from the first `start` through the end of the first
// `end` behind it, moving the rest of the text left. True when something
// was removed.
bool remove_element(char* buf, const char* start, const char* end);

// Replaces the first `marker` in buf (capacity len) by text, keeping what
// followed the marker behind it. Never writes past len: a result longer
// than len - 1 characters is cut there. True when the marker was found.
bool replace_marker(char* buf, int len, const char* marker, const char* text);

// Replaces what lies between the first `start` and the next `end` by text,
// keeping the tail from `end` on; the same capacity rule. Does nothing when
// either is missing.
void replace_element_text(char* buf, int len, const char* start, const char* end, const char* text);

// With the tag <venue name="VENUE"> in prefs, out gets the text behind it up
// to the first "</venue" (or the end). Without it, out gets prefs with every
// "<venue" ... "</venue>" block left out (an unclosed one runs to the end).
// out holds at most len - 1 characters.
void select_venue(const char* prefs, const char* venue, char* out, int len);

// Copies the line at *p without its line feed into out (cut to len - 1
// characters) and moves *p past the line feed; returns out. Null, with out
// and *p untouched, when no line feed is left.
char* read_line_from_buffer(char* out, int len, const char** p);
