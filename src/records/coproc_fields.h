// Field readers shared by the host and coprocessor records. Thread-safe.
#pragma once

#include <cstdint>

struct XML_READER;

// read_text into a scratch buffer first, so that a field whose element
// fails to read keeps its old text. buf has capacity len (at most 4096).
bool read_text_field(XML_READER& xp, const char* name, char* buf, int len);

// Reads the text element `name` as decimal numbers separated by blanks into
// out, at most max of them; further numbers are dropped. A piece that is no
// number counts as 0. True when the element was read; n (when not null)
// gets the count stored.
bool read_int_list(XML_READER& xp, const char* name, int* out, int max, int* n = nullptr);

// The derived version numbers of an OpenCL device version such as
// "OpenCL 1.2 AMD-APP (1084.4)". opencl_version_num: major * 100 + minor of
// a leading "OpenCL %d.%d"; false (v untouched) when the text does not
// start so. opencl_driver_revision: the number after the last '(' times 100,
// rounded; 0 without a '(' or when the result is no int.
bool opencl_version_num(const char* version, int& v);
int opencl_driver_revision(const char* version);

// "%d.%d.%d" as in a CAL version "1.4.1848": a * 10000000 + b * 10000 + c;
// false (v untouched) when the text does not start with three such numbers.
bool cal_version_num(const char* version, int& v);

// Products that the peak-speed formulas form in unsigned 32-bit arithmetic
// (wrapping), then scaled by one million.
double mega_product(uint32_t a, uint32_t b, uint32_t c, uint32_t d = 1);
