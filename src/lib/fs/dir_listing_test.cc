/*
 * Builds small directory trees in a temporary directory and checks both ways of listing them and
 * the size sum. Hidden files and symbolic links are in the trees because the functions treat them
 * differently: next_dir_entry returns hidden names, DIR_LISTER does not, and the size sum counts
 * hidden files but no links.
 */
#include "lib/fs/dir_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "lib/text/error_codes.h"
#include "support/temp_dir_test.h"

namespace {

class DirListingTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        write_file("a", "");
        write_file(".hidden", "");
        ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
        // The link is listed by name like any other entry; only the size sum passes links over.
        ASSERT_EQ(symlink("a", path("link").c_str()), 0);
    }
};

TEST_F(DirListingTest, NextDirEntryGivesHiddenNamesButNotDotAndDotDot) {
    DIR* d = open_dir(dir.c_str());
    ASSERT_NE(d, nullptr);
    // readdir promises no order, so the names are compared as a set.
    std::set<std::string> names;
    char name[256];
    while (next_dir_entry(name, d, sizeof(name)) == 0) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"a", ".hidden", "sub", "link"}));
    EXPECT_EQ(next_dir_entry(name, d, sizeof(name)), ERR_READDIR);
    close_dir(d);
}

TEST_F(DirListingTest, NextDirEntryCutsNameToBuffer) {
    DIR* d = open_dir(path("sub").c_str());
    ASSERT_NE(d, nullptr);
    write_file("sub/abcdef", "");
    // The file was created after the directory was opened; rewinding makes the stream read the
    // directory afresh.
    rewinddir(d);
    char name[4] = "xyz";
    // A length of 3 leaves room for two characters and the terminating null, so "abcdef" becomes
    // "ab".
    EXPECT_EQ(next_dir_entry(name, d, 3), 0);
    EXPECT_STREQ(name, "ab");
    EXPECT_EQ(next_dir_entry(nullptr, d, 0), ERR_READDIR);
    close_dir(d);
}

TEST_F(DirListingTest, OpenDirOfMissingDirectoryIsNull) {
    EXPECT_EQ(open_dir(path("missing").c_str()), nullptr);
    close_dir(nullptr);
}

TEST_F(DirListingTest, DirListerSkipsEveryNameBeginningWithDot) {
    DIR_LISTER lister(dir);
    std::set<std::string> names;
    std::string name;
    while (lister.next_entry(name)) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"a", "sub", "link"}));
    // Asking again after the end must still give false.
    EXPECT_FALSE(lister.next_entry(name));
}

TEST_F(DirListingTest, DirListerOfMissingDirectoryHasNoEntries) {
    DIR_LISTER lister(path("missing"));
    std::string name = "unchanged";
    EXPECT_FALSE(lister.next_entry(name));
    EXPECT_EQ(name, "unchanged");
}

// A hidden file makes a directory non-empty, while a missing directory counts as empty.
TEST_F(DirListingTest, DirIsEmpty) {
    ASSERT_EQ(mkdir(path("empty").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("only_hidden").c_str(), 0700), 0);
    write_file("only_hidden/.x", "");
    EXPECT_TRUE(dir_is_empty(path("empty").c_str()));
    EXPECT_FALSE(dir_is_empty(path("only_hidden").c_str()));
    EXPECT_FALSE(dir_is_empty(dir.c_str()));
    EXPECT_TRUE(dir_is_empty(path("missing").c_str()));
}

class DirTotalSizeTest : public TempDirTest {
  protected:
    // top: 100 + sub: 20 + sub/deeper: 3 bytes of regular files; links to a
    // large file and to a directory of large files are not to be counted.
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_EQ(mkdir(path("outside").c_str(), 0700), 0);
        write_file("outside/big", std::string(100000, 'x'));
        ASSERT_EQ(mkdir(path("top").c_str(), 0700), 0);
        write_file("top/f", std::string(100, 'x'));
        write_file("top/.hidden", std::string(1000, 'x'));
        ASSERT_EQ(mkdir(path("top/sub").c_str(), 0700), 0);
        write_file("top/sub/f", std::string(20, 'x'));
        ASSERT_EQ(mkdir(path("top/sub/deeper").c_str(), 0700), 0);
        write_file("top/sub/deeper/f", std::string(3, 'x'));
        ASSERT_EQ(symlink(path("outside/big").c_str(), path("top/link_file").c_str()), 0);
        ASSERT_EQ(symlink(path("outside").c_str(), path("top/sub/link_dir").c_str()), 0);
    }
};

// The hidden file counts: 100 + 1000 + 20 + 3 = 1123 with subdirectories, and 100 + 1000 = 1100
// without. Following either link would add 100000.
TEST_F(DirTotalSizeTest, CountsRegularFilesOnlyRecursivelyOrNot) {
    double size = -1;
    EXPECT_EQ(dir_total_size(path("top").c_str(), size, true), 0);
    EXPECT_EQ(size, 1123.0);
    EXPECT_EQ(dir_total_size(path("top").c_str(), size, false), 0);
    EXPECT_EQ(size, 1100.0);
}

TEST_F(DirTotalSizeTest, MissingDirectoryIsOpendirFailure) {
    // Starting from -1 shows that size is set to 0 even when the call fails.
    double size = -1;
    EXPECT_EQ(dir_total_size(path("missing").c_str(), size, true), ERR_OPENDIR);
    EXPECT_EQ(size, 0.0);
}

}  // namespace
