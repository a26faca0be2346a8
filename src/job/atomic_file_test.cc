/*
 * Runs replace_file on real files in a temporary directory and checks the final content, what
 * remains under the temporary name, and the error code. The fixture turns short names into full
 * paths, so each test names files relative to that directory. Occupying the .tmp name beforehand
 * with a link, a file or a directory leads the tests into the branches a plain write does not
 * take.
 */
#include "job/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "lib/text/error_codes.h"
#include "support/temp_dir_test.h"

namespace {

class AtomicFile : public TempDirTest {
  protected:
    int replace(const std::string& name, const std::string& text) {
        return replace_file(path(name).c_str(), text.data(), text.size());
    }
    // lstat looks at the name itself, so even a dangling link counts as existing.
    bool exists(const std::string& name) const {
        struct stat st;
        return lstat(path(name).c_str(), &st) == 0;
    }
};

TEST_F(AtomicFile, CreatesAndReplacesWithoutLeavingTheTemporaryFile) {
    ASSERT_EQ(replace("state.xml", "first\n"), 0);
    EXPECT_EQ(read_file("state.xml"), "first\n");
    // The length is given because the literal holds a NUL: 6 + 1 + 10 = 17 bytes.
    ASSERT_EQ(replace("state.xml", std::string("second\0with a NUL", 17)), 0);
    EXPECT_EQ(read_file("state.xml"), std::string("second\0with a NUL", 17));
    // With length 0 the write loop never runs and an empty file is renamed into place.
    ASSERT_EQ(replace("state.xml", ""), 0);
    EXPECT_EQ(read_file("state.xml"), "");
    EXPECT_FALSE(exists("state.xml.tmp"));
    EXPECT_EQ(atomic_temp_name("state.xml"), "state.xml.tmp");
}

TEST_F(AtomicFile, LeftoverTemporaryFileIsStartedOverNotFollowed) {
    write_file("victim", "must stay");
    ASSERT_EQ(symlink(path("victim").c_str(), path("state.xml.tmp").c_str()), 0);
    ASSERT_EQ(replace("state.xml", "new\n"), 0);
    EXPECT_EQ(read_file("state.xml"), "new\n");
    EXPECT_EQ(read_file("victim"), "must stay");
    struct stat st;
    ASSERT_EQ(lstat(path("state.xml").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    write_file("state.xml.tmp", "half a checkpoint of a killed wri");
    ASSERT_EQ(replace("state.xml", "newer\n"), 0);
    EXPECT_EQ(read_file("state.xml"), "newer\n");
    EXPECT_FALSE(exists("state.xml.tmp"));
}

TEST_F(AtomicFile, FailuresLeaveTheOldFile) {
    write_file("state.xml", "old\n");
    // unlink fails on a directory with something other than ENOENT, so the call gives up before
    // writing.
    ASSERT_EQ(mkdir(path("state.xml.tmp").c_str(), 0755), 0);
    EXPECT_EQ(replace("state.xml", "new\n"), ERR_FOPEN);
    EXPECT_EQ(read_file("state.xml"), "old\n");
    ASSERT_EQ(rmdir(path("state.xml.tmp").c_str()), 0);

    // The final name is a non-empty directory: the rename fails.
    ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
    write_file("dir/inside", "x");
    EXPECT_EQ(replace("dir", "new\n"), ERR_RENAME);
    EXPECT_EQ(read_file("dir/inside"), "x");
    EXPECT_FALSE(exists("dir.tmp"));

    // A missing temporary file is tolerated by the unlink; it is the open that fails here.
    EXPECT_EQ(replace("no_such_dir/state.xml", "new\n"), ERR_FOPEN);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
