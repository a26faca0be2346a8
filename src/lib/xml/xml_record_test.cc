// A record parser written the way every parser of the system drives the
// reader, run over whole, unusual and truncated documents.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "lib/fs/file_io.h"
#include "lib/text/error_codes.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_reader.h"
#include "lib/xml/xml_test_util.h"
#include "support/temp_dir_test.h"

namespace {

// The -1 and "unset" defaults let a test tell a field that was never stored from one that was read
// as 0 or as an empty text.
struct SAMPLE_RECORD {
    int count = -1;
    double ratio = -1;
    bool flag = false;
    uint32_t small = 0;
    uint64_t big = 0;
    char name[32] = "unset";
    std::string notes = "unset";
    int texts_between = 0;
};

// Each typed read returns false without consuming anything when the name differs, so the chain
// tries the fields in turn. A read that fails on its content also falls through, and ends at
// skip_element like an unknown element.
int parse_sample(XML_READER& xp, SAMPLE_RECORD& r) {
    if (!xp.expect_root("sample")) return ERR_XML_PARSE;
    while (!xp.next_tag()) {
        // Text has to be sorted out first, because the typed reads compare current_tag without
        // looking at current_is_tag.
        if (!xp.current_is_tag) {
            r.texts_between++;
            continue;
        }
        // The only successful exit: input that ends before this tag leaves the loop and returns
        // ERR_XML_PARSE.
        if (xp.tag_equals("/sample")) return 0;
        if (xp.read_int("count", r.count)) continue;
        if (xp.read_double("ratio", r.ratio)) continue;
        if (xp.read_bool("flag", r.flag)) continue;
        if (xp.read_ulong("small", r.small)) continue;
        if (xp.read_ulonglong("big", r.big)) continue;
        if (xp.read_text("name", r.name, sizeof(r.name))) continue;
        if (xp.read_string("notes", r.notes)) continue;
        // Without the skip, the children of an unknown element would come up as tags of the
        // record, and a nested <count> would overwrite r.count.
        xp.skip_element(xp.current_tag, false, "parse_sample");
    }
    return ERR_XML_PARSE;
}

// The stream gets the text as a C string without a length, so a test with an embedded NUL has to
// go through a FILE instead.
int parse_text(const std::string& text, SAMPLE_RECORD& r) {
    XML_INPUT in(text);
    return parse_sample(in.reader, r);
}

// Has one element for each typed read. 0xFFFFFFFF is the largest 32-bit value and 123456789012
// needs more than 32 bits, so a read of the wrong width would show.
const char WHOLE_DOCUMENT[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- written by a test -->\n"
    "<sample>\n"
    "    <count>42</count>\n"
    "    <ratio>0.75</ratio>\n"
    "    <flag/>\n"
    "    <small>0xFFFFFFFF</small>\n"
    "    <big>123456789012</big>\n"
    "    <name>Ada &amp; Bob</name>\n"
    "    <notes><![CDATA[<b>raw</b>]]></notes>\n"
    "</sample>\n";

void expect_whole_document(const SAMPLE_RECORD& r) {
    EXPECT_EQ(r.count, 42);
    EXPECT_EQ(r.ratio, 0.75);
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.small, 4294967295u);
    EXPECT_EQ(r.big, 123456789012ull);
    EXPECT_STREQ(r.name, "Ada & Bob");
    EXPECT_EQ(r.notes, "<b>raw</b>");
    // The line breaks and indentation between elements must not be reported as texts.
    EXPECT_EQ(r.texts_between, 0);
}

TEST(XmlRecord, ParsesWholeDocument) {
    SAMPLE_RECORD r;
    ASSERT_EQ(parse_text(WHOLE_DOCUMENT, r), 0);
    expect_whole_document(r);
}

using XmlRecordFile = TempDirTest;

TEST_F(XmlRecordFile, ParsesDocumentFromFile) {
    write_file("sample.xml", WHOLE_DOCUMENT);

    SAMPLE_RECORD r;
    FILE* f = fopen_retry(path("sample.xml").c_str(), "r");
    ASSERT_NE(f, nullptr);
    TEXT_STREAM stream;
    stream.init_file(f);
    XML_READER xp(&stream);
    int retval = parse_sample(xp, r);
    // Closed before the assertions, since a failing ASSERT_EQ returns at once and would leave the
    // file open.
    fclose(f);

    ASSERT_EQ(retval, 0);
    expect_whole_document(r);
}

// Zeroed blocks inside a file (a crash while it was written) end the input:
// what follows them must not complete the document.
TEST(XmlRecord, NulByteInsideFileFailsTheParse) {
    // The length is given because a string built from the bare literal would stop at the NUL,
    // after 33 of the 77 bytes.
    const std::string doc(
        "<sample>\n<count>7</count>\n<ratio>\0<junk/></ratio>\n"
        "<count>9</count>\n</sample>\n",
        77);
    MEM_FILE file(doc);
    ASSERT_NE(file.f, nullptr);
    TEXT_STREAM stream;
    stream.init_file(file.f);
    XML_READER xp(&stream);
    SAMPLE_RECORD r;
    EXPECT_EQ(parse_sample(xp, r), ERR_XML_PARSE);
    // 7 and not 9: the first count was stored before the NUL, and the second one behind it was
    // never reached.
    EXPECT_EQ(r.count, 7);
}

TEST(XmlRecord, SkipsUnknownElementsAndKeepsReading) {
    const char doc[] =
        "<sample>\n"
        "  <extra><count>1</count><extra><count>2</count></extra></extra>\n"
        "  <empty_unknown/>\n"
        "  stray text\n"
        "  <count>7</count>\n"
        "  <!-- <count>8</count> -->\n"
        "  <ratio>12abc</ratio>\n"
        "  <name>x</name>\n"
        "</sample>";
    SAMPLE_RECORD r;
    ASSERT_EQ(parse_text(doc, r), 0);
    EXPECT_EQ(r.count, 7);
    // The value that fails to convert leaves the field alone and its end tag
    // is skipped like that of an unknown element.
    EXPECT_EQ(r.ratio, -1);
    // Reading name after the bad ratio shows that the parser is back in step with the elements.
    EXPECT_STREQ(r.name, "x");
    // Only "stray text" counts; the text inside the skipped elements does not.
    EXPECT_EQ(r.texts_between, 1);
}

TEST(XmlRecord, EmptyElements) {
    SAMPLE_RECORD r;
    ASSERT_EQ(parse_text("<sample><count/><ratio></ratio><name/></sample>", r), 0);
    // <count/> is not a number: ignored.
    EXPECT_EQ(r.count, -1);
    // An empty pair of tags is a number, 0, and replaces the default of -1.
    EXPECT_EQ(r.ratio, 0);
    EXPECT_STREQ(r.name, "");
}

TEST(XmlRecord, WrongRootFails) {
    SAMPLE_RECORD r;
    EXPECT_EQ(parse_text("<other><count>1</count></other>", r), ERR_XML_PARSE);
    // The root is checked before any field is read, so the <count> inside the wrong root is not
    // stored.
    EXPECT_EQ(r.count, -1);
    EXPECT_EQ(parse_text("", r), ERR_XML_PARSE);
}

TEST(XmlRecord, EveryTruncatedDocumentFails) {
    std::string doc = WHOLE_DOCUMENT;
    // A cut that loses only the final newline would still leave a complete document. With the
    // newline gone, every shorter prefix lacks at least the last '>' of </sample>.
    doc.erase(doc.find_last_not_of('\n') + 1);
    for (size_t n = 0; n < doc.size(); n++) {
        SAMPLE_RECORD r;
        EXPECT_EQ(parse_text(doc.substr(0, n), r), ERR_XML_PARSE) << doc.substr(0, n);
    }
    SAMPLE_RECORD r;
    EXPECT_EQ(parse_text(doc, r), 0);
}

TEST(XmlRecord, OverlongTextEndsTheParse) {
    SAMPLE_RECORD r;
    std::string doc =
        "<sample><count>3</count>" + std::string(4096, 't') + "<ratio>1</ratio></sample>";
    // The long text must stop the loop, not be passed over as a stray text: count was read before
    // it, and ratio behind it keeps its default.
    EXPECT_EQ(parse_text(doc, r), ERR_XML_PARSE);
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.ratio, -1);
}

}  // namespace
