/*
 * Checks the text helpers mostly with tables of inputs and exact results. Where a function takes a
 * capacity, the buffer is often filled with a marker beforehand, so that a write beyond the stated
 * size shows up as well as a wrong text. In-place functions get a fresh writable array for each
 * case, because they change their input. The cases stay close to the edges: empty text, a text
 * that just fits, and one that is cut.
 */
#include "lib/text/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "lib/text/error_codes.h"

TEST(Strlcpy, CopiesWithinSizeAndReturnsSourceLength) {
    struct Case {
        const char* src;
        size_t size;
        const char* want;
    } cases[] = {
        {"abcdef", 4, "abc"}, {"abc", 4, "abc"}, {"ab", 4, "ab"}, {"abc", 1, ""}, {"", 4, ""},
    };
    for (const Case& c : cases) {
        char buf[8];
        // The 'Z' filling makes a stray write visible; the loop at the end checks that the bytes
        // from c.size onward still hold it.
        memset(buf, 'Z', sizeof(buf));
        EXPECT_EQ(strlcpy(buf, c.src, c.size), strlen(c.src)) << c.src << " " << c.size;
        EXPECT_STREQ(buf, c.want) << c.src << " " << c.size;
        for (size_t i = c.size; i < sizeof(buf); i++) EXPECT_EQ(buf[i], 'Z') << c.src << " " << i;
    }
}

TEST(Strlcpy, SizeZeroWritesNothing) {
    char buf[4] = "xyz";
    // The full source length comes back even though nothing is copied, which lets a caller find
    // out the size it needs.
    EXPECT_EQ(strlcpy(buf, "abcdef", 0), 6u);
    EXPECT_STREQ(buf, "xyz");
}

TEST(Strlcat, AppendsWithinSizeAndReturnsJoinedLength) {
    struct Case {
        const char* dst;
        const char* src;
        size_t size;
        const char* want;
    } cases[] = {
        {"ab", "cd", 8, "abcd"},  {"ab", "cdef", 5, "abcd"},
        {"abc", "def", 4, "abc"},  // dst already fills the buffer
        {"", "abcdef", 4, "abc"}, {"ab", "", 4, "ab"},
    };
    for (const Case& c : cases) {
        char buf[8];
        memset(buf, 'Z', sizeof(buf));
        strcpy(buf, c.dst);
        // The expected length is taken from the case strings, not from buf, which the call may
        // already have changed. For "abc" + "def" in 4 bytes it is 6 although nothing is appended.
        EXPECT_EQ(strlcat(buf, c.src, c.size), strlen(c.dst) + strlen(c.src)) << c.dst << c.src;
        EXPECT_STREQ(buf, c.want) << c.dst << "+" << c.src;
        for (size_t i = c.size; i < sizeof(buf); i++) EXPECT_EQ(buf[i], 'Z') << c.dst << " " << i;
    }
}

TEST(Strlcat, UnterminatedDestinationIsNotReadPastSize) {
    // The four letters leave no place for a NUL. The destination then counts as 4, its full size,
    // and 4 + 2 gives the expected 6; memcmp is used below because buf is not a valid C string.
    char buf[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(strlcat(buf, "xy", sizeof(buf)), 6u);
    EXPECT_EQ(memcmp(buf, "abcd", 4), 0);
}

struct StripCase {
    const char* in;
    const char* want;
};

// Both overloads run over this one table, so they are held to the same results. In the row with
// 0x85 at both ends the inner blanks stay, because each scan stops at the outer byte before
// reaching them.
const StripCase strip_cases[] = {
    {"  x\t", "x"},
    {"   ", ""},
    {"", ""},
    {"x", "x"},
    {"\n\r a b \r\n", "a b"},
    {"\v\fword", "word"},
    // Bytes 0x80-0xFF stop the stripping on both sides.
    {" \xA0x\xA0 ", "\xA0x\xA0"},
    {"\x85 x \x85", "\x85 x \x85"},
    {" \xC3\xA9 ", "\xC3\xA9"},
};

TEST(StripWhitespace, CharBufferForm) {
    for (const StripCase& c : strip_cases) {
        char buf[32];
        // A string literal must not be modified, so each case is copied into a local array first.
        strcpy(buf, c.in);
        strip_whitespace(buf);
        EXPECT_STREQ(buf, c.want) << "input [" << c.in << "]";
    }
}

TEST(StripWhitespace, StringForm) {
    for (const StripCase& c : strip_cases) {
        std::string s = c.in;
        strip_whitespace(s);
        EXPECT_EQ(s, c.want) << "input [" << c.in << "]";
    }
}

// Matches do not overlap and are taken from the left: in "aaaa" the pattern "aa" is found at 0 and
// 2, giving "bb". An empty replacement simply drops the matches.
TEST(ReplaceAll, ReplacesEveryOccurrence) {
    struct Case {
        const char* src;
        const char* from;
        const char* to;
        const char* want;
    } cases[] = {
        {"a-b-c", "-", "+-+", "a+-+b+-+c"},
        {"%s and %s", "%s", "", " and "},
        {"aaaa", "aa", "b", "bb"},
        {"no match", "xyz", "q", "no match"},
        {"", "a", "b", ""},
        {"keep", "", "X", "keep"},  // an empty pattern replaces nothing
    };
    for (const Case& c : cases) {
        char buf[64];
        EXPECT_EQ(replace_all(c.src, buf, sizeof(buf), c.from, c.to), 0) << c.src;
        EXPECT_STREQ(buf, c.want) << c.src;
    }
}

// For "axb" with len 5 the limit is 4 and the replacement has 3 bytes. At output length 0 the sum
// is 3, so 'a' is copied; at length 1 it is 4, so the copy stops before the replacement. "abcdef"
// with an empty replacement can use all 3 bytes before the NUL.
TEST(ReplaceAll, OverflowCutsOutputAndReturnsBufferOverflow) {
    struct Case {
        const char* src;
        const char* from;
        const char* to;
        int len;
        const char* want;
    } cases[] = {
        // Stops before the step at which output + strlen(to) reaches len - 1.
        {"hello world", "o", "0", 8, "hell0 "},
        {"axb", "x", "XYZ", 5, "a"},
        {"abcdef", "z", "", 4, "abc"},
        {"abc", "b", "", 1, ""},
    };
    for (const Case& c : cases) {
        char buf[16];
        memset(buf, 'Z', sizeof(buf));
        EXPECT_EQ(replace_all(c.src, buf, c.len, c.from, c.to), ERR_BUFFER_OVERFLOW) << c.src;
        EXPECT_STREQ(buf, c.want) << c.src;
        // Nothing at or beyond the given capacity may change, not even by the terminator.
        for (int i = c.len; i < 16; i++) EXPECT_EQ(buf[i], 'Z') << c.src << " " << i;
    }
}

// The limit is 3 here. Before the second step the sum is 1 + 1 = 2, still below it, so both
// characters go through and the result is 0.
TEST(ReplaceAll, OutputJustBelowLimitSucceeds) {
    char buf[4];
    EXPECT_EQ(replace_all("ab", buf, sizeof(buf), "a", "b"), 0);
    EXPECT_STREQ(buf, "bb");
}

TEST(EnsureNewline, AppendsLineFeedOnlyWhenMissing) {
    // strdup supplies the heap block that realloc requires. From here on only the returned pointer
    // is used, as the original may have moved.
    char* s = ensure_newline(strdup("abc"));
    EXPECT_STREQ(s, "abc\n");
    char* same = ensure_newline(s);
    // Text that already ends with a line feed comes back at the same address, so s and same name
    // one block and it is freed once.
    EXPECT_EQ(same, s);
    EXPECT_STREQ(same, "abc\n");
    free(same);

    char* empty = ensure_newline(strdup(""));
    EXPECT_STREQ(empty, "\n");
    free(empty);
}

TEST(SplitCommandLine, QuotesGroupArgumentsAndAreRemoved) {
    char line[] = "a \"b c\" 'd'";
    char* argv[8];
    ASSERT_EQ(split_command_line(line, argv, 8), 3);
    EXPECT_STREQ(argv[0], "a");
    EXPECT_STREQ(argv[1], "b c");
    EXPECT_STREQ(argv[2], "d");
    EXPECT_EQ(argv[3], nullptr);
}

// Only the quote character that opened an argument closes it, so the double quotes inside '...'
// are kept. For '' the argument starts at the closing quote, which is overwritten with NUL,
// leaving an empty argument that still counts.
TEST(SplitCommandLine, WhitespaceAndUnclosedQuotes) {
    struct Case {
        const char* line;
        std::vector<std::string> want;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"  --ncpus 2  ", {"--ncpus", "2"}},
        {"x\t\ty\nz", {"x", "y", "z"}},
        {"a 'b \"c\" d' e", {"a", "b \"c\" d", "e"}},
        {"a \"open to end", {"a", "open to end"}},
        {"''", {""}},
    };
    for (const Case& c : cases) {
        char line[64];
        strcpy(line, c.line);
        char* argv[8];
        int n = split_command_line(line, argv, 8);
        // The range covers n pointers and copies their texts, leaving out the closing null, which
        // is checked separately.
        std::vector<std::string> got(argv, argv + n);
        EXPECT_EQ(got, c.want) << "line [" << c.line << "]";
        EXPECT_EQ(argv[n], nullptr) << "line [" << c.line << "]";
    }
}

TEST(SplitCommandLine, NeverWritesPastCapacity) {
    char line[] = "a b c d e";
    // A recognisable pointer value that is only compared, never followed. A slot that still holds
    // it was not written.
    char* canary = reinterpret_cast<char*>(0x1);
    char* argv[4] = {canary, canary, canary, canary};
    // Capacity 3 means two arguments and the null, so "c d e" is not returned and the fourth slot
    // stays untouched.
    ASSERT_EQ(split_command_line(line, argv, 3), 2);
    EXPECT_STREQ(argv[0], "a");
    EXPECT_STREQ(argv[1], "b");
    EXPECT_EQ(argv[2], nullptr);
    EXPECT_EQ(argv[3], canary);

    char line2[] = "a b";
    char* one[2] = {canary, canary};
    // With room for one pointer only the closing null fits, so no argument is stored.
    EXPECT_EQ(split_command_line(line2, one, 1), 0);
    EXPECT_EQ(one[0], nullptr);
    EXPECT_EQ(one[1], canary);
    // Capacity 0 leaves no room even for the null, so argv is not written at all.
    EXPECT_EQ(split_command_line(line2, one, 0), 0);
}

// Empty pieces at the start and in the middle are kept, but ",a" and "a,b," differ: the first
// gives an empty piece, the second gives none at its end. An empty text gives no pieces.
TEST(Split, PiecesBetweenDelimiters) {
    struct Case {
        const char* s;
        std::vector<std::string> want;
    } cases[] = {
        {"a,b,c", {"a", "b", "c"}}, {"a,b,", {"a", "b"}}, {"", {}},
        {"a,,b", {"a", "", "b"}},   {",a", {"", "a"}},    {"abc", {"abc"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.s, ','), c.want) << "[" << c.s << "]";
}

TEST(AddUnique, AppendsOnlyNewStrings) {
    std::vector<std::string> v;
    add_unique("a", v);
    add_unique("b", v);
    add_unique("a", v);
    // The comparison is exact, so "A" counts as new beside "a".
    add_unique("A", v);
    EXPECT_EQ(v, (std::vector<std::string>{"a", "b", "A"}));
}

// Markers are removed wherever they stand, without pairing: a closing one before an opening one
// vanishes too. A quote followed by a blank is no marker, so ordinary quoted text and parentheses
// stay.
TEST(StripTranslationMarkers, RemovesOpeningAndClosingMarkers) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"_(\"Hello\") world _(\"x\")", "Hello world x"}, {"plain", "plain"}, {"_(\"\")", ""},
        {"a \"quoted\" (word)", "a \"quoted\" (word)"},   {"\")_(\"", ""},
    };
    for (const Case& c : cases) {
        char buf[64];
        strcpy(buf, c.in);
        strip_translation_markers(buf);
        EXPECT_STREQ(buf, c.want) << c.in;
    }
}

TEST(SplitBracketGroups, SortsLeadingGroups) {
    struct Case {
        const char* s;
        const char* velto;
        const char* vbox;
        const char* rest;
    } cases[] = {
        {"[VELTO a][vbox b][x][y] tail", "[VELTO a]", "[vbox b]", "[x][y]"},
        {"no groups [VELTO]", "", "", ""},
        {"[x] [VELTO]", "", "", "[x]"},  // a blank ends the scan
        {"[VELTO 1][VELTO 2]", "[VELTO 2]", "", ""},
        {"[VELTO vbox][vbox]", "[VELTO vbox]", "[vbox]", ""},
        {"[x][unclosed", "", "", "[x]"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        // The old contents show that the outputs are cleared even when no group is found for them.
        char velto[32] = "old";
        char vbox[32] = "old";
        char rest[32] = "old";
        split_bracket_groups(c.s, velto, vbox, rest, sizeof(velto));
        EXPECT_STREQ(velto, c.velto) << c.s;
        EXPECT_STREQ(vbox, c.vbox) << c.s;
        EXPECT_STREQ(rest, c.rest) << c.s;
    }
}

// Each output has room for 7 characters and the NUL. "[abc]" takes 5, so only "[d" of the next
// group fits, and "[ghi]" then finds the buffer full.
TEST(SplitBracketGroups, OutputsAreCutToTheirSize) {
    char velto[8];
    char vbox[8];
    char rest[8];
    split_bracket_groups("[VELTO long][vbox long one][abc][def][ghi]", velto, vbox, rest, 8);
    EXPECT_STREQ(velto, "[VELTO ");
    EXPECT_STREQ(vbox, "[vbox l");
    EXPECT_STREQ(rest, "[abc][d");
}
