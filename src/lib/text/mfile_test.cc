/*
 * Exercises MFILE in two groups: tests on the TempDirTest fixture, which open real files and check
 * what reaches them, and plain tests of the memory buffer alone. Most appends are checked through
 * the public buf and len, since text reaches a file only by flush or close. Later tests cover the
 * moments when buf is null, after close or take_buffer, and the size limits of vprintf and write.
 */
#include "lib/text/mfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "lib/text/error_codes.h"
#include "support/temp_dir_test.h"

namespace {

// Builds the string from len rather than up to the first NUL, so a wrong len shows in the
// comparison. A null buffer is told apart from an empty one.
std::string contents(const MFILE& m) {
    return m.buf ? std::string(m.buf, m.len) : "<null>";
}

// Passes s as an argument, so the format stays "%s", which the refusal message checked below
// prints.
int print_string(MFILE& m, const std::string& s) {
    return m.printf("%s", s.c_str());
}

}  // namespace

using MfileTest = TempDirTest;

TEST_F(MfileTest, PrintfsAccumulateAndFlushWritesExactlyThem) {
    MFILE m;
    ASSERT_EQ(m.open(path("out.txt").c_str(), "w"), 0);
    EXPECT_EQ(m.printf("%s", "0123456789"), 10);
    EXPECT_EQ(m.printf("line %04d\n", 7), 10);
    EXPECT_EQ(m.printf("%c%c%c%c%c%c%c%c%c%c", 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'),
              10);
    // Three appends of 10 bytes each.
    EXPECT_EQ(m.len, 30);
    EXPECT_EQ(m.buf[30], '\0');
    EXPECT_EQ(contents(m), "0123456789line 0007\nabcdefghij");

    EXPECT_EQ(m.flush(), 0);
    EXPECT_EQ(m.len, 0);
    EXPECT_EQ(read_file("out.txt"), "0123456789line 0007\nabcdefghij");
    // The flush emptied the buffer but moved the file position, so tell counts the bytes written.
    EXPECT_EQ(m.tell(), 30);
    EXPECT_EQ(m.close(), 0);
    EXPECT_EQ(m.f, nullptr);
    EXPECT_EQ(m.buf, nullptr);
}

TEST_F(MfileTest, CloseFlushesPendingText) {
    MFILE m;
    ASSERT_EQ(m.open(path("out.txt").c_str(), "w"), 0);
    m.puts("<a>\n");
    m.write("xyz", 1, 3);
    m._putchar('\n');
    // There is no flush before this, so the file's content comes from the one inside close.
    EXPECT_EQ(m.close(), 0);
    EXPECT_EQ(read_file("out.txt"), "<a>\nxyz\n");
}

TEST_F(MfileTest, OpenFailureIsFopenError) {
    MFILE m;
    EXPECT_EQ(m.open(path("no/such/dir").c_str(), "w"), ERR_FOPEN);
    EXPECT_EQ(m.f, nullptr);
    EXPECT_EQ(m.tell(), -1);
}

TEST_F(MfileTest, FlushErrors) {
    // A read-only stream refuses the write.
    write_file("ro.txt", "");
    MFILE ro;
    ASSERT_EQ(ro.open(path("ro.txt").c_str(), "r"), 0);
    ro.puts("data");
    EXPECT_EQ(ro.flush(), ERR_FWRITE);
    // The text is discarded even though the write failed, so a second flush would not retry it.
    EXPECT_EQ(ro.len, 0);
    ro.close();

    // /dev/full takes the write into the stream buffer and fails the fflush.
    MFILE full;
    ASSERT_EQ(full.open("/dev/full", "w"), 0);
    full.puts("data");
    EXPECT_EQ(full.flush(), ERR_FFLUSH);
    full.close();

    // A pipe cannot be synced to disk.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    MFILE pipe;
    // With "r+" Linux opens both ends of the FIFO at once; "w" would block waiting for a reader.
    ASSERT_EQ(pipe.open(path("fifo").c_str(), "r+"), 0);
    pipe.puts("data");
    EXPECT_EQ(pipe.flush(), ERR_FSYNC);
    pipe.close();
}

TEST(Mfile, FlushWithoutFileKeepsText) {
    MFILE m;
    m.puts("kept");
    EXPECT_EQ(m.flush(), ERR_NULL);
    EXPECT_EQ(contents(m), "kept");
}

TEST(Mfile, AppendsReturnTheirCounts) {
    MFILE m;
    // The result counts items, not bytes: 3 items of 2 bytes append 6 characters.
    EXPECT_EQ(m.write("abcdef", 2, 3), 3u);
    EXPECT_EQ(m.puts("gh"), 2);
    EXPECT_EQ(m._putchar('i'), 'i');
    EXPECT_EQ(m.write("zz", 1, 0), 0u);
    EXPECT_EQ(contents(m), "abcdefghi");
    EXPECT_EQ(m.buf[m.len], '\0');
}

TEST(Mfile, VprintfRefusesTextOfHundredThousandBytes) {
    MFILE m;
    m.puts("before");
    testing::internal::CaptureStderr();
    EXPECT_EQ(print_string(m, std::string(100000, 'x')), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "ERROR: buffer too small in MFILE::vprintf()\n"
              "ERROR: format: %s\n"
              "ERROR: k=100000, BUFSIZE=100000\n");
    EXPECT_EQ(contents(m), "before");
    EXPECT_EQ(m.buf[m.len], '\0');

    // The longest text accepted: the limit of 100,000 includes the NUL.
    EXPECT_EQ(print_string(m, std::string(99999, 'y')), 99999);
    EXPECT_EQ(m.len, 6 + 99999);
    EXPECT_EQ(m.buf[m.len - 1], 'y');
    EXPECT_EQ(m.buf[m.len], '\0');
}

TEST(Mfile, VprintfStopsAtEmbeddedNul) {
    MFILE m;
    // vsnprintf counts 3 characters, but only the one before the NUL is appended, so the result
    // and the growth of len differ. The next append then lands directly behind the "a".
    EXPECT_EQ(m.printf("a%cb", '\0'), 3);
    EXPECT_EQ(m.len, 1);
    m.puts("c");
    EXPECT_EQ(contents(m), "ac");
}

// Every append reallocates buf, so formatting the buffer's own text into it
// must not read from the old allocation.
TEST(Mfile, PrintfOfItsOwnTextAppendsACopy) {
    MFILE m;
    m.puts("hello");
    // The result is the 7 characters of "[hello]"; with the 5 already there len becomes 12.
    EXPECT_EQ(m.printf("[%s]", m.buf), 7);
    EXPECT_STREQ(m.buf, "hello[hello]");
    EXPECT_EQ(m.len, 12);
}

TEST(Mfile, CloseWithoutOpenFreesBufferAndNextAppendStartsAnew) {
    MFILE m;
    m.puts("dropped");
    // Without a file nothing can be flushed, so close discards the text.
    EXPECT_EQ(m.close(), 0);
    EXPECT_EQ(m.buf, nullptr);
    EXPECT_EQ(m.len, 0);
    EXPECT_EQ(m.printf("%d", 12345), 5);
    EXPECT_EQ(contents(m), "12345");
}

TEST(Mfile, TakeBufferHandsOverTextAndLeavesEmptyFile) {
    MFILE m;
    m.puts("owned");
    char* b = nullptr;
    int n = -1;
    m.take_buffer(b, n);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(n, 5);
    EXPECT_STREQ(b, "owned");
    EXPECT_EQ(m.buf, nullptr);
    EXPECT_EQ(m.len, 0);

    m._putchar('x');
    ASSERT_NE(m.buf, nullptr);
    // The old block is still allocated here, so a new buffer must have another address; the append
    // therefore cannot touch the text handed over.
    EXPECT_NE(m.buf, b);
    EXPECT_EQ(contents(m), "x");
    EXPECT_STREQ(b, "owned");
    // The destructor of m frees only its new buffer; this one belongs to the test since
    // take_buffer.
    free(b);
}

TEST(Mfile, LargeAppendAfterTakeBufferGetsWholeSize) {
    MFILE m;
    char* b;
    int n;
    m.take_buffer(b, n);
    free(b);
    // Without a buffer, grow allocates the larger of 65,536 and the need, here 70,001 with the
    // NUL. A fresh buffer of the usual size would be too small.
    std::string big(70000, 'q');
    m.write(big.data(), 1, big.size());
    EXPECT_EQ(contents(m), big);
}

TEST(MfileDeathTest, AppendBeyondIntSizeEndsProcessWithStatusOne) {
    // Runs the death test's child by starting the test program afresh instead of continuing from a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MFILE m;
    m.puts("abc");
    // With 3 bytes held, grow accepts at most INT_MAX - 4 more, so it refuses before allocating.
    // The process exits before memcpy, which is why a source of one character is enough.
    EXPECT_EXIT(m.write("x", 1, static_cast<size_t>(INT_MAX)), testing::ExitedWithCode(1),
                "^ERROR: realloc\\(\\) failed in MFILE::write\\(\\); len 3 size 1 nitems "
                "2147483647\n$");
}
