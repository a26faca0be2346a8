/*
 * Runs the in-memory lookups over small literal texts, mostly from tables with one row per case.
 * Output variables start from a sentinel value, so a row can show whether a failed lookup wrote to
 * them. The expected values fix the order of the steps, the cut lengths and the treatment of bad
 * numbers.
 */
#include "lib/xml/xml_find.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(XmlFind, FindElementText) {
    // For len 5 the content "  abcdef" is cut to the four characters "  ab" and then stripped to
    // "ab"; stripping first would give "abcd". In the last row the tag "<a" is found, but no '>'
    // follows it.
    struct {
        const char* buf;
        const char* tag;
        int len;
        bool ok;
        const char* out;
    } cases[] = {
        {"<x><soft_link> /a/b &amp; c\n</soft_link></x>", "<soft_link>", 64, true, "/a/b & c"},
        {"<a>first</a><a>second</a>", "<a>", 64, true, "first"},
        // The next '<' ends the content, whatever tag it starts.
        {"<a>one<b>two</b></a>", "<a>", 64, true, "one"},
        {"<a></a>", "<a>", 64, true, ""},
        // The cut comes before the stripping.
        {"<a>  abcdef</a>", "<a>", 5, true, "ab"},
        {"<a>abc", "<a>", 64, false, "untouched"},
        {"<b>abc</b>", "<a>", 64, false, "untouched"},
        {"<a", "<a", 64, false, "untouched"},
    };
    for (const auto& c : cases) {
        char out[64] = "untouched";
        EXPECT_EQ(find_element_text(c.buf, c.tag, out, c.len), c.ok) << c.buf;
        EXPECT_STREQ(out, c.out) << c.buf;
    }
}

TEST(XmlFind, FindElementStringCutsAt1023) {
    std::string out = "untouched";
    EXPECT_TRUE(find_element_string("<a> v &lt; w </a>", "<a>", out));
    EXPECT_EQ(out, "v < w");
    // The 1024-byte buffer keeps one byte for the NUL, so 1023 of the 2000 characters remain.
    EXPECT_TRUE(find_element_string(("<a>" + std::string(2000, 'x') + "</a>").c_str(), "<a>", out));
    EXPECT_EQ(out, std::string(1023, 'x'));
    out = "untouched";
    EXPECT_FALSE(find_element_string("<b>v</b>", "<a>", out));
    EXPECT_EQ(out, "untouched");
}

TEST(XmlFind, FindElementBool) {
    // In "<m>suspend_network</m>" the bare name passes the first test, but "<suspend_network>" is
    // not found. 99999999999 is beyond int32_t and fails as out of range.
    struct {
        const char* buf;
        bool ok;
        bool x;
    } cases[] = {
        {"<m><suspend_network/></m>", true, true},
        {"<m><suspend_network /></m>", true, true},
        {"<suspend_network>1</suspend_network>", true, true},
        {"<suspend_network>0</suspend_network>", true, false},
        {"<suspend_network> 0x10 </suspend_network>", true, true},
        // The number right behind the tag; a text that is none reads as 0.
        {"<suspend_network>yes</suspend_network>", true, false},
        {"<suspend_network>99999999999</suspend_network>", false, false},
        {"<m>suspend_network</m>", false, false},
        {"<m><other/></m>", false, false},
    };
    // With one starting value, a failing lookup that stored that same value would go unnoticed, so
    // every row runs with both.
    for (bool sentinel : {false, true}) {
        for (const auto& c : cases) {
            bool x = sentinel;
            EXPECT_EQ(find_element_bool(c.buf, "suspend_network", x), c.ok) << c.buf;
            EXPECT_EQ(x, c.ok ? c.x : sentinel) << c.buf;
        }
    }
}

TEST(XmlFind, FindElementDouble) {
    double x = -1;
    EXPECT_TRUE(find_element_double("<c><p_fpops>1.5e9</p_fpops></c>", "<p_fpops>", x));
    EXPECT_EQ(x, 1.5e9);
    // strtod skips the space in front of the number and stops at the one behind it.
    EXPECT_TRUE(find_element_double("<p_fpops> -2 </p_fpops>", "<p_fpops>", x));
    EXPECT_EQ(x, -2);
    // No number behind the tag converts to 0 without an error.
    EXPECT_TRUE(find_element_double("<p_fpops>abc", "<p_fpops>", x));
    EXPECT_EQ(x, 0);

    // Out of range or not finite: false, but the value is stored.
    EXPECT_FALSE(find_element_double("<p_fpops>1e999</p_fpops>", "<p_fpops>", x));
    EXPECT_TRUE(std::isinf(x));
    // "nan" converts without a range error, so it is the is_finite test that refuses it.
    EXPECT_FALSE(find_element_double("<p_fpops>nan</p_fpops>", "<p_fpops>", x));
    EXPECT_TRUE(std::isnan(x));

    // x holds a NaN here, which equals nothing, so it needs a new value before the untouched
    // check.
    x = -1;
    EXPECT_FALSE(find_element_double("<p_iops>1</p_iops>", "<p_fpops>", x));
    EXPECT_EQ(x, -1);
}

TEST(XmlFind, FindAttribute) {
    struct {
        const char* buf;
        int len;
        const char* out;
    } cases[] = {
        {"venue name=\"home\" id=\"2\"", 64, "home"},
        {"id=\"2\" name=\"home\"", 64, "home"},
        {"name=\"\"", 64, ""},
        {"name=\"home\"", 3, "ho"},
        {"name=\"home", 64, ""},
        {"name=home", 64, ""},
        {"id=\"2\"", 64, ""},
    };
    for (const auto& c : cases) {
        // Unlike the element lookups, find_attribute empties out before it searches, so the
        // sentinel must be gone in every row, failures included.
        char out[64] = "untouched";
        find_attribute(c.buf, "name", out, c.len);
        EXPECT_STREQ(out, c.out) << c.buf;
    }
}

}  // namespace
