// Searching one element or attribute in a text already in memory, without a
// reader. Elements are found only by their first occurrence; end tags are
// not checked. All thread-safe.
#pragma once

#include <string>

// start_tag includes its brackets ("<soft_link>"). The content runs from the
// first '>' at or after the tag to the next '<'; it is cut to len - 1
// characters, stripped of surrounding whitespace and unescaped. False when
// the tag, the '>' or the '<' is missing.
bool find_element_text(const char* buf, const char* start_tag, char* out, int len);
// find_element_text through a 1024-byte buffer (content cut at 1023).
bool find_element_string(const char* buf, const char* start_tag, std::string& out);

// name without brackets. False when name does not occur at all. <name/> or
// <name /> gives true. Otherwise the integer right behind <name> (base 0) is
// the value, true when nonzero; false when <name> is missing or the number is
// out of range.
bool find_element_bool(const char* buf, const char* name, bool& x);

// start_tag includes its brackets ("<p_fpops>"). The number right behind it
// is stored in x whenever the tag is found; true only when it is in range and
// finite.
bool find_element_double(const char* buf, const char* start_tag, double& x);

// out becomes the text between the first two double quotes after `name`, cut
// to len - 1 characters; "" when any of them is missing.
void find_attribute(const char* buf, const char* name, char* out, int len);
