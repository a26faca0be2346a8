/*
 * Scans with a copy of the pointer, so p and value change only once a digit has been found.
 */
#include "lib/text/decimal_text.h"

#include <cctype>
#include <climits>

bool scan_decimal_int(const char*& p, int& value) {
    const char* q = p;
    while (isspace(static_cast<unsigned char>(*q))) q++;
    bool negative = *q == '-';
    if (*q == '-' || *q == '+') q++;
    if (!isdigit(static_cast<unsigned char>(*q))) return false;
    long long v = 0;
    for (; isdigit(static_cast<unsigned char>(*q)); q++) {
        // Once v passes INT_MAX further digits are consumed but not added, so v stays below
        // 21,474,836,480 and cannot overflow.
        if (v <= INT_MAX) v = v * 10 + (*q - '0');
    }
    if (negative) v = -v;
    value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    p = q;
    return true;
}
