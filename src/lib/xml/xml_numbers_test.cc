/*
 * Checks the 32-bit conversions at and just beyond their limits, comparing both the value and
 * errno.
 */
#include "lib/xml/xml_numbers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

namespace {

TEST(XmlNumbers, Strtol32HasThe32BitRange) {
    // The last text exceeds 64 bits as well, so strtol itself reports the overflow and the result
    // must still be the 32-bit limit.
    struct {
        const char* text;
        long value;
        int err;
    } cases[] = {
        {"2147483647", INT32_MAX, 0},      {"-2147483648", INT32_MIN, 0},
        {"2147483648", INT32_MAX, ERANGE}, {"-2147483649", INT32_MIN, ERANGE},
        {"0x7fffffff", INT32_MAX, 0},      {"99999999999999999999", INT32_MAX, ERANGE},
    };
    for (const auto& c : cases) {
        // Successful conversions do not reset errno, so the ERANGE of an earlier row would stay.
        errno = 0;
        EXPECT_EQ(strtol32(c.text, nullptr, 0), c.value) << c.text;
        EXPECT_EQ(errno, c.err) << c.text;
    }
}

TEST(XmlNumbers, Strtoul32HasThe32BitRange) {
    // "-4294967295" negates in 32 bits to 4294967296 - 4294967295 = 1.
    struct {
        const char* text;
        uint32_t value;
        int err;
    } cases[] = {
        {"4294967295", UINT32_MAX, 0},
        {" -1", UINT32_MAX, 0},
        {"-4294967295", 1, 0},
        {"4294967296", UINT32_MAX, ERANGE},
        {"-4294967296", UINT32_MAX, ERANGE},
        {"0", 0, 0},
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(strtoul32(c.text, nullptr, 0), c.value) << c.text;
        EXPECT_EQ(errno, c.err) << c.text;
    }
}

}  // namespace
