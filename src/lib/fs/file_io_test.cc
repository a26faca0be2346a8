/*
 * Tests opening, reading and copying on real files, with failures provoked from the system itself:
 * a socket that cannot be opened, a directory that opens but cannot be read, a file-size limit.
 * Tests that change the user or the limits of the process do so through run_in_child, so the tests
 * after them are unaffected. In those children 99 means that the set-up failed and 1 that
 * copy_file gave the wrong result.
 */
#include "lib/fs/file_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "lib/fs/file_info.h"
#include "lib/text/error_codes.h"
#include "lib/text/strings.h"
#include "lib/util/clock.h"
#include "support/child_process.h"
#include "support/temp_dir_test.h"

namespace {

class FopenRetryTest : public TempDirTest {};

TEST_F(FopenRetryTest, MissingFileForReadingIsNullWithoutWaiting) {
    // Any failure other than this one waits a random time below a second;
    // five such waits in a row would almost surely add up to far more.
    const std::string missing = path("missing");
    double t0 = now_seconds();
    // All four contain 'r', so the existence check answers before any open, even for the modes
    // that also write.
    for (const char* mode : {"r", "rb", "r+", "r+b"}) {
        EXPECT_EQ(fopen_retry(missing.c_str(), mode), nullptr) << mode;
    }
    EXPECT_EQ(fopen_retry(missing.c_str(), "r"), nullptr);
    EXPECT_LT(now_seconds() - t0, 0.5);
    EXPECT_FALSE(path_exists_nofollow(missing.c_str()));
}

TEST_F(FopenRetryTest, WriteInMissingDirectoryIsNull) {
    // Mode "w" passes over the existence check, so this goes through the failing open and its one
    // random wait.
    EXPECT_EQ(fopen_retry(path("no_such_dir/file").c_str(), "w"), nullptr);
    EXPECT_FALSE(file_exists(path("no_such_dir").c_str()));
}

TEST_F(FopenRetryTest, OpensForWritingAndReading) {
    FILE* f = fopen_retry(path("f").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("hello", f);
    fclose(f);
    f = fopen_retry(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    // Reading one byte less than the buffer keeps the last zero of the initializer as the
    // terminator.
    EXPECT_EQ(fread(buf, 1, sizeof(buf) - 1, f), 5u);
    EXPECT_STREQ(buf, "hello");
    fclose(f);
}

TEST_F(FopenRetryTest, StreamIsClosedAcrossExec) {
    write_file("f", "x");
    // The file has to exist for "r"; "w" then empties it, which does not matter because only the
    // descriptor is examined.
    for (const char* mode : {"r", "w", "a+"}) {
        FILE* f = fopen_retry(path("f").c_str(), mode);
        ASSERT_NE(f, nullptr) << mode;
        EXPECT_FALSE(fd_open_after_exec(fileno(f))) << mode;
        // The same file without close-on-exec shows that the probe sees an
        // inherited descriptor.
        int inherited = dup(fileno(f));
        // dup never copies the close-on-exec flag, so the flag is the only difference between the
        // two descriptors probed.
        ASSERT_GE(inherited, 0);
        EXPECT_TRUE(fd_open_after_exec(inherited)) << mode;
        close(inherited);
        fclose(f);
    }
}

}  // namespace

namespace {

// A file whose every byte depends on its position, so any window of it is
// told apart from any other.
std::string numbered_text(size_t n) {
    // Each number is the offset at which it stands: "0,2,4,6,8,10,13,". The loop may overshoot, so
    // resize cuts the last number: n = 5 gives "0,2,4".
    std::string s;
    while (s.size() < n) s += std::to_string(s.size()) + ",";
    s.resize(n);
    return s;
}

class ReadFileTest : public TempDirTest {};

TEST_F(ReadFileTest, ReadsWholeFileOrHeadOrTail) {
    const std::string text = numbered_text(10000);
    write_file("log", text);
    struct Case {
        int max_len;
        bool tail;
        std::string expected;
    };
    // A max_len of 0 means no limit, so tail has no effect there. A limit of 10000 equals the size
    // and cuts nothing. The tail of 4096 starts at byte 10000 - 4096 = 5904, and the tail of 1 is
    // the byte at 9999.
    const Case cases[] = {
        {0, false, text},
        {0, true, text},
        {4096, false, text.substr(0, 4096)},
        {4096, true, text.substr(10000 - 4096)},
        {10000, true, text},
        {20000, true, text},
        {1, true, text.substr(9999)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "max_len " << c.max_len << " tail " << c.tail);
        // Old text that must be gone after each read.
        std::string s = "old";
        EXPECT_EQ(read_file_string(path("log").c_str(), s, c.max_len, c.tail), 0);
        EXPECT_EQ(s, c.expected);
    }
}

TEST_F(ReadFileTest, MallocBufferHoldsAllBytesStringStopsAtNul) {
    // The explicit length is needed: built from the literal alone, the string would end at the
    // inner NUL.
    const std::string text("ab\0cd", 5);
    write_file("bin", text);
    char* buf = nullptr;
    ASSERT_EQ(read_file_malloc(path("bin").c_str(), buf), 0);
    ASSERT_NE(buf, nullptr);
    // Six bytes are compared: the five of the file and the NUL added after them.
    EXPECT_EQ(std::string(buf, 6), std::string("ab\0cd\0", 6));
    free(buf);
    std::string s;
    EXPECT_EQ(read_file_string(path("bin").c_str(), s), 0);
    EXPECT_EQ(s, "ab");
}

TEST_F(ReadFileTest, EmptyFileGivesEmptyText) {
    write_file("empty", "");
    std::string s = "old";
    EXPECT_EQ(read_file_string(path("empty").c_str(), s), 0);
    EXPECT_EQ(s, "");
}

TEST_F(ReadFileTest, MissingFileIsNotFoundAndEmptiesString) {
    std::string s = "old";
    EXPECT_EQ(read_file_string(path("missing").c_str(), s), ERR_NOT_FOUND);
    EXPECT_EQ(s, "");
}

// A socket in the file system exists for stat but cannot be opened by fopen,
// whoever the user is.
void bind_socket(const std::string& p) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // Strictly less, so that the terminating NUL fits too. ASSERT returns only from this helper;
    // the calling test goes on.
    ASSERT_LT(p.size(), sizeof(addr.sun_path));
    strlcpy(addr.sun_path, p.c_str(), sizeof(addr.sun_path));
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // Closing the socket leaves its name in the file system, which is all the tests need.
    close(fd);
}

TEST_F(ReadFileTest, UnopenableFileIsFopenFailure) {
    bind_socket(path("sock"));
    std::string s;
    // The size lookup succeeds on a socket, so the error comes from the open and is not
    // ERR_NOT_FOUND.
    EXPECT_EQ(read_file_string(path("sock").c_str(), s), ERR_FOPEN);
}

class CopyFileTest : public TempDirTest {
  protected:
    mode_t mode_of(const std::string& name) const {
        struct stat sbuf;
        EXPECT_EQ(stat(path(name).c_str(), &sbuf), 0) << name;
        return sbuf.st_mode & 07777;
    }
};

TEST_F(CopyFileTest, CopiesBytesAcrossBlocksAndReplacesOldContent) {
    // Three full blocks and a last one of 17 bytes, 196625 in all. The old target is longer,
    // 262144 bytes, so its end would show if it were not truncated.
    const std::string text = numbered_text(3 * 65536 + 17);
    write_file("from", text);
    write_file("to", numbered_text(4 * 65536));
    EXPECT_EQ(copy_file(path("from").c_str(), path("to").c_str()), 0);
    EXPECT_EQ(read_file("to"), text);
}

TEST_F(CopyFileTest, KeepsPermissionBits) {
    // 04750 depends on the order in copy_file: chown can clear the set-user-ID bit, so chmod has
    // to come after it.
    for (mode_t mode : {0600, 0640, 0755, 0604, 04750}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        write_file("from", "data");
        ASSERT_EQ(chmod(path("from").c_str(), mode), 0);
        // Without this the copy would reuse the file of the round before, with its mode, instead
        // of creating one.
        unlink(path("to").c_str());
        EXPECT_EQ(copy_file(path("from").c_str(), path("to").c_str()), 0);
        EXPECT_EQ(mode_of("to"), mode);
    }
}

TEST_F(CopyFileTest, LinkSourceGivesTargetsModeNotLinks) {
    write_file("target", "data");
    ASSERT_EQ(chmod(path("target").c_str(), 0600), 0);
    ASSERT_EQ(symlink(path("target").c_str(), path("link").c_str()), 0);
    EXPECT_EQ(copy_file(path("link").c_str(), path("to").c_str()), 0);
    EXPECT_EQ(read_file("to"), "data");
    EXPECT_EQ(mode_of("to"), 0600u);
    EXPECT_FALSE(is_symlink(path("to").c_str()));
}

TEST_F(CopyFileTest, KeepsOwnerAndGroupWhenPermitted) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    write_file("from", "data");
    // Root creates the copy, so owner 4321 can only come from the chown in copy_file.
    ASSERT_EQ(chown(path("from").c_str(), 4321, 8765), 0);
    EXPECT_EQ(copy_file(path("from").c_str(), path("to").c_str()), 0);
    struct stat sbuf;
    ASSERT_EQ(stat(path("to").c_str(), &sbuf), 0);
    EXPECT_EQ(sbuf.st_uid, 4321u);
    EXPECT_EQ(sbuf.st_gid, 8765u);
}

TEST_F(CopyFileTest, FailingChownKeepsResultAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to own a file another user can read";
    // An unprivileged child copies root's file: its chown to root fails.
    write_file("from", "data");
    // Read permission for others lets the child open root's file, and the open directory below
    // lets it create the copy.
    ASSERT_EQ(chmod(path("from").c_str(), 0604), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    int status = run_in_child([&] {
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (setgid(65534) || setuid(65534)) return 99;
        return copy_file(path("from").c_str(), path("to").c_str()) == 0 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    struct stat sbuf;
    ASSERT_EQ(stat(path("to").c_str(), &sbuf), 0);
    // The copy stays with the child that created it, and as its owner the child may still set the
    // mode.
    EXPECT_EQ(sbuf.st_uid, 65534u);
    EXPECT_EQ(sbuf.st_mode & 07777, 0604u);
    EXPECT_EQ(read_file("to"), "data");
}

TEST_F(CopyFileTest, UnopenableEndsAreFopenFailures) {
    write_file("from", "data");
    bind_socket(path("sock"));
    EXPECT_EQ(copy_file(path("missing").c_str(), path("to").c_str()), ERR_FOPEN);
    // The source is opened first, so a missing one leaves no empty target behind.
    EXPECT_FALSE(path_exists_nofollow(path("to").c_str()));
    EXPECT_EQ(copy_file(path("sock").c_str(), path("to").c_str()), ERR_FOPEN);
    EXPECT_EQ(copy_file(path("from").c_str(), path("no_dir/to").c_str()), ERR_FOPEN);
}

TEST_F(CopyFileTest, ReadErrorIsNotASuccessfulCopy) {
    // A directory opens for reading but every read fails.
    ASSERT_EQ(mkdir(path("dir").c_str(), 0700), 0);
    // fread returns 0 here just as at the end of a file; only ferror tells the two apart.
    EXPECT_EQ(copy_file(path("dir").c_str(), path("to").c_str()), ERR_FREAD);
}

TEST_F(CopyFileTest, WriteFailureIsFwriteFailure) {
    // A file-size limit makes writes fail past a point: within the copy loop
    // for a large file, only at the final flush for a small one.
    struct Case {
        size_t size;
        rlim_t limit;
    };
    // With 200000 bytes the first 65536-byte block already exceeds the limit of 1000. The 100
    // bytes fit in the stream's buffer, so their limit of 50 is met only when fclose writes them.
    for (const Case& c : {Case{200000, 1000}, Case{100, 50}}) {
        SCOPED_TRACE(testing::Message() << "size " << c.size);
        write_file("from", numbered_text(c.size));
        int status = run_in_child([&] {
            // By default SIGXFSZ kills the process; ignored, it lets the write fail with an error
            // that copy_file can report.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {c.limit, c.limit};
            if (setrlimit(RLIMIT_FSIZE, &rl)) return 99;
            return copy_file(path("from").c_str(), path("to").c_str()) == ERR_FWRITE ? 0 : 1;
        });
        EXPECT_EQ(status, 0);
    }
}

}  // namespace
