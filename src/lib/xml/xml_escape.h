// Escaping of text written into XML, and the reverse. Bytes throughout: a
// multibyte character is escaped byte by byte and comes back unchanged.
// All thread-safe.
#pragma once

// Writes `in` into out (capacity len), always NUL-terminated:
//   '<' -> "&lt;", '&' -> "&amp;", bytes 0x80-0xFF -> "&#N;" (N decimal),
//   tab, line feed, carriage return -> "&#9;", "&#10;", "&#13;",
//   other bytes 1-31 are dropped, everything else (0x20-0x7F, '>' and quotes
//   too) is copied.
// Once more than len - 8 bytes are written the rest of the input is dropped,
// and an entity that would not fit with the NUL ends the output.
void escape_xml(const char* in, char* out, int len);

// Like escape_xml, but only bytes 0x80-0xFF are replaced (by "&#N;"); every
// other byte is copied. The same limits.
void escape_high_bytes(const char* in, char* out, int len);

// In place, left to right: &lt; &gt; &quot; &apos; &amp; become their
// characters; "&#" and decimal digits become one byte, the low 8 bits of the
// number, and reading resumes after the first ';' anywhere further on (or
// right after the digits when there is none). A zero byte so produced (as
// from "&#x41;") ends the text. Any other '&' stays.
void unescape_xml(char* s);
