#include "process/thread_nice.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Field 19 of /proc/<pid>/task/<tid>/stat; -100 when it cannot be read.
int thread_nice(int pid, int tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) return -100;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 19 && rest >> field; i++) {
        if (i == 19) return std::stoi(field);
    }
    return -100;
}

// The nice value of each thread, in thread id order.
std::vector<int> nices(int pid) {
    std::vector<int> values;
    for (int tid : process_thread_ids(pid)) values.push_back(thread_nice(pid, tid));
    return values;
}

// A child with a worker thread from the start; a byte on `start_fd` makes
// it start one more, which sets its own nice value to 0 as a program may.
// It answers each step with a byte on `ready_fd`.
[[noreturn]] void run_child(int start_fd, int ready_fd) {
    std::thread([] {
        for (;;) sleep(1);
    }).detach();
    char c = 'r';
    if (write(ready_fd, &c, 1) != 1) _exit(1);
    if (read(start_fd, &c, 1) != 1) _exit(1);
    std::thread([ready_fd] {
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 0);
        char t = 't';
        if (write(ready_fd, &t, 1) != 1) _exit(1);
        for (;;) sleep(1);
    }).detach();
    for (;;) sleep(1);
}

class ThreadNiceTest : public testing::Test {
  protected:
    void SetUp() override {
        // Giving a thread back its priority needs the privilege to raise it.
        if (geteuid() != 0) GTEST_SKIP() << "needs the privilege to raise a priority";
        ASSERT_EQ(pipe(to_child), 0);
        ASSERT_EQ(pipe(to_parent), 0);
        fflush(nullptr);
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) run_child(to_child[0], to_parent[1]);
        ASSERT_TRUE(wait_byte());
    }
    void TearDown() override {
        if (child <= 0) return;
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
    }
    bool wait_byte() {
        char c;
        return read(to_parent[0], &c, 1) == 1;
    }

    int to_child[2] = {-1, -1};
    int to_parent[2] = {-1, -1};
    pid_t child = 0;
};

TEST_F(ThreadNiceTest, EveryThreadThenTheThreadsStartedSince) {
    std::vector<int> ids = process_thread_ids(child);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], child);
    EXPECT_EQ(nices(child), (std::vector<int>{0, 0}));

    THREAD_NICE nice;
    nice.set(child, 10);
    EXPECT_EQ(nices(child), (std::vector<int>{10, 10}));

    // A thread that gives itself another value after the lowering.
    char c = 's';
    ASSERT_EQ(write(to_child[1], &c, 1), 1);
    ASSERT_TRUE(wait_byte());
    ASSERT_EQ(nices(child), (std::vector<int>{10, 10, 0}));
    nice.refresh();
    EXPECT_EQ(nices(child), (std::vector<int>{10, 10, 10}));

    nice.set(child, 0);
    EXPECT_EQ(nices(child), (std::vector<int>{0, 0, 0}));
}

TEST(ThreadIdsTest, NoThreadsOfAMissingProcess) {
    EXPECT_TRUE(process_thread_ids(0).empty());
    EXPECT_TRUE(process_thread_ids(-1).empty());
    fflush(nullptr);
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    EXPECT_TRUE(process_thread_ids(gone).empty());
    // The caller's own threads, with itself first.
    std::vector<int> own = process_thread_ids(getpid());
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own[0], getpid());
}

}  // namespace
