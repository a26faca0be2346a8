/*
 * Runs the directory functions on real directories inside the temporary directory of TempDirTest,
 * checking both the return code and what is on disk afterwards. Modes and directory types are read
 * with lstat, so a symbolic link cannot pass for what it points to. Preconditions are built with
 * plain mkdir, chmod and symlink under ASSERT, which ends a test before a broken set-up can be
 * taken for a wrong result.
 */
#include "lib/fs/directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/fs/dir_listing.h"
#include "lib/fs/file_info.h"
#include "lib/text/error_codes.h"
#include "support/temp_dir_test.h"

namespace {

class DirectoriesTest : public TempDirTest {
  protected:
    // The mask drops the file type but keeps the set-ID and sticky bits, so 02771 can be told from
    // 0771.
    mode_t mode_of(const std::string& name) const {
        struct stat sbuf;
        EXPECT_EQ(lstat(path(name).c_str(), &sbuf), 0) << name;
        return sbuf.st_mode & 07777;
    }
};

TEST_F(DirectoriesTest, MakeDirGivesMode0771WhateverTheUmask) {
    // A bare mkdir with 0771 would give 0700 under 077, 0751 under 022 and 0 under 0777; only
    // umask 0 leaves the mode whole.
    for (mode_t mask : {077, 0, 022, 0777}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        // to_string writes decimal, so the rounds make d63, d0, d18 and d511, four different names
        // in one directory.
        const std::string name = "d" + std::to_string(mask);
        mode_t old = umask(mask);
        int retval = make_dir(path(name).c_str());
        // The umask can only be read by setting it: this call restores the old one and returns the
        // one make_dir left behind.
        mode_t during = umask(old);
        EXPECT_EQ(retval, 0);
        EXPECT_EQ(mode_of(name), 0771u);
        EXPECT_EQ(during, mask) << "make_dir changed the umask";
    }
}

// A client that shares its slots with a group marks them set-group-ID, and
// the directories made inside must pass the group on too.
TEST_F(DirectoriesTest, MakeDirKeepsTheSetGroupIdBitItInherits) {
    ASSERT_EQ(mkdir(path("shared").c_str(), 0775), 0);
    // A separate chmod is needed because the mode given to mkdir is cut by the umask and, on
    // Linux, does not set the set-group-ID bit.
    ASSERT_EQ(chmod(path("shared").c_str(), 02775), 0);
    ASSERT_EQ(make_dir(path("shared/child").c_str()), 0);
    // Setting the mode to a bare 0771 after mkdir would clear the inherited bit and give 0771
    // here.
    EXPECT_EQ(mode_of("shared/child"), 02771u);
}

TEST_F(DirectoriesTest, MakeDirOfExistingDirectoryKeepsIt) {
    // 0700 differs from the 0771 of a new directory, so resetting the mode of an existing one
    // would show.
    ASSERT_EQ(mkdir(path("d").c_str(), 0700), 0);
    write_file("d/f", "x");
    EXPECT_EQ(make_dir(path("d").c_str()), 0);
    EXPECT_EQ(mode_of("d"), 0700u);
    EXPECT_TRUE(file_exists(path("d/f").c_str()));
}

TEST_F(DirectoriesTest, MakeDirFailsOnFileLinkAndMissingParent) {
    write_file("file", "x");
    ASSERT_EQ(mkdir(path("real").c_str(), 0700), 0);
    ASSERT_EQ(symlink(path("real").c_str(), path("link").c_str()), 0);
    // The link fails although its target is a directory, and "missing/d" fails because make_dir
    // makes a single level.
    for (const char* name : {"file", "link", "missing/d"}) {
        EXPECT_EQ(make_dir(path(name).c_str()), ERR_MKDIR) << name;
    }
    EXPECT_TRUE(is_symlink(path("link").c_str()));
}

TEST_F(DirectoriesTest, MakeDirPathMakesLeadingComponentsOnly) {
    struct Case {
        const char* rel;
        std::vector<const char*> made;
        const char* not_made;
    };
    // The rows share one directory, so "a/again.txt" also shows that an existing a is no error.
    // "x/y/" ends in a slash, which leaves its file name empty: both components are made. The
    // doubled slash in "p//q/r" counts as one.
    const Case cases[] = {
        {"a/b/c.txt", {"a", "a/b"}, "a/b/c.txt"}, {"x/y/", {"x", "x/y"}, nullptr},
        {"single.txt", {}, "single.txt"},         {"a/again.txt", {"a"}, "a/again.txt"},
        {"p//q/r", {"p", "p/q"}, "p/q/r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        EXPECT_EQ(make_dir_path(dir.c_str(), c.rel), 0);
        for (const char* name : c.made) EXPECT_TRUE(is_dir(path(name).c_str())) << name;
        if (c.not_made) {
            EXPECT_FALSE(path_exists_nofollow(path(c.not_made).c_str())) << c.not_made;
        }
    }
}

TEST_F(DirectoriesTest, MakeDirPathStopsAtFirstError) {
    write_file("f", "x");
    // The first component is already a file, so the walk ends there and "sub" is never tried.
    EXPECT_EQ(make_dir_path(dir.c_str(), "f/sub/name"), ERR_MKDIR);
    EXPECT_FALSE(path_exists_nofollow(path("f/sub").c_str()));
}

TEST_F(DirectoriesTest, MakeDirPathRejectsTooLongArguments) {
    const std::string base = dir;
    // Brings the sum to exactly 4096, the smallest that is refused: with a base of 20 characters,
    // 20 + 2 for "a/" + 4074.
    std::string rel = "a/" + std::string(4096 - base.size() - 2, 'x');
    ASSERT_EQ(base.size() + rel.size(), 4096u);
    EXPECT_EQ(make_dir_path(base.c_str(), rel.c_str()), ERR_BUFFER_OVERFLOW);
    // No "a" may be left behind: the length is checked before the first directory is made.
    EXPECT_FALSE(path_exists_nofollow(path("a").c_str()));
}

TEST_F(DirectoriesTest, RemoveDirOnlyRemovesEmptyDirectory) {
    ASSERT_EQ(mkdir(path("empty").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("full").c_str(), 0700), 0);
    write_file("full/f", "x");
    EXPECT_EQ(remove_dir(path("empty").c_str()), 0);
    EXPECT_FALSE(path_exists_nofollow(path("empty").c_str()));
    EXPECT_EQ(remove_dir(path("full").c_str()), ERR_RMDIR);
    EXPECT_TRUE(is_dir(path("full").c_str()));
}

TEST_F(DirectoriesTest, EmptyDirRemovesEverythingBelowButNothingThroughLinks) {
    // The slot holds a file, a hidden file, nested directories and links to an outside directory,
    // an outside file and nothing. Following either of the first two links could cost "precious"
    // its content.
    ASSERT_EQ(mkdir(path("outside").c_str(), 0700), 0);
    write_file("outside/precious", "keep");
    ASSERT_EQ(mkdir(path("slot").c_str(), 0700), 0);
    write_file("slot/f", "x");
    write_file("slot/.hidden", "x");
    ASSERT_EQ(mkdir(path("slot/shared").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("slot/shared/deep").c_str(), 0700), 0);
    write_file("slot/shared/deep/g", "x");
    ASSERT_EQ(symlink(path("outside").c_str(), path("slot/shared/to_outside").c_str()), 0);
    ASSERT_EQ(symlink(path("outside/precious").c_str(), path("slot/to_file").c_str()), 0);
    ASSERT_EQ(symlink(path("gone").c_str(), path("slot/shared/dangling").c_str()), 0);

    EXPECT_EQ(empty_dir(path("slot").c_str()), 0);
    EXPECT_TRUE(is_dir(path("slot").c_str()));
    EXPECT_TRUE(dir_is_empty(path("slot").c_str()));
    EXPECT_EQ(read_file("outside/precious"), "keep");
}

TEST_F(DirectoriesTest, EmptyDirOfMissingDirectoryDoesNothing) {
    EXPECT_EQ(empty_dir(path("missing").c_str()), 0);
}

TEST_F(DirectoriesTest, AbsolutePathJoinsWorkingDirectory) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    char out[4096];
    absolute_path("a/b.txt", out);
    EXPECT_EQ(std::string(out), std::string(cwd) + "/a/b.txt");
    absolute_path("", out);
    EXPECT_STREQ(out, cwd);
}

TEST_F(DirectoriesTest, AbsolutePathStaysInsideItsBuffer) {
    // Longer than the whole buffer by itself, so the cut happens whatever the working directory
    // is.
    const std::string rel(5000, 'r');
    // The 16 bytes past the 4096 that absolute_path may use are guards: a write beyond its buffer
    // would replace a '#'.
    char out[4096 + 16];
    memset(out, '#', sizeof(out));
    absolute_path(rel.c_str(), out);
    // 4095 characters and the NUL fill the 4096 bytes exactly.
    EXPECT_EQ(strlen(out), 4095u);
    for (size_t i = 4096; i < sizeof(out); i++) EXPECT_EQ(out[i], '#') << i;
}

}  // namespace
