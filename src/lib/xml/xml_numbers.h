// Number conversions of the XML readers, with the ranges of the 32-bit target
// on every build: long and unsigned long there are 32 bits wide.
// Thread-safe; they set errno like the C library's conversions do.
#pragma once

#include <cstdint>

// strtol over a 32-bit long: a value outside int32_t gives the nearest limit
// and errno ERANGE.
long strtol32(const char* s, char** end, int base);

// strtoul over a 32-bit unsigned long: a minus sign negates in 32 bits (so
// "-1" is 4294967295), and a magnitude beyond uint32_t gives UINT32_MAX and
// errno ERANGE.
uint32_t strtoul32(const char* s, char** end, int base);

// The whole of s converts (base 0 for the integers) and errno stays 0.
bool parse_int32(const char* s, int& x);
bool parse_uint32(const char* s, uint32_t& x);
bool parse_uint64(const char* s, uint64_t& x);
bool parse_double(const char* s, double& x);
