/*
 * Compares escaped and unescaped text with literal results, then sends a wide range of bytes
 * through both directions. The escaped helper surrounds the escape_xml cases with a check for
 * writes behind the given length, so the limit tests only need to state the expected text.
 */
#include "lib/xml/xml_escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ESCAPE_CASE {
    std::string in;
    std::string out;
};

std::string escaped(const std::string& in, int len = 256) {
    // The 16 extra bytes lie outside the length passed on and must keep their 'Z'.
    std::vector<char> out(len + 16, 'Z');
    escape_xml(in.c_str(), out.data(), len);
    // Nothing is written past len.
    for (size_t i = len; i < out.size(); i++) EXPECT_EQ(out[i], 'Z') << in;
    return out.data();
}

TEST(XmlEscape, EscapeXml) {
    // One literal is split before "b" because a hex escape takes in each hex digit that follows
    // it.
    const ESCAPE_CASE cases[] = {
        {"a<b>&\"c\t\xE7", "a&lt;b>&amp;\"c&#9;&#231;"},
        {"'quotes' > stay", "'quotes' > stay"},
        {"\n\r", "&#10;&#13;"},
        {"a\x01\x08\x0B\x1F"
         "b",
         "ab"},
        {"\x7F\x80\xFF", "\x7F&#128;&#255;"},
        {"\xC3\xA9", "&#195;&#169;"},
        {"", ""},
    };
    for (const ESCAPE_CASE& c : cases) EXPECT_EQ(escaped(c.in), c.out) << c.in;
}

TEST(XmlEscape, EscapeXmlStopsAfterLenMinusEightBytes) {
    // More than 8 bytes written into 16: the rest is dropped.
    EXPECT_EQ(escaped(std::string(20, 'a'), 16), std::string(9, 'a'));
    // Three entities make 12 bytes, more than 16 - 8, so the fourth is not tried. After eight
    // plain letters the count is not yet above 8, and one more entity is let in.
    EXPECT_EQ(escaped("<<<<<", 16), "&lt;&lt;&lt;");
    EXPECT_EQ(escaped("aaaaaaaa\xFF\xFF", 16), "aaaaaaaa&#255;");
}

// An entity needs its own length plus the NUL: 5 bytes for "&lt;" and 7 for "&#255;".
TEST(XmlEscape, EscapeXmlNeverWritesAnEntityThatDoesNotFit) {
    EXPECT_EQ(escaped("<", 4), "");
    EXPECT_EQ(escaped("<", 5), "&lt;");
    EXPECT_EQ(escaped("\xFF", 6), "");
    EXPECT_EQ(escaped("ab", 1), "");
    EXPECT_EQ(escaped("ab", 2), "a");
}

TEST(XmlEscape, EscapeHighBytes) {
    char out[64];
    escape_high_bytes("a<&\t\n\x01\xE7\x7F", out, sizeof(out));
    EXPECT_STREQ(out, "a<&\t\n\x01&#231;\x7F");

    std::vector<char> small(32, 'Z');
    escape_high_bytes(std::string(20, '\xE7').c_str(), small.data(), 16);
    // The first entity brings 6 bytes and the second 12, which passes the limit of 8.
    EXPECT_STREQ(small.data(), "&#231;&#231;");
    EXPECT_EQ(small[16], 'Z');
}

TEST(XmlEscape, UnescapeXml) {
    const ESCAPE_CASE cases[] = {
        {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
        {"&lt;b&gt; &amp; &#65;", "<b> & A"},
        {"&quo;", "&quo;"},
        {"a & b &", "a & b &"},
        {"&amp;lt;", "&lt;"},
        {"&#65;&#66;C", "ABC"},
        // Reading resumes after the next ';' anywhere further on.
        {"&#65 x;y", "Ay"},
        {"&#65 xy", "A xy"},
        {"&#65", "A"},
        {"&#321;", "A"},
        // 10^20 - 1 is 255 modulo 256.
        {"&#99999999999999999999;", "\xFF"},
        {"&#x41;z", ""},
        {"ab&#0;cd", "ab"},
        {"&#231;", "\xE7"},
    };
    for (const ESCAPE_CASE& c : cases) {
        // unescape_xml writes into its argument, so each case gets a modifiable copy with its own
        // NUL.
        std::vector<char> buf(c.in.begin(), c.in.end());
        buf.push_back(0);
        unescape_xml(buf.data());
        EXPECT_EQ(std::string(buf.data()), c.out) << c.in;
    }
}

TEST(XmlEscape, EveryPrintableAndHighByteRoundTrips) {
    // The other control bytes are left out because escaping drops them and they could not come
    // back.
    std::string all = "\t\n\r";
    for (int c = 0x20; c <= 0xFF; c++) all += (char)c;
    // The 227 bytes grow to at most six times that, far below 4096, so nothing is cut.
    std::string text = escaped(all, 4096);
    EXPECT_EQ(text.find('<'), std::string::npos);
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    unescape_xml(buf.data());
    EXPECT_EQ(std::string(buf.data()), all);
}

}  // namespace
