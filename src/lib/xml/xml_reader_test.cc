/*
 * Feeds short texts to XML_READER and compares what it delivers: items, attribute text, the root
 * check and the place where skip_element stops. XML_INPUT supplies a reader over a text, and its
 * rest() gives the input not yet consumed, which shows that a call read neither too little nor too
 * much. Several tests sit exactly on a buffer limit and one character past it, so changing a size
 * in the reader means recomputing their numbers.
 */
#include "lib/xml/xml_reader.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "lib/text/text_stream.h"
#include "lib/xml/xml_test_util.h"

namespace {

// Every item of a text, as "kind:text" until the first EOF or overflow.
std::vector<std::string> items_of(const std::string& text, int len = 4096) {
    XML_INPUT in(text);
    std::vector<std::string> out;
    std::vector<char> buf(len);
    // The loop stops at an overflow too, because the reader is then in the middle of an item and
    // what follows would not be split at item borders.
    for (;;) {
        int kind = in.reader.next_item(buf.data(), len);
        switch (kind) {
            case XML_ITEM_TAG:
                out.push_back("tag:" + std::string(buf.data()));
                break;
            case XML_ITEM_TEXT:
                out.push_back("text:" + std::string(buf.data()));
                break;
            case XML_ITEM_CDATA:
                out.push_back("cdata:" + std::string(buf.data()));
                break;
            case XML_ITEM_EOF:
                out.push_back("eof");
                return out;
            case XML_ITEM_OVERFLOW:
                out.push_back("overflow");
                return out;
            default:
                // XML_ITEM_COMMENT would end up here; next_item must not return it, so it shows as
                // a mismatch in the list.
                out.push_back("kind " + std::to_string(kind));
                return out;
        }
    }
}

struct ITEMS_CASE {
    const char* text;
    std::vector<std::string> items;
};

TEST(XmlReader, SplitsInputIntoItems) {
    // A '/' always goes to the tag, even from inside an attribute value, so "<a x='1/2'>" reads as
    // "a/". In "<!--><a>--><b>" the comment lasts until the second "-->" and takes <a> with it.
    // For "a>b]]]>" only the last three characters are the closing mark, which leaves "a>b]".
    const ITEMS_CASE cases[] = {
        {"<a>text</a>", {"tag:a", "text:text", "tag:/a", "eof"}},
        {"<a>  two words \n\t</a>", {"tag:a", "text:two words", "tag:/a", "eof"}},
        {"<name attr='v'>", {"tag:name", "eof"}},
        {"<name/><name />", {"tag:name/", "tag:name/", "eof"}},
        {"<a x='1/2'>", {"tag:a/", "eof"}},
        {"<a>&lt;b&gt;</a>", {"tag:a", "text:&lt;b&gt;", "tag:/a", "eof"}},
        // Text at the very end of the input is never delivered.
        {"<a>tail", {"tag:a", "eof"}},
        {"<a", {"eof"}},
        {"", {"eof"}},
        {" \n\t ", {"eof"}},
        // Bytes 0x80-0xFF are not whitespace.
        {"\xA0x\xA0<a>", {"text:\xA0x\xA0", "tag:a", "eof"}},
        {"<!-- c --><a><!-- - -- --->5</a>", {"tag:a", "text:5", "tag:/a", "eof"}},
        {"<!----><a>", {"tag:a", "eof"}},
        // The dashes of the opening do not close the comment.
        {"<!--><a>--><b>", {"tag:b", "eof"}},
        {"<!-- never closed <a>", {"eof"}},
        {"<a><![CDATA[ x<y ]]></a>", {"tag:a", "cdata:x<y", "tag:/a", "eof"}},
        {"<![CDATA[a>b]]]>", {"cdata:a>b]", "eof"}},
        {"<![CDATA[&amp;]]>", {"cdata:&amp;", "eof"}},
        {"<![CDATA[]]>", {"cdata:", "eof"}},
        {"<![CDATA[ open", {"eof"}},
    };
    for (const ITEMS_CASE& c : cases) EXPECT_EQ(items_of(c.text), c.items) << c.text;
}

TEST(XmlReader, CollectsAttributeText) {
    // The first whitespace ends the name and is dropped, while later whitespace is kept, hence the
    // leading space in " x='1'". In "<a x='1/2'/>" both slashes move to the tag, giving "a//" and
    // "x='12'".
    struct {
        const char* text;
        const char* tag;
        const char* attrs;
    } cases[] = {
        {"<name attr='v'>", "name", "attr='v'"},
        {"<venue name=\"home\" id=\"2\">", "venue", "name=\"home\" id=\"2\""},
        {"<a  x='1'>", "a", " x='1'"},
        {"<a x='1/2'/>", "a//", "x='12'"},
        {"<a>", "a", ""},
    };
    for (const auto& c : cases) {
        XML_INPUT in(c.text);
        // The last row has no attributes, so "junk" must be replaced by an empty text there.
        char attrs[64] = "junk";
        EXPECT_FALSE(in.reader.next_tag(attrs, sizeof(attrs))) << c.text;
        EXPECT_STREQ(in.reader.current_tag, c.tag) << c.text;
        EXPECT_TRUE(in.reader.current_is_tag);
        EXPECT_STREQ(attrs, c.attrs) << c.text;
    }
}

TEST(XmlReader, CutsAttributeTextSilently) {
    XML_INPUT in("<a b='12345678'>x");
    // Six bytes hold five characters and the NUL. The tag itself must still be read through to its
    // '>'.
    char attrs[6];
    EXPECT_FALSE(in.reader.next_tag(attrs, sizeof(attrs)));
    EXPECT_STREQ(in.reader.current_tag, "a");
    EXPECT_STREQ(attrs, "b='12");
}

TEST(XmlReader, ItemOfLenCharactersOverflows) {
    // A buffer of 8 bytes holds 7 characters.
    EXPECT_EQ(items_of("abcdefg<", 8), (std::vector<std::string>{"text:abcdefg", "eof"}));
    // The eighth character finds seven already stored, which is len - 1.
    EXPECT_EQ(items_of("abcdefgh<", 8), (std::vector<std::string>{"overflow"}));
    EXPECT_EQ(items_of("<abcdefg>", 8), (std::vector<std::string>{"tag:abcdefg", "eof"}));
    // Tags are counted by another path: room starts at 8, is 1 after seven characters and reaches
    // 0 on the eighth.
    EXPECT_EQ(items_of("<abcdefgh>", 8), (std::vector<std::string>{"overflow"}));
    // Characters that are dropped do not count.
    EXPECT_EQ(items_of("<abc attributes='long'>", 8), (std::vector<std::string>{"tag:abc", "eof"}));
}

TEST(XmlReader, CdataHasRoomForLenMinusTwelve) {
    // The opening "![CDATA[" uses 8 of the 20 bytes, leaving room 12, and at most 11 characters
    // are stored. Eight of content and the three of "]]>" fill that exactly.
    EXPECT_EQ(items_of("<![CDATA[12345678]]><a>", 20),
              (std::vector<std::string>{"cdata:12345678", "tag:a", "eof"}));
    // One more and the closing "]]>" no longer fits: the section never
    // closes and swallows the rest of the input.
    XML_INPUT in("<![CDATA[123456789]]><a>]]></a>");
    char buf[20];
    EXPECT_EQ(in.reader.next_item(buf, sizeof(buf)), XML_ITEM_EOF);
    // Even the later "]]>" cannot close the section, since its characters are dropped once the
    // buffer is full.
    EXPECT_EQ(in.rest(), "");
}

TEST(XmlReader, NextTagCutsLongItems) {
    std::string name(300, 'n');
    // 300 characters fit the 4096-byte current_tag, so neither item overflows; both are shortened
    // only after they were read whole.
    XML_INPUT in("<" + name + ">" + std::string(300, 't') + "</a>");
    ASSERT_FALSE(in.reader.next_tag());
    EXPECT_TRUE(in.reader.current_is_tag);
    EXPECT_EQ(std::string(in.reader.current_tag), name.substr(0, XML_TAG_CUT));
    ASSERT_FALSE(in.reader.next_tag());
    EXPECT_FALSE(in.reader.current_is_tag);
    EXPECT_EQ(std::string(in.reader.current_tag), std::string(XML_TAG_CUT, 't'));
}

TEST(XmlReader, NextTagEndsOnTextOf4096Characters) {
    // 4095 characters and the NUL fill current_tag completely. The end tag read afterwards shows
    // that the '<' which ended the text was put back.
    XML_INPUT fits("<a>" + std::string(4095, 'x') + "</a>");
    EXPECT_FALSE(fits.reader.next_tag());
    EXPECT_FALSE(fits.reader.next_tag());
    EXPECT_FALSE(fits.reader.current_is_tag);
    EXPECT_FALSE(fits.reader.next_tag());
    EXPECT_TRUE(fits.reader.tag_equals("/a"));

    XML_INPUT too_long("<a>" + std::string(4096, 'x') + "</a>");
    EXPECT_FALSE(too_long.reader.next_tag());
    // True stands for an overflow here, not for the end of input; next_tag does not tell the two
    // apart.
    EXPECT_TRUE(too_long.reader.next_tag());
}

TEST(XmlReader, NextTagReportsEndOfInput) {
    XML_INPUT in("<a>");
    EXPECT_FALSE(in.reader.next_tag());
    EXPECT_TRUE(in.reader.next_tag());
    // The end of input is remembered, so asking again gives the same answer.
    EXPECT_TRUE(in.reader.next_tag());
}

TEST(XmlReader, NulByteInFileEndsInput) {
    // The length is given because a string built from the bare literal would stop at the NUL: 8 +
    // 1 + 8 = 17 bytes.
    MEM_FILE file(std::string("<a>1</a>\0<b>2</b>", 17));
    ASSERT_NE(file.f, nullptr);
    TEXT_STREAM stream;
    stream.init_file(file.f);
    XML_READER reader(&stream);
    EXPECT_FALSE(reader.next_tag());
    EXPECT_FALSE(reader.next_tag());
    EXPECT_FALSE(reader.next_tag());
    EXPECT_TRUE(reader.tag_equals("/a"));
    // <b> follows the NUL and must never be delivered.
    EXPECT_TRUE(reader.next_tag());
}

TEST(XmlReader, ExpectRootComparesTheFirstTag) {
    // Comments may stand before and after the declaration because next_item drops them. After the
    // declaration just one more item is read, so a text in front of <root> fails.
    struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"<root>", true},
        {"  <root attr='1'>", true},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>", true},
        {"<!-- header --><?xml version=\"1.0\"?><!-- c --><root>", true},
        {"<other>", false},
        {"<?xml version=\"1.0\"?><other>", false},
        {"<?xml version=\"1.0\"?>text<root>", false},
        {"text<root>", false},
        {"<root", false},
        {"", false},
    };
    for (const auto& c : cases) {
        XML_INPUT in(c.text);
        EXPECT_EQ(in.reader.expect_root("root"), c.ok) << c.text;
    }
}

TEST(XmlReader, ExpectRootLeavesCurrentTagAlone) {
    XML_INPUT in("<root><a>");
    EXPECT_TRUE(in.reader.expect_root("root"));
    EXPECT_TRUE(in.reader.current_is_tag);
    // expect_root reads into a buffer of its own, so current_tag is still the empty text set by
    // the constructor, although current_is_tag has changed.
    EXPECT_STREQ(in.reader.current_tag, "");
    EXPECT_FALSE(in.reader.next_tag());
    EXPECT_TRUE(in.reader.tag_equals("a"));
}

// start_tag counts as already read, so text begins right behind it; rest is what must remain after
// the skip.
struct SKIP_CASE {
    const char* start_tag;
    const char* text;
    const char* rest;
};

TEST(XmlReader, SkipElementConsumesThroughItsEndTag) {
    // In "<b></c><d/></b></a>" the </c> does not match the open b and is ignored, and <d/> opens
    // nothing. With "<a><a></a></a></a>" the list of open names grows to three, so only the third
    // </a> ends the skip. An end tag inside a comment or CDATA section does not count.
    const SKIP_CASE cases[] = {
        {"a", "<b>x</b><a>y</a></a>rest", "rest"},
        {"a", "text</a><b>", "<b>"},
        {"a", "<!-- </a> --><![CDATA[</a>]]></a>rest", "rest"},
        {"a", "<b></c><d/></b></a>rest", "rest"},
        {"a", "<a><a></a></a></a>rest", "rest"},
        {"a", "<b x='1'/></a>rest", "rest"},
        // Nothing to skip for an empty element or an end tag.
        {"a/", "<b>x</b>", "<b>x</b>"},
        {"/a", "</a>x", "</a>x"},
        // End of input ends the skip quietly.
        {"a", "<a>", ""},
        {"a", "<!-- open", ""},
        {"a", "<b x='1'></b><", ""},
    };
    for (const SKIP_CASE& c : cases) {
        XML_INPUT in(c.text);
        in.reader.skip_element(c.start_tag, false, "test");
        EXPECT_EQ(in.rest(), c.rest) << c.text;
    }
}

TEST(XmlReader, SkipElementPassesOverOverlongTag) {
    // 300 characters overflow the 256-byte buffer of skip_element. Such a tag is not added to the
    // open names, so the next </a> closes the outer element.
    XML_INPUT in("<" + std::string(300, 'b') + "></a>rest");
    in.reader.skip_element("a", false, "test");
    EXPECT_EQ(in.rest(), "rest");
}

TEST(XmlReader, SkipElementSurvivesDeepNesting) {
    std::string text;
    for (int i = 0; i < 200000; i++) text += "<a>";
    for (int i = 0; i < 200000; i++) text += "</a>";
    // The 200000 pairs cancel out, and the additional </a> closes the element named by start_tag.
    XML_INPUT in(text + "</a>rest");
    in.reader.skip_element("a", false, "test");
    EXPECT_EQ(in.rest(), "rest");
}

TEST(XmlReader, SkipElementVerboseNamesTagAndPlace) {
    XML_INPUT in("x</foo>rest");
    testing::internal::CaptureStderr();
    in.reader.skip_element("foo", true, "GLOBAL_PREFS::parse_day");
    std::string err = testing::internal::GetCapturedStderr();
    // The time varies, so a pattern stands in for it. regex_match has to cover the whole output,
    // so any further text on standard error fails the test.
    EXPECT_TRUE(
        std::regex_match(err, std::regex("[0-9]{2}-[A-Z][a-z]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:"
                                         "[0-9]{2}: Unrecognized XML tag '<foo>' in "
                                         "GLOBAL_PREFS::parse_day; skipping\n")))
        << err;
    // Printing the message must not change what is consumed.
    EXPECT_EQ(in.rest(), "rest");

    XML_INPUT quiet("x</foo>");
    testing::internal::CaptureStderr();
    quiet.reader.skip_element("foo", false, "parse_init_data_file");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
