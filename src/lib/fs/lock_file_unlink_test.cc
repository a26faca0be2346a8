// When the lock file's name goes, relative to the release of the lock. This
// program puts its own unlink in front of the C library's, so it is a test
// program of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "lib/fs/lock_file.h"
#include "support/child_process.h"
#include "support/temp_dir_test.h"

namespace {

// Called with the path before each unlink of this process, when set.
std::function<void(const char*)> before_unlink;

}  // namespace

extern "C" int unlink(const char* path) noexcept {
    if (before_unlink) before_unlink(path);
    return static_cast<int>(syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

namespace {

class LockFileUnlinkTest : public TempDirTest {
  protected:
    void TearDown() override {
        before_unlink = nullptr;
        TempDirTest::TearDown();
    }

    // Whether another process sees a write lock on the file at name.
    bool locked_for_others(const std::string& name) {
        return run_in_child([&] {
                   int fd = open(name.c_str(), O_RDONLY);
                   if (fd == -1) return 2;
                   struct flock fl = {};
                   fl.l_type = F_WRLCK;
                   fl.l_whence = SEEK_SET;
                   if (fcntl(fd, F_GETLK, &fl) == -1) return 2;
                   return fl.l_type == F_UNLCK ? 0 : 1;
               }) == 1;
    }
};

// A waiter granted the lock the moment it is released must find the name
// already gone; deleting after the release would let it take a lock that
// the deletion then turns stale, beside the next start's new file.
TEST_F(LockFileUnlinkTest, NameGoesWhileTheLockIsStillHeld) {
    const std::string name = path("lock");
    LOCK_FILE lf;
    ASSERT_EQ(lf.lock(name.c_str()), 0);
    int unlinks = 0;
    bool held_at_unlink = false;
    before_unlink = [&](const char* p) {
        if (name != p) return;
        unlinks++;
        held_at_unlink = locked_for_others(name);
    };

    EXPECT_EQ(lf.unlock(name.c_str()), 0);
    EXPECT_EQ(unlinks, 1);
    EXPECT_TRUE(held_at_unlink);
    EXPECT_EQ(access(name.c_str(), F_OK), -1);
}

}  // namespace
