/*
 * Drives scan_decimal_int through a table of texts, checking for each the result, the value and
 * where the pointer ends up. Version strings and log lines show that scanning stops at the first
 * character that is not a digit.
 */
#include "lib/text/decimal_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(DecimalTextTest, ReadsLikePercentD) {
    struct CASE {
        const char* text;
        bool read;
        int value;
        const char* rest;  // where p stands afterwards
    } cases[] = {
        {"7.2.20r175154)", true, 7, ".2.20r175154)"},
        {"00:00:01.000172 Guest Log:", true, 0, ":00:01.000172 Guest Log:"},
        {"  \t42x", true, 42, "x"},
        {"+5", true, 5, ""},
        {"-17:", true, -17, ":"},
        // Out of range: held at the limit, every digit consumed.
        {"2147483647.", true, INT_MAX, "."},
        {"2147483648.", true, INT_MAX, "."},
        {"99999999999999999999999999.1", true, INT_MAX, ".1"},
        {"-2147483648", true, INT_MIN, ""},
        {"-99999999999999999999", true, INT_MIN, ""},
        {"", false, -1, ""},
        {"r175154", false, -1, "r175154"},
        {" - 3", false, -1, " - 3"},
        {"+", false, -1, "+"},
    };
    for (const CASE& c : cases) {
        const char* p = c.text;
        // The rows that read nothing expect -1, so this start value proves that a failed scan
        // leaves value alone.
        int value = -1;
        EXPECT_EQ(scan_decimal_int(p, value), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        // Comparing the remaining text checks the position of p: for a failed row it must be the
        // whole input, including skipped blanks and sign.
        EXPECT_EQ(std::string(p), c.rest) << c.text;
    }
}

}  // namespace
