/*
 * Tests deleting, renaming, creating, truncating and regrouping on real files in a temporary
 * directory. The retry loops run in real time, so the two tests of giving up take at least five
 * seconds each, while others check that no wait happens where none is due. CrossDeviceRenameTest
 * adds a directory on a second file system, which forces rename_file to use mv.
 */
#include "lib/fs/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "lib/fs/file_info.h"
#include "lib/text/error_codes.h"
#include "lib/text/strings.h"
#include "lib/util/clock.h"
#include "support/child_process.h"
#include "support/temp_dir_test.h"

namespace {

class FileOpsTest : public TempDirTest {
  protected:
    // -1 is no possible size, so a failed lookup cannot pass for a real one.
    double size_of(const std::string& name) const {
        double size = -1;
        EXPECT_EQ(get_file_size(path(name).c_str(), size), 0) << name;
        return size;
    }
};

TEST_F(FileOpsTest, UnlinkFileRemovesOnceOrFails) {
    write_file("f", "x");
    EXPECT_EQ(unlink_file(path("f").c_str()), 0);
    EXPECT_FALSE(path_exists_nofollow(path("f").c_str()));
    // A missing file is an error here, whereas delete_file counts it as done.
    EXPECT_EQ(unlink_file(path("f").c_str()), ERR_UNLINK);
}

TEST_F(FileOpsTest, DeleteFileRemovesFileAndLinkButNotLinkTarget) {
    write_file("f", "x");
    write_file("target", "x");
    ASSERT_EQ(symlink(path("target").c_str(), path("link").c_str()), 0);
    EXPECT_EQ(delete_file(path("f").c_str()), 0);
    EXPECT_EQ(delete_file(path("link").c_str()), 0);
    EXPECT_FALSE(path_exists_nofollow(path("f").c_str()));
    EXPECT_FALSE(path_exists_nofollow(path("link").c_str()));
    // The link went and its target stayed, because unlink acts on the name itself.
    EXPECT_TRUE(file_exists(path("target").c_str()));
}

TEST_F(FileOpsTest, DeleteFileOfMissingPathIsDoneAtOnce) {
    const double t0 = now_seconds();
    EXPECT_EQ(delete_file(path("missing").c_str()), 0);
    // No five-second retries for a path that is not there.
    EXPECT_LT(now_seconds() - t0, 1.0);
}

TEST_F(FileOpsTest, DeleteFileRemovesDanglingLink) {
    ASSERT_EQ(symlink(path("gone").c_str(), path("dangling").c_str()), 0);
    EXPECT_EQ(delete_file(path("dangling").c_str()), 0);
    EXPECT_FALSE(path_exists_nofollow(path("dangling").c_str()));
}

TEST_F(FileOpsTest, DeleteFileGivesUpAfterFiveSecondsAndNamesThePath) {
    // unlink never removes a directory, whoever the user is.
    ASSERT_EQ(mkdir(path("stuck").c_str(), 0700), 0);
    write_file("stuck/inside", "x");
    // Known text put in first, so the path found later must have been written by this call.
    strlcpy(velto_failed_file, "before", sizeof(velto_failed_file));
    const double t0 = now_seconds();
    EXPECT_EQ(delete_file(path("stuck").c_str()), ERR_UNLINK);
    // Only the lower bound is fixed: the last random wait may carry the call almost two seconds
    // further.
    EXPECT_GE(now_seconds() - t0, 5.0);
    EXPECT_STREQ(velto_failed_file, path("stuck").c_str());
    EXPECT_TRUE(is_dir(path("stuck").c_str()));
}

TEST_F(FileOpsTest, RenameFileWithinFileSystem) {
    write_file("from", "content");
    // An existing target is replaced, not reported as an error.
    write_file("to", "old");
    EXPECT_EQ(rename_file(path("from").c_str(), path("to").c_str()), 0);
    EXPECT_FALSE(path_exists_nofollow(path("from").c_str()));
    EXPECT_EQ(read_file("to"), "content");
}

TEST_F(FileOpsTest, RenameFileOfMissingSourceFails) {
    // rename fails on the missing source, and so does the mv tried after it, which gives
    // ERR_RENAME.
    EXPECT_EQ(rename_file(path("missing").c_str(), path("to").c_str()), ERR_RENAME);
    EXPECT_FALSE(path_exists_nofollow(path("to").c_str()));
}

TEST_F(FileOpsTest, RenameFileRetryGivesLastErrorAfterFiveSeconds) {
    const double t0 = now_seconds();
    EXPECT_EQ(rename_file_retry(path("missing").c_str(), path("to").c_str()), ERR_RENAME);
    EXPECT_GE(now_seconds() - t0, 5.0);
}

TEST_F(FileOpsTest, RenameFileRetrySucceedsAtOnce) {
    write_file("from", "content");
    EXPECT_EQ(rename_file_retry(path("from").c_str(), path("to").c_str()), 0);
    EXPECT_EQ(read_file("to"), "content");
}

// A second directory on another file system than the test's own, or empty.
class CrossDeviceRenameTest : public FileOpsTest {
  protected:
    void SetUp() override {
        FileOpsTest::SetUp();
        // st_dev identifies the file system. Were both the same, rename would succeed and mv would
        // never run, so the test is skipped.
        struct stat here, there;
        if (stat(dir.c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 ||
            here.st_dev == there.st_dev) {
            GTEST_SKIP() << "needs /dev/shm on another file system than /tmp";
        }
        // mkdtemp writes the final name over the X's, so this has to be an array that can be
        // modified.
        char tmpl[] = "/dev/shm/tessaron_fs_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        other = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // other is still empty when SetUp skipped or failed early. The error_code overload reports
        // a failure without throwing out of TearDown.
        if (!other.empty()) std::filesystem::remove_all(other, ec);
        FileOpsTest::TearDown();
    }
    std::string other;
};

TEST_F(CrossDeviceRenameTest, MovesFileToOtherFileSystem) {
    write_file("from", "across");
    const std::string to = other + "/to";
    // rename cannot cross file systems, so success here means that mv moved the file.
    EXPECT_EQ(rename_file(path("from").c_str(), to.c_str()), 0);
    EXPECT_FALSE(path_exists_nofollow(path("from").c_str()));
    FILE* f = fopen(to.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    EXPECT_EQ(fread(buf, 1, sizeof(buf) - 1, f), 6u);
    fclose(f);
    EXPECT_STREQ(buf, "across");
}

TEST_F(CrossDeviceRenameTest, NameBeginningWithDashIsNotAnOption) {
    // Names are relative to the working directory, as in a slot, so that the
    // moving program sees "-f" as its first name.
    write_file("-f", "dash");
    const std::string to = other + "/-f";
    int status = run_in_child([&] {
        // The working directory belongs to the whole process, so it is changed in a child and the
        // later tests keep theirs.
        if (chdir(dir.c_str())) return 99;
        return rename_file("-f", to.c_str()) == 0 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(path_exists_nofollow(path("-f").c_str()));
    EXPECT_TRUE(is_regular_file(to.c_str()));
}

TEST_F(FileOpsTest, CreateEmptyFileCreatesOnlyWhenMissing) {
    EXPECT_EQ(create_empty_file(path("new").c_str()), 0);
    EXPECT_TRUE(is_regular_file(path("new").c_str()));
    EXPECT_EQ(size_of("new"), 0.0);
    write_file("full", "keep me");
    // An existing file is never opened; mode "w" would have emptied it.
    EXPECT_EQ(create_empty_file(path("full").c_str()), 0);
    EXPECT_EQ(read_file("full"), "keep me");
    // This failure is a plain -1, not one of the ERR codes.
    EXPECT_EQ(create_empty_file(path("no_dir/new").c_str()), -1);
}

TEST_F(FileOpsTest, TruncateFileShortensAndExtends) {
    write_file("f", std::string(100, 'x'));
    EXPECT_EQ(truncate_file(path("f").c_str(), 10), 0);
    EXPECT_EQ(read_file("f"), std::string(10, 'x'));
    // Beyond 32 bits on purpose: cut to 32 bits, 5000000000 would become 705032704. Extending
    // writes no data, so on file systems with sparse files it takes hardly any space.
    EXPECT_EQ(truncate_file(path("f").c_str(), 5000000000.0), 0);
    EXPECT_EQ(size_of("f"), 5000000000.0);
    EXPECT_EQ(truncate_file(path("missing").c_str(), 0), ERR_TRUNCATE);
}

TEST_F(FileOpsTest, SetFileGroupChangesGroupOnly) {
    // Root may give a file to any group, but other users only to groups they belong to, so they
    // use their own.
    const gid_t gid = geteuid() == 0 ? 4321 : getegid();
    // set_file_group takes 0 as "leave alone", so group 0 would test nothing.
    if (gid == 0) GTEST_SKIP() << "needs a group other than 0 to change to";
    write_file("f", "x");
    struct stat before, after;
    ASSERT_EQ(stat(path("f").c_str(), &before), 0);
    EXPECT_EQ(set_file_group(path("f").c_str(), static_cast<int>(gid)), 0);
    ASSERT_EQ(stat(path("f").c_str(), &after), 0);
    EXPECT_EQ(after.st_gid, gid);
    EXPECT_EQ(after.st_uid, before.st_uid);
}

TEST_F(FileOpsTest, SetFileGroupZeroDoesNothingAndFailureIsChownError) {
    // Group 0 returns before the path is looked at, so even a missing file gives 0; group 5
    // reaches chown, which fails.
    EXPECT_EQ(set_file_group(path("missing").c_str(), 0), 0);
    EXPECT_EQ(set_file_group(path("missing").c_str(), 5), ERR_CHOWN);
}

}  // namespace
