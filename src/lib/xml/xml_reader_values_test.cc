/*
 * Runs each typed read of XML_READER over short in-memory documents and checks its result, the
 * value it stores and where the stream stands afterwards. XML_INPUT owns the text, the stream and
 * the reader, and start() has to come before a typed read, because the reads match their name
 * against the current_tag it loads. The number tests feed tables to check_reads, while read_text
 * and read_string share TEXT_CASES. The later tests cover buffer limits, and the last one covers
 * take_flag.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "lib/xml/xml_reader.h"
#include "lib/xml/xml_test_util.h"

namespace {

template <typename T>
struct VALUE_CASE {
    const char* text;  // an element <a>, then "<z/>" is appended
    bool ok;
    // A row with ok false carries a mere filler here: check_reads then expects the sentinel and
    // ignores this field.
    T value;  // stored on success; the sentinel stays otherwise
};

// Runs one typed read on each case's element and checks the result, the
// value, and that a successful read consumed exactly the element.
template <typename T, typename READ>
void check_reads(const VALUE_CASE<T>* cases, size_t n, T sentinel, READ read) {
    for (size_t i = 0; i < n; i++) {
        const VALUE_CASE<T>& c = cases[i];
        // The appended tag also shapes the unterminated rows: "<a>12" becomes "<a>12<z/>", so the
        // read meets a wrong tag where </a> must stand, not the end of the input.
        XML_INPUT in(std::string(c.text) + "<z/>");
        ASSERT_TRUE(in.start()) << c.text;
        // The sentinel has to differ from the value of every ok row, or a read that returned true
        // without storing would pass. On failed rows it shows that read_number assigns x only
        // after the conversion and the end tag have both succeeded.
        T x = sentinel;
        EXPECT_EQ(read(in.reader, x), c.ok) << c.text;
        EXPECT_EQ(x, c.ok ? c.value : sentinel) << c.text;
        if (c.ok) {
            // rest() drains the stream, so it comes last. Failed rows are left out because a read
            // can fail after it has consumed content, as "12abc" does.
            EXPECT_EQ(in.rest(), "<z/>") << c.text;
        }
    }
}

TEST(XmlReaderValues, ReadInt) {
    // The prefix picks the base, so 0x10 is 16 and 010 is 8. An element holding just blanks or a
    // comment counts as empty and gives 0, but <a/> fails: current_tag is then "a/", which
    // read_number's strcmp does not accept. "12<z/>" converts, then fails because the next item is
    // not </a>.
    const VALUE_CASE<int> cases[] = {
        {"<a>12</a>", true, 12},
        {"<a> 12 </a>", true, 12},
        {"<a>\n  -12\n</a>", true, -12},
        {"<a>0x10</a>", true, 16},
        {"<a>010</a>", true, 8},
        {"<a>2147483647</a>", true, 2147483647},
        {"<a>-2147483648</a>", true, INT32_MIN},
        {"<a></a>", true, 0},
        {"<a>   </a>", true, 0},
        {"<a><!-- n --></a>", true, 0},
        {"<a><!-- n -->5</a>", true, 5},
        {"<a><![CDATA[ 7 ]]></a>", true, 7},
        {"<a>2147483648</a>", false, 0},
        {"<a>-2147483649</a>", false, 0},
        {"<a>99999999999</a>", false, 0},
        {"<a>12abc</a>", false, 0},
        {"<a>abc</a>", false, 0},
        {"<a>1.5</a>", false, 0},
        {"<a/>", false, 0},
        {"<a>12</b>", false, 0},
        {"<a>12<z/></a>", false, 0},
        {"<a><b>1</b></a>", false, 0},
        {"<a>12", false, 0},
        {"<b>12</b>", false, 0},
    };
    check_reads(cases, std::size(cases), -7,
                [](XML_READER& r, int& x) { return r.read_int("a", x); });
}

TEST(XmlReaderValues, ReadUlongHasThe32BitRange) {
    // The range applies to the digits before the sign does: -1 wraps to 4294967295, while
    // -4294967296 is refused although it would wrap to 0.
    const VALUE_CASE<uint32_t> cases[] = {
        {"<a>4294967295</a>", true, 4294967295u},
        {"<a>0x1F</a>", true, 31},
        {"<a></a>", true, 0},
        {"<a> 010 </a>", true, 8},
        // As strtoul of a 32-bit unsigned long: the sign negates.
        {"<a>-1</a>", true, 4294967295u},
        {"<a>4294967296</a>", false, 0},
        {"<a>-4294967296</a>", false, 0},
        {"<a>12abc</a>", false, 0},
        {"<a/>", false, 0},
    };
    check_reads(cases, std::size(cases), 7u,
                [](XML_READER& r, uint32_t& x) { return r.read_ulong("a", x); });
}

TEST(XmlReaderValues, ReadUlonglongHasThe64BitRange) {
    // 4294967296 is 2^32, one more than read_ulong takes, so this row fails if the value passes
    // through 32 bits. 18446744073709551616 is 2^64, the first value out of range.
    const VALUE_CASE<uint64_t> cases[] = {
        {"<a>18446744073709551615</a>", true, UINT64_MAX},
        {"<a>4294967296</a>", true, 4294967296ull},
        {"<a>0x10</a>", true, 16},
        {"<a>   </a>", true, 0},
        {"<a>18446744073709551616</a>", false, 0},
        {"<a>12abc</a>", false, 0},
        {"<a/>", false, 0},
    };
    // The cast is needed because T is deduced from both the table and the sentinel; a plain 7
    // would deduce int and not compile.
    check_reads(cases, std::size(cases), (uint64_t)7,
                [](XML_READER& r, uint64_t& x) { return r.read_ulonglong("a", x); });
}

TEST(XmlReaderValues, ReadDouble) {
    // The expected values are exact in binary, so check_reads can compare with EXPECT_EQ. 1e999 is
    // beyond a double's range and must fail instead of storing infinity.
    const VALUE_CASE<double> cases[] = {
        {"<a>1.5</a>", true, 1.5},  {"<a> -2.5e3 </a>", true, -2500},
        {"<a>12</a>", true, 12},    {"<a></a>", true, 0},
        {"<a> \n </a>", true, 0},   {"<a><![CDATA[0.25]]></a>", true, 0.25},
        {"<a>1e999</a>", false, 0}, {"<a>1.5x</a>", false, 0},
        {"<a>x</a>", false, 0},     {"<a/>", false, 0},
        {"<a>1.5</b>", false, 0},
    };
    check_reads(cases, std::size(cases), -7.0,
                [](XML_READER& r, double& x) { return r.read_double("a", x); });
}

TEST(XmlReaderValues, ReadBool) {
    // The two empty forms differ here: <a/> is true, but <a></a> fails, since read_bool wants a
    // text once the plain start tag has matched. 99999999999 does not fit 32 bits and still reads
    // as true, where read_int refuses it.
    const VALUE_CASE<bool> cases[] = {
        {"<a/>", true, true},         {"<a />", true, true},
        {"<a>1</a>", true, true},     {"<a> 0 </a>", true, false},
        {"<a>0x10</a>", true, true},  {"<a>99999999999</a>", true, true},
        {"<a></a>", false, false},    {"<a>   </a>", false, false},
        {"<a>yes</a>", false, false}, {"<a>1x</a>", false, false},
        {"<a>1</b>", false, false},   {"<b/>", false, false},
    };
    // The sentinel must differ from every stored value to show a store, so
    // run the table twice with both sentinels.
    for (bool sentinel : {false, true}) {
        for (const VALUE_CASE<bool>& c : cases) {
            XML_INPUT in(std::string(c.text) + "<z/>");
            ASSERT_TRUE(in.start());
            // With the sentinel true, "<a> 0 </a>" proves that false was stored; with it false,
            // "<a/>" proves the same for true.
            bool x = sentinel;
            EXPECT_EQ(in.reader.read_bool("a", x), c.ok) << c.text;
            EXPECT_EQ(x, c.ok ? c.value : sentinel) << c.text;
            if (c.ok) {
                EXPECT_EQ(in.rest(), "<z/>") << c.text;
            }
        }
    }
}

// A parser offers one tag to several reads in turn, which works only if a read compares the name
// before it takes an item. After five refusals the tag is still b and its content is still unread.
TEST(XmlReaderValues, MismatchedNameReadsNothing) {
    XML_INPUT in("<b>12</b>");
    ASSERT_TRUE(in.start());
    int i = 0;
    bool b = false;
    double d = 0;
    char text[16];
    std::string s;
    EXPECT_FALSE(in.reader.read_int("a", i));
    EXPECT_FALSE(in.reader.read_bool("a", b));
    EXPECT_FALSE(in.reader.read_double("a", d));
    EXPECT_FALSE(in.reader.read_text("a", text, sizeof(text)));
    EXPECT_FALSE(in.reader.read_string("a", s));
    EXPECT_TRUE(in.reader.tag_equals("b"));
    EXPECT_EQ(in.rest(), "12</b>");
}

struct TEXT_CASE {
    const char* text;
    bool ok;
    // Null in the failing rows; both tests check ok before they use it.
    const char* value;
};

// Surrounding blanks are trimmed in plain text and CDATA alike, but entities are decoded in plain
// text only: &#65; becomes A, while &amp; inside CDATA stays five characters.
const TEXT_CASE TEXT_CASES[] = {
    {"<a/>", true, ""},
    {"<a />", true, ""},
    {"<a></a>", true, ""},
    {"<a>   </a>", true, ""},
    {"<a> hi there </a>", true, "hi there"},
    {"<a>&lt;b&gt; &amp; &#65;</a>", true, "<b> & A"},
    {"<a><![CDATA[ x<y ]]></a>", true, "x<y"},
    {"<a><![CDATA[&amp;]]></a>", true, "&amp;"},
    {"<a><!-- c -->v</a>", true, "v"},
    {"<a>\xC3\xA9</a>", true, "\xC3\xA9"},
    {"<a>x</b>", false, nullptr},
    {"<a>x", false, nullptr},
    {"<a><b/></a>", false, nullptr},
    {"<b>x</b>", false, nullptr},
};

TEST(XmlReaderValues, ReadText) {
    for (const TEXT_CASE& c : TEXT_CASES) {
        XML_INPUT in(std::string(c.text) + "<z/>");
        ASSERT_TRUE(in.start());
        char buf[64];
        bool ok = in.reader.read_text("a", buf, sizeof(buf));
        EXPECT_EQ(ok, c.ok) << c.text;
        // A failed read may leave content behind: for "<a>x</b>" the x is already in buf when the
        // end tag turns out wrong. So buf is compared on success only.
        if (c.ok) {
            EXPECT_STREQ(buf, c.value) << c.text;
            EXPECT_EQ(in.rest(), "<z/>") << c.text;
        }
    }
}

TEST(XmlReaderValues, ReadString) {
    for (const TEXT_CASE& c : TEXT_CASES) {
        XML_INPUT in(std::string(c.text) + "<z/>");
        ASSERT_TRUE(in.start());
        std::string s = "untouched";
        EXPECT_EQ(in.reader.read_string("a", s), c.ok) << c.text;
        // Unlike read_text, read_string leaves its target alone on failure, because it reads into
        // its own buffer and assigns s last.
        EXPECT_EQ(s, c.ok ? c.value : "untouched") << c.text;
    }
}

TEST(XmlReaderValues, ReadTextCapacity) {
    // 20 bytes hold 19 characters and the NUL. CDATA content already fails at 9 characters, so a
    // caller sizing a buffer for it needs 11 bytes more than for plain text.
    struct {
        std::string text;
        bool ok;
    } cases[] = {
        {"<a>" + std::string(19, 'x') + "</a>", true},
        {"<a>" + std::string(20, 'x') + "</a>", false},
        {"<a><![CDATA[" + std::string(8, 'x') + "]]></a>", true},
        {"<a><![CDATA[" + std::string(9, 'x') + "]]></a>", false},
    };
    for (const auto& c : cases) {
        XML_INPUT in(c.text);
        ASSERT_TRUE(in.start());
        // Left uninitialised, so the terminator must come from the read itself; strnlen returns 20
        // when there is none.
        char buf[20];
        EXPECT_EQ(in.reader.read_text("a", buf, sizeof(buf)), c.ok) << c.text;
        // Whatever happened, buf holds a text within its size.
        EXPECT_LT(strnlen(buf, sizeof(buf)), sizeof(buf)) << c.text;
    }
}

TEST(XmlReaderValues, ReadStringTakesLongTexts) {
    std::string value(200000, 'v');
    XML_INPUT in("<a>" + value + "</a>");
    ASSERT_TRUE(in.start());
    std::string s;
    EXPECT_TRUE(in.reader.read_string("a", s));
    EXPECT_EQ(s, value);

    // XML_STRING_SIZE characters leave no byte for the NUL, so this is the shortest text that is
    // too long. s must keep the value of the first read.
    XML_INPUT too_long("<a>" + std::string(XML_STRING_SIZE, 'v') + "</a>");
    ASSERT_TRUE(too_long.start());
    EXPECT_FALSE(too_long.reader.read_string("a", s));
    EXPECT_EQ(s, value);
}

TEST(XmlReaderValues, ValueTextHasRoomFor255Characters) {
    // The leading 0 makes the number octal, where 7 is a valid digit and keeps its value. 254
    // zeros and the 7 are 255 characters, which with the NUL fill 256 bytes.
    XML_INPUT fits("<a>" + std::string(254, '0') + "7</a>");
    ASSERT_TRUE(fits.start());
    int x = -1;
    EXPECT_TRUE(fits.reader.read_int("a", x));
    EXPECT_EQ(x, 7);

    // One more zero leaves the value at 7, so only the length can make this read fail.
    XML_INPUT too_long("<a>" + std::string(255, '0') + "7</a>");
    ASSERT_TRUE(too_long.start());
    EXPECT_FALSE(too_long.reader.read_int("a", x));
}

}  // namespace

TEST(XmlReaderTakeFlag, TakesItsElementWhetherOrNotAValueWasStored) {
    // taken says that the tag was f or f/, stored that read_bool accepted the content. <f></f> and
    // <f>x</f> are taken without a value. <ff> shares the prefix but goes on with another letter,
    // so it is not taken.
    struct CASE {
        const char* text;
        bool taken, stored, value;
    } cases[] = {
        {"<f/>", true, true, true},          {"<f>1</f>", true, true, true},
        {"<f>0</f>", true, true, false},     {"<f></f>", true, false, false},
        {"<f>x</f>", true, false, false},    {"<g>1</g>", false, false, false},
        {"<ff>1</ff>", false, false, false},
    };
    for (const CASE& c : cases) {
        XML_INPUT in(c.text);
        ASSERT_TRUE(in.start()) << c.text;
        // Both need a start value: take_flag returns before writing either when the name does not
        // match.
        bool value = false, stored = false;
        EXPECT_EQ(in.reader.take_flag("f", value, stored), c.taken) << c.text;
        EXPECT_EQ(stored, c.stored) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}
