/*
 * Checks the path predicates and the size lookup against a file, a directory, links to both, a
 * dangling link and a missing name. SetUp makes these afresh for each test, and one table holds
 * the answer of every predicate for every kind of path.
 */
#include "lib/fs/file_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "lib/text/error_codes.h"
#include "support/temp_dir_test.h"

namespace {

class FileInfoTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        write_file("file", "abc");
        ASSERT_EQ(mkdir(path("dir").c_str(), 0700), 0);
        ASSERT_EQ(symlink(path("file").c_str(), path("link_file").c_str()), 0);
        ASSERT_EQ(symlink(path("dir").c_str(), path("link_dir").c_str()), 0);
        // "gone" is never created, which is what makes this link dangle.
        ASSERT_EQ(symlink(path("gone").c_str(), path("link_dangling").c_str()), 0);
    }
};

TEST_F(FileInfoTest, PredicatesFollowLinksOnlyWhereTheyShould) {
    struct Case {
        const char* name;
        bool exists, exists_nofollow, regular, regular_nofollow, dir, dir_follow, symlink;
    };
    // Two rows tell stat from lstat most clearly: link_dir is a directory only when followed, and
    // link_dangling exists only when not followed.
    const Case cases[] = {
        {"file", true, true, true, true, false, false, false},
        {"dir", true, true, false, false, true, true, false},
        {"link_file", true, true, true, false, false, false, true},
        {"link_dir", true, true, false, false, false, true, true},
        {"link_dangling", false, true, false, false, false, false, true},
        {"missing", false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const std::string p = path(c.name);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_exists(p.c_str()), c.exists);
        EXPECT_EQ(path_exists_nofollow(p.c_str()), c.exists_nofollow);
        EXPECT_EQ(is_regular_file(p.c_str()), c.regular);
        EXPECT_EQ(is_regular_file_nofollow(p.c_str()), c.regular_nofollow);
        EXPECT_EQ(is_dir(p.c_str()), c.dir);
        EXPECT_EQ(is_dir_follow(p.c_str()), c.dir_follow);
        EXPECT_EQ(is_symlink(p.c_str()), c.symlink);
    }
}

TEST_F(FileInfoTest, FileSizeFollowsLinks) {
    write_file("big", std::string(123457, 'x'));
    double size = -1;
    EXPECT_EQ(get_file_size(path("big").c_str(), size), 0);
    EXPECT_EQ(size, 123457.0);
    EXPECT_EQ(get_file_size(path("link_file").c_str(), size), 0);
    // 3 is the length of "abc"; lstat would have given the length of the path stored in the link.
    EXPECT_EQ(size, 3.0);
}

TEST_F(FileInfoTest, FileSizeOfMissingFileIsNotFound) {
    // 42 must survive both failures, since size is assigned only after stat succeeds. The dangling
    // link fails because stat looks for its target.
    double size = 42;
    EXPECT_EQ(get_file_size(path("missing").c_str(), size), ERR_NOT_FOUND);
    EXPECT_EQ(get_file_size(path("link_dangling").c_str(), size), ERR_NOT_FOUND);
    EXPECT_EQ(size, 42.0);
}

}  // namespace
