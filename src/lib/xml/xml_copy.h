// Copying whole elements line by line, from a reader's stream or a file.
// Lines are read 255 characters at a time; an end tag is recognised only
// within one such piece. All thread-safe.
#pragma once

#include <cstdio>
#include <string>

struct TEXT_STREAM;

// Appends every line (line feed included) up to the first one containing
// end_tag, of which nothing is kept. 0; at end of input -112, and the string
// form also writes "copy_element_contents(): no end tag" to standard error.
// The char-buffer form also returns -112 as soon as a line would make the
// text reach len - 1 characters. out starts empty in both.
int copy_element_contents(TEXT_STREAM& in, const char* end_tag, std::string& out);
int copy_element_contents(TEXT_STREAM& in, const char* end_tag, char* out, int len);

// Reads the rest of element `name` from f (its start tag already consumed)
// into a heap string "<name>\n" + the lines + "</name>\n"; the text in front
// of the end tag on its line is not kept. On 0 the caller owns *out and frees
// it. -101 when memory runs out, -112 at end of input; *out is then untouched.
int dup_element(FILE* f, const char* name, char** out);
// The same, kept only while the text stays within `limit` bytes: past it the
// reading goes on to the end tag, keeps nothing, and *out becomes null with
// 0 returned. full_size receives the whole text's size either way.
int dup_element(FILE* f, const char* name, char** out, size_t limit, size_t& full_size);

// Appends tail to the heap string *s (null counts as ""), reallocating to
// exactly the new length. -101 when that fails; *s is then unchanged. 0.
int append_realloc(char** s, const char* tail);

// copy_element_contents over a file: a line that does not fit only marks
// the result -112 and the copy goes on to the end tag; end of input -112.
int copy_element_lines(FILE* f, const char* end_tag, char* out, int len);
// The same into a heap buffer of any size; on 0 *out receives a copy of
// exactly the text's size, which the caller frees. -112 when memory runs out
// or at end of input.
int copy_element_lines(FILE* f, const char* end_tag, char** out);

// Copies the rest of `in` to `out` in 1024-byte blocks, up to the first short
// block. -105 on a short write. 0.
int copy_stream(FILE* in, FILE* out);
