#include "lib/fs/lock_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "lib/fs/file_info.h"
#include "lib/text/error_codes.h"
#include "support/child_process.h"
#include "support/temp_dir_test.h"

namespace {

// Child exit statuses stand for the lock results they saw.
int code_of(int retval) {
    switch (retval) {
        case 0:
            return 0;
        case ERR_FCNTL:
            return 1;
        case ERR_ALREADY_RUNNING:
            return 2;
        case ERR_OPEN:
            return 3;
        default:
            return 4;
    }
}

// A child process that takes a lock, reports the result, and holds the lock
// until release(); it then runs leave() (nothing by default: it exits
// without unlocking). What take() locks must outlive the call.
class LOCK_HOLDER {
  public:
    // Returns the child's result, as code_of gives it.
    int start(
        const std::function<int()>& take, const std::function<void()>& leave = [] {}) {
        if (pipe(to_child) || pipe(from_child)) return -1;
        pid = fork();
        if (pid == 0) {
            char c = static_cast<char>('0' + take());
            if (write(from_child[1], &c, 1) != 1) _exit(1);
            if (read(to_child[0], &c, 1) != 1) _exit(1);
            leave();
            _exit(0);
        }
        char c = 0;
        if (read(from_child[0], &c, 1) != 1) return -1;
        return c - '0';
    }
    void release() {
        if (pid <= 0) return;
        if (write(to_child[1], "x", 1) != 1) return;
        int status;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    ~LOCK_HOLDER() {
        release();
        for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) {
            if (fd >= 0) close(fd);
        }
    }

  private:
    pid_t pid = -1;
    int to_child[2] = {-1, -1};
    int from_child[2] = {-1, -1};
};

class LockFileTest : public TempDirTest {
  protected:
    // Result of a lock attempt by another process, as code_of gives it.
    int lock_in_child(const std::string& name) {
        return run_in_child([&] {
            LOCK_FILE lf;
            return code_of(lf.lock(name.c_str()));
        });
    }
};

TEST_F(LockFileTest, SecondProcessIsRefusedUntilUnlockWhichDeletesFile) {
    const std::string name = path("lock");
    LOCK_FILE lf;
    ASSERT_EQ(lf.lock(name.c_str()), 0);
    EXPECT_TRUE(lf.locked);
    EXPECT_NE(lf.fd, -1);
    EXPECT_EQ(lock_in_child(name), code_of(ERR_FCNTL));

    EXPECT_EQ(lf.unlock(name.c_str()), 0);
    EXPECT_FALSE(lf.locked);
    EXPECT_EQ(lf.fd, -1);
    EXPECT_FALSE(path_exists_nofollow(name.c_str()));
    EXPECT_EQ(lock_in_child(name), 0);
}

TEST_F(LockFileTest, LockOfExitedProcessIsFree) {
    const std::string name = path("lock");
    LOCK_HOLDER holder;
    ASSERT_EQ(holder.start([&] {
        static LOCK_FILE held;  // outlives the call: the child exits holding it
        return code_of(held.lock(name.c_str()));
    }),
              0);

    LOCK_FILE lf;
    EXPECT_EQ(lf.lock(name.c_str()), ERR_FCNTL);
    EXPECT_FALSE(lf.locked);
    EXPECT_NE(lf.fd, -1);

    holder.release();
    EXPECT_TRUE(file_exists(name.c_str()));
    EXPECT_EQ(lf.lock(name.c_str()), 0);
    EXPECT_TRUE(lf.locked);
}

// A holder that ends the way the runtime does (unlock: the file goes), in a
// child of its own.
class ENDING_HOLDER : public LOCK_HOLDER {
  public:
    int start(const std::string& name) {
        return LOCK_HOLDER::start([&] { return code_of(held.lock(name.c_str())); },
                                  [&] { held.unlock(name.c_str()); });
    }

  private:
    LOCK_FILE held;
};

bool same_file(int fd, const std::string& name) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(name.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// A start that waited for the lock keeps its descriptor of the first holder's
// file. Once that holder has ended and deleted the file, and a third start has
// made a new one and holds it, the waiter must not run beside the third.
TEST_F(LockFileTest, WaiterDoesNotLockTheFileItsHolderDeleted) {
    const std::string name = path("lock");
    ENDING_HOLDER first;
    ASSERT_EQ(first.start(name), 0);
    LOCK_FILE waiter;
    ASSERT_EQ(waiter.lock(name.c_str()), ERR_FCNTL);
    first.release();
    ASSERT_FALSE(path_exists_nofollow(name.c_str()));

    ENDING_HOLDER third;
    ASSERT_EQ(third.start(name), 0);
    EXPECT_EQ(waiter.lock(name.c_str()), ERR_FCNTL);
    EXPECT_FALSE(waiter.locked);

    // With nobody holding it, the waiter locks the file that is at the name.
    third.release();
    ASSERT_FALSE(path_exists_nofollow(name.c_str()));
    ASSERT_EQ(waiter.lock(name.c_str()), 0);
    EXPECT_TRUE(waiter.locked);
    EXPECT_TRUE(same_file(waiter.fd, name));
    EXPECT_EQ(lock_in_child(name), code_of(ERR_FCNTL));
}

// Unlocking without holding the lock must not delete the holder's file.
TEST_F(LockFileTest, UnlockWithoutTheLockLeavesTheHoldersFile) {
    const std::string name = path("lock");
    ENDING_HOLDER holder;
    ASSERT_EQ(holder.start(name), 0);
    LOCK_FILE refused;
    ASSERT_EQ(refused.lock(name.c_str()), ERR_FCNTL);
    EXPECT_EQ(refused.unlock(name.c_str()), 0);
    EXPECT_EQ(refused.fd, -1);
    EXPECT_TRUE(is_regular_file(name.c_str()));
    EXPECT_EQ(lock_in_child(name), code_of(ERR_FCNTL));
}

TEST_F(LockFileTest, HolderMayLockAgain) {
    const std::string name = path("lock");
    LOCK_FILE lf;
    EXPECT_EQ(lf.lock(name.c_str()), 0);
    EXPECT_EQ(lf.lock(name.c_str()), 0);
    EXPECT_EQ(lock_in_child(name), code_of(ERR_FCNTL));
}

TEST_F(LockFileTest, DestructorReleasesLockAndKeepsFile) {
    const std::string name = path("lock");
    {
        LOCK_FILE lf;
        ASSERT_EQ(lf.lock(name.c_str()), 0);
    }
    EXPECT_TRUE(file_exists(name.c_str()));
    EXPECT_EQ(lock_in_child(name), 0);
}

// A program the job starts must not keep the slot's lock file open.
TEST_F(LockFileTest, LockDescriptorIsClosedAcrossExec) {
    LOCK_FILE lf;
    ASSERT_EQ(lf.lock(path("lockfile").c_str()), 0);
    EXPECT_FALSE(fd_open_after_exec(lf.fd));
}

TEST_F(LockFileTest, UnopenableLockFileIsOpenFailure) {
    LOCK_FILE lf;
    EXPECT_EQ(lf.lock(path("missing/lock").c_str()), ERR_OPEN);
    EXPECT_EQ(lf.fd, -1);
    EXPECT_FALSE(lf.locked);
}

TEST_F(LockFileTest, LockDirectoryRefusesSecondProcessAsAlreadyRunning) {
    // lock_directory keeps its lock for the life of the process, so both
    // contenders are children.
    LOCK_HOLDER holder;
    ASSERT_EQ(holder.start([&] { return code_of(lock_directory(dir.c_str())); }), 0);
    EXPECT_TRUE(is_regular_file(path("lockfile").c_str()));
    EXPECT_EQ(run_in_child([&] { return code_of(lock_directory(dir.c_str())); }),
              code_of(ERR_ALREADY_RUNNING));
    holder.release();
    EXPECT_EQ(run_in_child([&] { return code_of(lock_directory(dir.c_str())); }), 0);
}

TEST_F(LockFileTest, LockDirectoryPassesOtherErrorsOn) {
    const std::string missing = path("missing");
    EXPECT_EQ(run_in_child([&] { return code_of(lock_directory(missing.c_str())); }),
              code_of(ERR_OPEN));
}

}  // namespace
