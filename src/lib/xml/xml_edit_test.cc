/*
 * Checks the in-place edits and the line walker against literal results, with most capacity cases
 * placed right at the cut. Those cases run in a GUARDED buffer, whose bytes behind the stated
 * length reveal a write past the end. Long-tail cases use 6000 characters to show that the text
 * behind a replacement is moved completely.
 */
#include "lib/xml/xml_edit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A buffer of `len` usable bytes holding `text`, followed by guard bytes that
// no edit may touch.
struct GUARDED {
    std::vector<char> bytes;
    int len;

    // Everything starts as 'G', then the text and its NUL are laid over the front. The 16 bytes
    // from len on must keep that value.
    GUARDED(const std::string& text, int size) : bytes(size + 16, 'G'), len(size) {
        EXPECT_LT(text.size(), (size_t)size) << "the text must fit its buffer";
        memcpy(bytes.data(), text.c_str(), text.size() + 1);
    }
    char* buf() { return bytes.data(); }
    bool guard_intact() const {
        for (size_t i = len; i < bytes.size(); i++)
            if (bytes[i] != 'G') return false;
        return true;
    }
};

// Three cases: only the first of two elements goes, a start without an end changes nothing, and
// neither does an end without a start.
TEST(XmlEdit, RemoveElement) {
    char buf[64] = "a<x>1</x>b<x>2</x>";
    EXPECT_TRUE(remove_element(buf, "<x>", "</x>"));
    EXPECT_STREQ(buf, "ab<x>2</x>");
    char open[64] = "a<x>1";
    EXPECT_FALSE(remove_element(open, "<x>", "</x>"));
    EXPECT_STREQ(open, "a<x>1");
    char none[64] = "a</x>";
    EXPECT_FALSE(remove_element(none, "<x>", "</x>"));
    EXPECT_STREQ(none, "a</x>");
}

TEST(XmlEdit, ReplaceMarker) {
    struct {
        const char* text;
        int len;
        const char* replacement;
        bool found;
        const char* out;
    } cases[] = {
        {"Hello MARK world", 64, "there", true, "Hello there world"},
        {"MARKMARK", 64, "", true, "MARK"},
        {"no marker", 64, "x", false, "no marker"},
        // Cut to len - 1: first the tail, then the text.
        {"ab MARK cd", 12, "0123", true, "ab 0123 cd"},
        {"ab MARK cd", 11, "012345", true, "ab 012345 "},
        {"ab MARK cd", 11, "0123456789", true, "ab 0123456"},
    };
    // The row with len 12 still fits, as its result has 10 characters. With len 11 the limit is
    // 10: six digits leave room for one character of the tail, while ten digits are themselves cut
    // to seven.
    for (const auto& c : cases) {
        GUARDED g(c.text, c.len);
        EXPECT_EQ(replace_marker(g.buf(), g.len, "MARK", c.replacement), c.found) << c.len;
        EXPECT_STREQ(g.buf(), c.out) << c.len;
        EXPECT_TRUE(g.guard_intact()) << c.len;
    }
}

// The five characters of "<new>" replace four, so the whole tail shifts right by one over its own
// old place.
TEST(XmlEdit, ReplaceMarkerKeepsLongTail) {
    std::string tail(6000, 't');
    GUARDED g("MARK" + tail, 7000);
    EXPECT_TRUE(replace_marker(g.buf(), g.len, "MARK", "<new>"));
    EXPECT_EQ(std::string(g.buf()), "<new>" + tail);
    EXPECT_TRUE(g.guard_intact());
}

TEST(XmlEdit, ReplaceElementText) {
    struct {
        const char* text;
        int len;
        const char* out;
    } cases[] = {
        {"<r><a>old</a><a>x</a></r>", 64, "<r><a>new text</a><a>x</a></r>"},
        {"<a></a>", 64, "<a>new text</a>"},
        {"<a>old", 64, "<a>old"},
        {"old</a>", 64, "old</a>"},
        {"<a>old</a>", 12, "<a>new text"},
        {"<a>old</a>", 11, "<a>new tex"},
    };
    // "<a>new text" has 11 characters. With len 12 it just fits and the end tag is lost; with len
    // 11 the last letter goes too.
    for (const auto& c : cases) {
        GUARDED g(c.text, c.len);
        replace_element_text(g.buf(), g.len, "<a>", "</a>", "new text");
        EXPECT_STREQ(g.buf(), c.out) << c.text << " " << c.len;
        EXPECT_TRUE(g.guard_intact()) << c.text;
    }
}

// Old and new text are equally long here, so the tail has to stay exactly where it is.
TEST(XmlEdit, ReplaceElementTextKeepsLongTail) {
    std::string tail = "</a>" + std::string(6000, 't');
    GUARDED g("<a>old" + tail, 7000);
    replace_element_text(g.buf(), g.len, "<a>", "</a>", "new");
    EXPECT_EQ(std::string(g.buf()), "<a>new" + tail);
}

TEST(XmlEdit, SelectVenue) {
    const char prefs[] =
        "<p>1</p>"
        "<venue name=\"home\"><p>2</p></venue>"
        "<q/>"
        "<venue name=\"work\"><p>3</p></venue>"
        "<r/>";
    struct {
        const char* venue;
        int len;
        const char* out;
    } cases[] = {
        {"home", 64, "<p>2</p>"},     {"work", 64, "<p>3</p>"}, {"school", 64, "<p>1</p><q/><r/>"},
        {"", 64, "<p>1</p><q/><r/>"}, {"home", 5, "<p>2"},      {"school", 11, "<p>1</p><q"},
    };
    // With len 5 four characters of the chosen block remain. With len 11 the eight of "<p>1</p>"
    // and two of "<q/>" remain, which shows the limit counting across separate pieces.
    for (const auto& c : cases) {
        // The filler must be replaced and not appended to; its four characters fit the smallest
        // len in the table.
        GUARDED g("junk", c.len);
        select_venue(prefs, c.venue, g.buf(), g.len);
        EXPECT_STREQ(g.buf(), c.out) << c.venue << " " << c.len;
        EXPECT_TRUE(g.guard_intact()) << c.venue;
    }
    char out[64];
    // The unclosed block is dropped when another venue is asked for, and read to the end of the
    // text when it is the one asked for.
    select_venue("<a/><venue name=\"x\">open", "y", out, sizeof(out));
    EXPECT_STREQ(out, "<a/>");
    select_venue("<venue name=\"x\">open", "x", out, sizeof(out));
    EXPECT_STREQ(out, "open");
}

TEST(XmlEdit, ReadLineFromBuffer) {
    const char text[] = "ab\n\nlonger line\nno line feed";
    const char* p = text;
    // Seven characters fit, so "longer line" is cut, yet the next call starts behind its line
    // feed.
    char out[8];
    std::vector<std::string> lines;
    while (read_line_from_buffer(out, sizeof(out), &p)) lines.push_back(out);
    // The empty line counts as a line and does not end the loop; only the missing line feed does,
    // leaving p at the last piece.
    EXPECT_EQ(lines, (std::vector<std::string>{"ab", "", "longer "}));
    EXPECT_STREQ(p, "no line feed");
}

}  // namespace
