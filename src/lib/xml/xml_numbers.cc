/*
 * Converts text to numbers in two layers: strtol32 and strtoul32 narrow the C library's results to
 * 32 bits, and the parse functions demand that the whole text converts. The latter store x only on
 * success and refuse trailing characters, even whitespace.
 */
#include "lib/xml/xml_numbers.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

long strtol32(const char* s, char** end, int base) {
    long v = strtol(s, end, base);
    // Where long has 64 bits this also narrows strtol's own LONG_MAX on overflow.
    if (v > INT32_MAX) {
        errno = ERANGE;
        return INT32_MAX;
    }
    if (v < INT32_MIN) {
        errno = ERANGE;
        return INT32_MIN;
    }
    return v;
}

uint32_t strtoul32(const char* s, char** end, int base) {
    const char* p = s;
    while (isspace((unsigned char)*p)) p++;
    bool negative = (*p == '-');
    unsigned long long v = strtoull(s, end, base);
    // strtoull has already negated in 64 bits; negating again recovers the magnitude. "-1" gives
    // magnitude 1, which negated in 32 bits is 4294967295.
    unsigned long long magnitude = negative ? 0 - v : v;
    if (magnitude > UINT32_MAX) {
        errno = ERANGE;
        return UINT32_MAX;
    }
    return negative ? 0u - (uint32_t)magnitude : (uint32_t)magnitude;
}

bool parse_int32(const char* s, int& x) {
    char* end;
    errno = 0;
    long v = strtol32(s, &end, 0);
    if (errno || *end) return false;
    x = (int)v;
    return true;
}

bool parse_uint32(const char* s, uint32_t& x) {
    char* end;
    errno = 0;
    uint32_t v = strtoul32(s, &end, 0);
    if (errno || *end) return false;
    x = v;
    return true;
}

bool parse_uint64(const char* s, uint64_t& x) {
    char* end;
    errno = 0;
    unsigned long long v = strtoull(s, &end, 0);
    if (errno || *end) return false;
    x = v;
    return true;
}

bool parse_double(const char* s, double& x) {
    char* end;
    errno = 0;
    double v = strtod(s, &end);
    if (errno || *end) return false;
    x = v;
    return true;
}
