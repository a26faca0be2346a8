/*
 * Takes one watch through the life of real child processes, once for each way of watching. Each
 * child sleeps until the test kills it, so it is running, a zombie or reaped exactly when the test
 * asks.
 */
#include "process/process_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t start_sleeper() {
    pid_t pid = fork();
    if (pid == 0) {
        pause();
        _exit(0);
    }
    return pid;
}

// Until the killed child shows as a zombie.
void wait_until_zombie(pid_t pid) {
    siginfo_t info;
    // WNOWAIT leaves the child unreaped, so it is still a zombie afterwards; reaping it here would
    // skip the state the test asks about next.
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
}

// With a process descriptor, and with the stat file older kernels are left
// with.
class ProcessWatchTest : public ::testing::TestWithParam<bool> {};

TEST_P(ProcessWatchTest, FollowsOneProcessToItsEndAndThenTheNext) {
    PROCESS_WATCH watch(GetParam());
    EXPECT_FALSE(watch.exists(0));
    EXPECT_FALSE(watch.exists(-1));

    pid_t first = start_sleeper();
    ASSERT_GT(first, 0);
    EXPECT_TRUE(watch.exists(first));
    EXPECT_TRUE(watch.exists(first));
    kill(first, SIGKILL);
    wait_until_zombie(first);
    EXPECT_FALSE(watch.exists(first)) << "a zombie has ended";
    waitpid(first, nullptr, 0);
    EXPECT_FALSE(watch.exists(first)) << "reaped";

    pid_t second = start_sleeper();
    ASSERT_GT(second, 0);
    EXPECT_TRUE(watch.exists(second));
    // The copy starts with no pid and no descriptor of its own, so it must find the process again
    // and notice its end separately.
    PROCESS_WATCH copy = watch;
    EXPECT_TRUE(copy.exists(second));
    kill(second, SIGKILL);
    waitpid(second, nullptr, 0);
    EXPECT_FALSE(watch.exists(second));
    EXPECT_FALSE(copy.exists(second));
    EXPECT_TRUE(watch.exists(getpid()));
}

INSTANTIATE_TEST_SUITE_P(Methods, ProcessWatchTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ProcessDescriptor" : "StatFile";
                         });

}  // namespace
