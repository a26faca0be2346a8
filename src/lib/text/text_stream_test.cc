/*
 * Checks the stream adaptor on fixed buffers, a memory buffer, strings and real files. Writing
 * tests compare both the stored text and the returned length, since these differ once output is
 * cut. Reading tests follow the cursor through characters, lines and the end of input, where
 * strings and files behave differently. The file tests use a fixture that supplies the paths and
 * the helpers for reading and writing whole files.
 */
#include "lib/text/text_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/text/mfile.h"
#include "support/temp_dir_test.h"

TEST(TextStreamWrite, FixedBufferCutsAndReportsFullLength) {
    char buf[16];
    memset(buf, 'Z', sizeof(buf));
    TEXT_STREAM ts;
    // The stream is told of 10 bytes while the array has 16, so the last 6 can show a write past
    // the stated size.
    ts.init_write_buffer(buf, 10);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ts.printf("%s", "abcdefghijkl"), 12);
    EXPECT_STREQ(buf, "abcdefghi");
    for (int i = 10; i < 16; i++) EXPECT_EQ(buf[i], 'Z') << i;
}

TEST(TextStreamWrite, FixedBufferAppendsAtEndOfText) {
    char buf[10];
    TEXT_STREAM ts;
    ts.init_write_buffer(buf, sizeof(buf));
    EXPECT_EQ(ts.printf("<a>%d</a>", 1), 8);
    EXPECT_EQ(ts.printf("%s", "xyz"), 3);
    EXPECT_STREQ(buf, "<a>1</a>x");
    // The buffer already holds 9 characters and the NUL, so nothing is added, yet the length of
    // the new text is still returned.
    EXPECT_EQ(ts.printf("more"), 4);
    EXPECT_STREQ(buf, "<a>1</a>x");
}

// Both targets are attached at once; printf tests mf before f, so the text goes to the memory
// buffer.
TEST(TextStreamWrite, MfileTargetWinsOverFile) {
    MFILE m;
    TEXT_STREAM ts;
    ts.init_file(stdout);
    ts.init_mfile(m);
    EXPECT_EQ(ts.printf("<n>%d</n>\n", 42), 10);
    EXPECT_EQ(std::string(m.buf, m.len), "<n>42</n>\n");
}

TEST(TextStreamRead, ReadCharDeliversEveryByteThenEnd) {
    // The middle byte would be negative as a signed char; it must come back as 255 and not be
    // taken for the end.
    const char s[] = "\x61\xFF\x62";
    TEXT_STREAM ts;
    ts.init_read_buffer(s);
    EXPECT_EQ(ts.read_char(), 0x61);
    EXPECT_EQ(ts.read_char(), 0xFF);
    EXPECT_EQ(ts.read_char(), 0x62);
    EXPECT_EQ(ts.read_char(), -1);
    EXPECT_EQ(ts.read_char(), -1);
}

TEST(TextStreamRead, UnreadCharGivesBackLastByte) {
    TEXT_STREAM ts;
    ts.init_read_buffer("ab");
    EXPECT_EQ(ts.read_char(), 'a');
    ts.unread_char('a');
    EXPECT_EQ(ts.read_char(), 'a');
    EXPECT_EQ(ts.read_char(), 'b');
    EXPECT_EQ(ts.read_char(), -1);
    // Giving back the end of input does not step back over the last byte.
    ts.unread_char(-1);
    EXPECT_EQ(ts.read_char(), -1);
}

TEST(TextStreamRead, ReadLineFromString) {
    struct Case {
        const char* s;
        int len;
        std::vector<std::string> want;
    } cases[] = {
        {"a\nb", 80, {"a\n"}},  // a last line without line feed is never returned
        {"one\ntwo\n", 80, {"one\n", "two\n"}},
        {"\n\nx", 80, {"\n", "\n"}},
        {"", 80, {}},
        {"abcdef\nxy\n", 4, {"abc", "xy\n"}},  // the rest of a cut line is lost
        {"abc\n", 1, {""}},
    };
    for (const Case& c : cases) {
        TEXT_STREAM ts;
        ts.init_read_buffer(c.s);
        char buf[80];
        std::vector<std::string> got;
        while (ts.read_line(buf, c.len)) got.push_back(buf);
        EXPECT_EQ(got, c.want) << c.s;
    }
}

// The line read starts after the '<' already taken, and the next character comes from the
// following line.
TEST(TextStreamRead, CharsAndLinesShareTheCursor) {
    TEXT_STREAM ts;
    ts.init_read_buffer("<x>\nrest\n");
    EXPECT_EQ(ts.read_char(), '<');
    char buf[16];
    ASSERT_NE(ts.read_line(buf, sizeof(buf)), nullptr);
    EXPECT_STREQ(buf, "x>\n");
    EXPECT_EQ(ts.read_char(), 'r');
    EXPECT_TRUE(ts.at_end());  // a string is always "at end" for at_end
}

using TextStreamFile = TempDirTest;

TEST_F(TextStreamFile, ReadsCharsAndLinesFromFile) {
    write_file("in.txt", "one\ntwo");
    FILE* f = fopen(path("in.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    TEXT_STREAM ts;
    ts.init_file(f);
    // feof turns true only after a read has met the end, so a newly opened file is not at its end.
    EXPECT_FALSE(ts.at_end());
    EXPECT_EQ(ts.read_char(), 'o');
    ts.unread_char('o');
    char buf[16];
    ASSERT_NE(ts.read_line(buf, sizeof(buf)), nullptr);
    EXPECT_STREQ(buf, "one\n");
    // A file's last line comes back without its line feed, as fgets gives it.
    ASSERT_NE(ts.read_line(buf, sizeof(buf)), nullptr);
    EXPECT_STREQ(buf, "two");
    EXPECT_EQ(ts.read_line(buf, sizeof(buf)), nullptr);
    EXPECT_EQ(ts.read_char(), -1);
    EXPECT_TRUE(ts.at_end());
    fclose(f);
}

TEST_F(TextStreamFile, WritesToFile) {
    FILE* f = fopen(path("out.xml").c_str(), "w");
    ASSERT_NE(f, nullptr);
    TEXT_STREAM ts;
    ts.init_file(f);
    EXPECT_EQ(ts.printf("<v>%.1f</v>\n", 2.5), 11);
    // Closing flushes the buffered output, so it must come before the file is read back.
    fclose(f);
    EXPECT_EQ(read_file("out.xml"), "<v>2.5</v>\n");
}
