/*
 * Checks the helpers that the record parsers use for single fields: text and integer lists from an
 * XML element, version numbers out of strings, and a wrapping product for speed estimates. The
 * table tests preset their outputs to -1, so that a value left alone can be told from one that was
 * written. The XML tests make a new RECORD_INPUT for each text, because a read moves the reader
 * on.
 */
#include "records/coproc_fields.h"

#include <gtest/gtest.h>

#include <cstring>

#include "records/coproc_test_util.h"

TEST(CoprocFields, FailedTextReadKeepsTheOldText) {
    char field[16] = "old";
    RECORD_INPUT in("<name>new<x/></name>");
    // The child element makes the content more than plain text, so the read fails without touching
    // the buffer.
    EXPECT_FALSE(read_text_field(in.reader, "name", field, sizeof(field)));
    EXPECT_STREQ(field, "old");

    RECORD_INPUT ok("<name>a &amp; b</name>");
    EXPECT_TRUE(read_text_field(ok.reader, "name", field, sizeof(field)));
    EXPECT_STREQ(field, "a & b");
}

TEST(CoprocFields, TextThatDoesNotFitIsRefused) {
    char field[8] = "";
    RECORD_INPUT in("<name>0123456789</name>");
    // Ten characters and the terminator need 11 bytes and the field has 8; the text is refused
    // whole, not cut.
    EXPECT_FALSE(read_text_field(in.reader, "name", field, sizeof(field)));
    EXPECT_STREQ(field, "");
}

TEST(CoprocFields, IntListTakesBlankSeparatedDecimals) {
    const struct {
        const char* text;
        int n;
        int values[3];
    } cases[] = {
        {"<l>1 2 3</l>", 3, {1, 2, 3}},
        {"<l>  7\t 08  </l>", 2, {7, 8, -1}},  // decimal: 08 is 8
        {"<l>1 2 3 4 5</l>", 3, {1, 2, 3}},
        {"<l>x 5</l>", 2, {0, 5, -1}},
        {"<l></l>", 0, {-1, -1, -1}},
        {"<l>99999999999 -99999999999</l>", 2, {2147483647, -2147483647 - 1, -1}},
    };
    for (const auto& c : cases) {
        int out[4] = {-1, -1, -1, -1};
        int n = -1;
        RECORD_INPUT in(c.text);
        // Finding the element is success even when it is empty; then n is 0.
        ASSERT_TRUE(read_int_list(in.reader, "l", out, 3, &n)) << c.text;
        EXPECT_EQ(n, c.n) << c.text;
        for (int i = 0; i < 3; i++) EXPECT_EQ(out[i], c.values[i]) << c.text << " #" << i;
        // The limit passed is 3, so the spare fourth entry shows that nothing is stored past it.
        EXPECT_EQ(out[3], -1) << c.text;
    }
}

TEST(CoprocFields, OpenclVersionNumbers) {
    const struct {
        const char* version;
        int num;  // -1: no match, left alone
        int revision;
    } cases[] = {
        {"OpenCL 1.2 AMD-APP (1084.4)", 102, 108440},
        {"OpenCL 3.0 CUDA (12.0) (470.82)", 300, 47082},
        {"OpenCL 2.1 ", 201, 0},
        {"OpenCL1.1", 101, 0},
        {"OpenCL C 1.2", -1, 0},
        {" OpenCL 1.2", -1, 0},
        {"OpenCL 2", -1, 0},
        {"", -1, 0},
        {"OpenCL 1.2 (abc)", 102, 0},
        {"OpenCL 1.2 (nan)", 102, 0},
        {"OpenCL 1.2 (1e300)", 102, 0},
        {"OpenCL 1.2 (2.346)", 102, 235},
    };
    for (const auto& c : cases) {
        int num = -1;
        // Major times 100 plus minor: 1.2 gives 102.
        EXPECT_EQ(opencl_version_num(c.version, num), c.num != -1) << c.version;
        EXPECT_EQ(num, c.num) << c.version;
        // Hundredths of the last bracketed number, rounded: 2.346 gives 234.6 and so 235.
        EXPECT_EQ(opencl_driver_revision(c.version), c.revision) << c.version;
    }
}

TEST(CoprocFields, CalVersionNumber) {
    const struct {
        const char* version;
        int num;  // -1: no match, left alone
    } cases[] = {
        {"1.4.1848", 10041848}, {"2.1.1 beta", 20010001}, {"1.4", -1}, {"1..4", -1}, {"", -1},
        {"a.b.c", -1},
    };
    for (const auto& c : cases) {
        int num = -1;
        // 1 * 10000000 + 4 * 10000 + 1848 = 10041848.
        EXPECT_EQ(cal_version_num(c.version, num), c.num != -1) << c.version;
        EXPECT_EQ(num, c.num) << c.version;
    }
}

TEST(CoprocFields, MegaProductWrapsIn32Bits) {
    // The factor 1e6 is applied after the wrap, in floating point, so 1.28e11 comes out whole.
    EXPECT_DOUBLE_EQ(mega_product(16, 1000, 8), 128000 * 1e6);
    // 65536 * 65536 is 2^32, which is 0 in 32 bits.
    EXPECT_DOUBLE_EQ(mega_product(65536, 65536, 8), 0);
    // 2^26 * 80 = 5 * 2^30, which is 2^30 in 32 bits.
    EXPECT_DOUBLE_EQ(mega_product(1u << 26, 1, 80), 1073741824.0 * 1e6);
}
