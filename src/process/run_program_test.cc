/*
 * Checks starting, locking and aborting with real child processes, since the results to be seen
 * are exit statuses, signals and locks that outlive a call. Standard error is sent to a file
 * around the fork so that the child's message can be compared.
 */
#include "process/run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lib/fs/lock_file.h"
#include "lib/text/error_codes.h"
#include "process/process_control.h"
#include "support/child_process.h"
#include "support/temp_dir_test.h"

namespace {

class RunProgramTest : public TempDirTest {
  protected:
    // Runs run_program with standard error sent to the file "stderr".
    int run(const char* directory, const char* path, std::vector<const char*> args,
            double check_delay, int& pid) {
        fflush(stderr);
        // The copy keeps the real standard error so it can be put back. The child inherits the
        // redirected descriptor, so its message reaches the file even after the parent has
        // restored its own.
        int saved = dup(2);
        int fd = open(this->path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
        int retval = run_program(directory, path, static_cast<int>(args.size()), args.data(),
                                 check_delay, pid);
        dup2(saved, 2);
        close(saved);
        return retval;
    }
};

}  // namespace

// Without the delay a failed exec is no error of run_program; it shows only in the exit status.
TEST_F(RunProgramTest, ZeroDelayReturnsThePidEvenWhenExecFails) {
    int pid = -1;
    EXPECT_EQ(run(nullptr, path("no-such-program").c_str(), {"x"}, 0, pid), 0);
    ASSERT_GT(pid, 0);
    int status = wait_for_process(pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), ENOENT);
    EXPECT_EQ(read_file("stderr"), "execv: No such file or directory\n");
}

TEST_F(RunProgramTest, RunsInTheDirectoryWithTheArguments) {
    int pid = -1;
    ASSERT_EQ(run(dir.c_str(), "/bin/sh", {"sh", "-c", "pwd > where"}, 0, pid), 0);
    EXPECT_EQ(wait_for_process(pid), 0);
    EXPECT_EQ(read_file("where"), dir + "\n");

    // Only the first argument_count entries are passed: "two" is not.
    const char* args[] = {"sh", "-c", "echo $# > count", "zero", "one", "two"};
    // With five entries "zero" becomes $0 and "one" the only parameter, so $# is 1; passing "two"
    // as well would give 2.
    ASSERT_EQ(run_program(dir.c_str(), "/bin/sh", 5, args, 0, pid), 0);
    EXPECT_EQ(wait_for_process(pid), 0);
    EXPECT_EQ(read_file("count"), "1\n");
}

TEST_F(RunProgramTest, MissingDirectoryEndsTheChild) {
    int pid = -1;
    ASSERT_EQ(run(path("missing").c_str(), "/bin/true", {"true"}, 0, pid), 0);
    int status = wait_for_process(pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), ENOENT);
    EXPECT_EQ(read_file("stderr"), "chdir: No such file or directory\n");
}

// The child is already reaped here, so the test must not wait for it. It takes the full 3 s
// whatever the nonzero value.
TEST_F(RunProgramTest, NonzeroDelayReportsAChildThatEnded) {
    int pid = -1;
    EXPECT_EQ(run(nullptr, "/bin/true", {"true"}, 0.5, pid), -1);
    EXPECT_EQ(pid, -1);
}

class LockFileTest : public TempDirTest {};

TEST_F(LockFileTest, FreeLockIsTaken) {
    std::string d = dir;
    // The lock is held until its process ends, so it is taken in a child and not in the test
    // process.
    EXPECT_EQ(run_in_child([&d] { return wait_for_lock_file(d.c_str(), 1) == 0 ? 0 : 1; }), 0);
    EXPECT_EQ(access(path("lockfile").c_str(), F_OK), 0);
}

TEST_F(LockFileTest, LockHeldElsewhereGivesTheErrorAfterTheTimeout) {
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    fflush(nullptr);
    int holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The holder must close its own write end, or its read below would never see end of file
        // and it would hang.
        close(release[1]);
        char c = lock_directory(dir.c_str()) == 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        while (read(release[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    close(release[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    std::string d = dir;
    // Negated so that the result is positive: -194 becomes 194, which fits an exit status.
    int result = run_in_child([&d] { return -wait_for_lock_file(d.c_str(), 1); });
    // Closing the last write end ends the holder's read loop, which lets it exit and be reaped.
    close(release[1]);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(result, -ERR_ALREADY_RUNNING);
}

TEST(AbortProgram, EndsWithSigabrt) {
    fflush(nullptr);
    int pid = fork();
    if (pid == 0) {
        rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);  // no core file from the test
        abort_program();
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
}
