/*
 * Runs the copy functions on short in-memory texts and compares the return code and the text
 * produced. Several tests also read on from the input afterwards, because a caller continues right
 * behind the line with the end tag. Failure cases check what is left in the output: partial text
 * for strings and buffers, an untouched null pointer for heap results.
 */
#include "lib/xml/xml_copy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/text/error_codes.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_test_util.h"

namespace {

// The line "after" lies behind the end tag and shows where reading stopped.
const char ELEMENT_LINES[] = "  <a>1</a>\n  <b/>\n</project_preferences>\nafter\n";

TEST(XmlCopy, CopyElementContentsToString) {
    TEXT_STREAM in;
    in.init_read_buffer(ELEMENT_LINES);
    // The old content must vanish, since the function clears out before it reads.
    std::string out = "old";
    EXPECT_EQ(copy_element_contents(in, "</project_preferences>", out), 0);
    EXPECT_EQ(out, "  <a>1</a>\n  <b/>\n");
    char line[64];
    ASSERT_NE(in.read_line(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "after\n");
}

TEST(XmlCopy, CopyElementContentsToStringWithoutEndTag) {
    TEXT_STREAM in;
    in.init_read_buffer("  <a>1</a>\n");
    std::string out = "old";
    // Capturing has to start before the call, or the message would go to the real standard error.
    testing::internal::CaptureStderr();
    EXPECT_EQ(copy_element_contents(in, "</x>", out), ERR_XML_PARSE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "copy_element_contents(): no end tag\n");
    EXPECT_EQ(out, "  <a>1</a>\n");
}

TEST(XmlCopy, CopyElementContentsToBuffer) {
    // The 18 characters before the end tag need a text below len - 1.
    struct {
        const char* text;
        int len;
        int retval;
        const char* out;
    } cases[] = {
        {ELEMENT_LINES, 64, 0, "  <a>1</a>\n  <b/>\n"},
        {ELEMENT_LINES, 20, 0, "  <a>1</a>\n  <b/>\n"},
        {ELEMENT_LINES, 19, ERR_XML_PARSE, "  <a>1</a>\n"},
        {"  <a>1</a>\n", 64, ERR_XML_PARSE, "  <a>1</a>\n"},
    };
    // With len 19 the first line brings 11 characters and is kept; the second would make 18, which
    // equals len - 1, so it is refused and only the first line remains.
    for (const auto& c : cases) {
        TEXT_STREAM in;
        in.init_read_buffer(c.text);
        char out[64];
        EXPECT_EQ(copy_element_contents(in, "</project_preferences>", out, c.len), c.retval)
            << c.len;
        EXPECT_STREQ(out, c.out) << c.len;
    }
}

TEST(XmlCopy, DupElementWrapsTheLinesInTags) {
    // The first line stands for what follows an already consumed start tag. The word "tail" shares
    // a line with the end tag and is therefore lost.
    MEM_FILE file(" rest of start line\n<a>1</a>\n  tail</project_preferences>\nafter\n");
    char* out = nullptr;
    ASSERT_EQ(dup_element(file.f, "project_preferences", &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out,
                 "<project_preferences>\n rest of start line\n<a>1</a>\n"
                 "</project_preferences>\n");
    free(out);
    EXPECT_EQ(file.rest(), "after\n");
}

TEST(XmlCopy, DupElementWithoutEndTagFails) {
    MEM_FILE file("<a>1</a>\n");
    // Starts as null so that the last check can tell that a failure did not assign it.
    char* out = nullptr;
    EXPECT_EQ(dup_element(file.f, "project_preferences", &out), ERR_XML_PARSE);
    EXPECT_EQ(out, nullptr);
}

TEST(XmlCopy, AppendRealloc) {
    // Starting from null covers the first allocation, and the empty tail covers an append that
    // leaves the length at 2.
    char* s = nullptr;
    ASSERT_EQ(append_realloc(&s, "ab"), 0);
    ASSERT_EQ(append_realloc(&s, ""), 0);
    ASSERT_EQ(append_realloc(&s, "cd"), 0);
    EXPECT_STREQ(s, "abcd");
    free(s);
}

TEST(XmlCopy, CopyElementLinesToBuffer) {
    struct {
        const char* text;
        int len;
        int retval;
        const char* out;
        const char* rest;
    } cases[] = {
        {"ab\ncd\n</e>\nafter\n", 64, 0, "ab\ncd\n", "after\n"},
        // A line that does not fit marks the result; the copy goes on to
        // the end tag.
        {"ab\nlong line\ncd\n</e>\nafter\n", 8, ERR_XML_PARSE, "ab\ncd\n", "after\n"},
        {"ab\ncd\n", 64, ERR_XML_PARSE, "ab\ncd\n", ""},
    };
    // With len 8 a text must stay below 7 characters: "ab\n" makes 3, the long line would make 13
    // and is skipped, and "cd\n" makes 6 and still fits.
    for (const auto& c : cases) {
        MEM_FILE file(c.text);
        char out[64];
        EXPECT_EQ(copy_element_lines(file.f, "</e>", out, c.len), c.retval) << c.text;
        EXPECT_STREQ(out, c.out) << c.text;
        EXPECT_EQ(file.rest(), c.rest) << c.text;
    }
}

// Lines of 100 characters fill the first 4000000 bytes exactly. At n = 3999900 the next line needs
// 4000001 bytes with its spare one, which forces the doubling; body ends at 4000100 characters.
TEST(XmlCopy, CopyElementLinesToHeapGrowsPastItsFirstSize) {
    std::string line = std::string(99, 'x') + "\n";
    std::string body;
    while (body.size() <= 4000000) body += line;
    MEM_FILE file(body + "</e>\nafter\n");
    char* out = nullptr;
    ASSERT_EQ(copy_element_lines(file.f, "</e>", &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out), body);
    free(out);
    EXPECT_EQ(file.rest(), "after\n");
}

TEST(XmlCopy, CopyElementLinesToHeapWithoutEndTagFails) {
    MEM_FILE file("ab\n");
    char* out = nullptr;
    EXPECT_EQ(copy_element_lines(file.f, "</e>", &out), ERR_XML_PARSE);
    EXPECT_EQ(out, nullptr);
}

TEST(XmlCopy, CopyStreamCopiesTheRest) {
    // The sizes lie around the 1024-byte block: 1024 and 2048 end with an empty read, 2500 with a
    // block of 452.
    for (size_t size : {1, 1023, 1024, 2048, 2500}) {
        std::string data;
        for (size_t i = 0; i < size; i++) data += (char)('a' + i % 26);
        MEM_FILE in("skip" + data);
        // Copying starts at the current position, so the four characters of "skip" must not appear
        // in the result.
        fseek(in.f, 4, SEEK_SET);
        char* copied = nullptr;
        size_t copied_size = 0;
        FILE* out = open_memstream(&copied, &copied_size);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(copy_stream(in.f, out), 0) << size;
        // open_memstream guarantees copied and copied_size only after a flush or close, so the
        // stream is closed before they are read. The buffer stays ours to free.
        fclose(out);
        EXPECT_EQ(std::string(copied, copied_size), data) << size;
        free(copied);
    }
}

TEST(XmlCopy, CopyStreamReportsShortWrite) {
    MEM_FILE in(std::string(100, 'x'));
    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // Without buffering the write reaches the full device inside fwrite; a buffered stream could
    // accept the 100 bytes and fail only on closing.
    setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(copy_stream(in.f, full), ERR_FWRITE);
    fclose(full);
}

}  // namespace
