/*
 * Checks two things against real files in shared/: the size-limited reader, and the memory of
 * refused files that keeps a file from being tried again until its version changes. The files are
 * sparse, so sizes up to a tebibyte can be tried without filling the disk.
 */
#include "driver/guest_file_limits.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "lib/text/error_codes.h"
#include "support/temp_dir_test.h"

namespace {

class GuestFileLimitsTest : public SlotDirTest {
  protected:
    void SetUp() override {
        SlotDirTest::SetUp();
        ASSERT_EQ(mkdir("shared", 0700), 0);
    }

    // A file of the given size that takes no disk: a guest's cheapest attack.
    void make_sparse(const std::string& name, off_t size) const {
        // O_TRUNC keeps the inode of a file that is already there, so calling this twice with one
        // name changes the file in place. A failed ASSERT ends only this helper, not the test that
        // called it.
        int fd = open(path("shared/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
};

TEST_F(GuestFileLimitsTest, ReadsUpToTheLimitAndRefusesPastIt) {
    struct {
        long long size;
        long long limit;
        int status;
    } cases[] = {
        {0, 16, 0},
        {16, 16, 0},
        {17, 16, ERR_FILE_TOO_BIG},
        {100000, 65536, ERR_FILE_TOO_BIG},
        {3LL * 1024 * 1024 * 1024, TRICKLE_FILE_LIMIT, ERR_FILE_TOO_BIG},
        {(1LL << 40), TRIGGER_FILE_LIMIT, ERR_FILE_TOO_BIG},
    };
    for (const auto& c : cases) {
        make_sparse("f", c.size);
        // A non-empty start value tells a text left alone from one that was cleared.
        std::string text = "before";
        SHARED_FILE_VERSION version;
        EXPECT_EQ(read_shared_file_within("f", c.limit, text, version), c.status) << c.size;
        EXPECT_EQ(version.size, c.size);
        if (c.status == 0) {
            EXPECT_EQ(text, std::string(c.size, '\0'));
        } else {
            EXPECT_EQ(text, "before") << "nothing is read from a refused file";
        }
    }
}

TEST_F(GuestFileLimitsTest, MissingFileAndWhatIsNoRegularFileCannotBeOpened) {
    std::string text;
    SHARED_FILE_VERSION version;
    EXPECT_EQ(read_shared_file_within("none", 16, text, version), ERR_FOPEN);
    ASSERT_EQ(mkdir(path("shared/d").c_str(), 0700), 0);
    EXPECT_EQ(read_shared_file_within("d", 16, text, version), ERR_FOPEN);
    write_file("outside", "x");
    // The target exists and is a regular file, so only the link itself can be the reason for the
    // refusal.
    ASSERT_EQ(symlink(path("outside").c_str(), path("shared/l").c_str()), 0);
    EXPECT_EQ(read_shared_file_within("l", 16, text, version), ERR_FOPEN);
}

TEST_F(GuestFileLimitsTest, RefusalHoldsUntilTheFileChanges) {
    REFUSED_GUEST_FILES refused;
    make_sparse("big", 1 << 30);
    SHARED_FILE_VERSION version;
    ASSERT_TRUE(shared_file_version("big", version));
    EXPECT_FALSE(refused.still_refused("big"));
    refused.remember("big", version);
    EXPECT_TRUE(refused.still_refused("big"));
    // Asked twice because a lookup must not use up the refusal.
    EXPECT_TRUE(refused.still_refused("big"));

    // A new size is a new file.
    make_sparse("big", (1 << 30) + 1);
    EXPECT_FALSE(refused.still_refused("big"));

    // So is a new inode of the same size and the file gone.
    ASSERT_TRUE(shared_file_version("big", version));
    refused.remember("big", version);
    // Both files exist at the same time, so they cannot share an inode.
    make_sparse("other", (1 << 30) + 1);
    ASSERT_EQ(rename(path("shared/other").c_str(), path("shared/big").c_str()), 0);
    EXPECT_FALSE(refused.still_refused("big"));
    ASSERT_TRUE(shared_file_version("big", version));
    refused.remember("big", version);
    ASSERT_EQ(unlink(path("shared/big").c_str()), 0);
    EXPECT_FALSE(refused.still_refused("big"));

    // And one written anew with the same size (a new modification time).
    write_file("shared/same", "0123");
    ASSERT_TRUE(shared_file_version("same", version));
    refused.remember("same", version);
    // UTIME_OMIT leaves the access time alone. Setting the modification time outright avoids
    // depending on the clock's resolution, and size and inode stay as they were.
    struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("shared/same").c_str(), times, 0), 0);
    EXPECT_FALSE(refused.still_refused("same"));
}

}  // namespace
