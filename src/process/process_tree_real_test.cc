#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "process/process_table.h"
#include "process/process_tree_usage.h"
#include "support/temp_dir_test.h"

namespace {

void burn_cpu(double seconds) {
    timespec start, now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    do {
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    } while ((now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9 < seconds);
}

char stat_state(int pid, int* parent = nullptr) {
    char path[64], line[1024];
    snprintf(path, sizeof(path), "/proc/%d/stat", pid);
    FILE* f = fopen(path, "re");
    if (!f) return 0;
    bool ok = fgets(line, sizeof(line), f) != nullptr;
    fclose(f);
    const char* p = ok ? strrchr(line, ')') : nullptr;
    char state = 0;
    int ppid = 0;
    if (!p || sscanf(p + 1, " %c %d", &state, &ppid) != 2) return 0;
    if (parent) *parent = ppid;
    return state;
}

// Polls until check holds; false after 10 s.
template <typename F>
bool wait_until(F check) {
    for (int i = 0; i < 2000; ++i) {
        if (check()) return true;
        usleep(5000);
    }
    return false;
}

// A root process that, on request, starts a child with a grandchild and a
// second thread. Each burns a little CPU and then stops itself, so the
// times hold still while the test compares sums. The root's parent is a
// keeper that adopts the orphans (outside the root's tree) and reaps them.
class STOPPED_TREE {
  public:
    void start() {
        ASSERT_EQ(pipe(request_), 0);
        ASSERT_EQ(pipe(reply_), 0);
        int root_pipe[2];
        ASSERT_EQ(pipe(root_pipe), 0);
        fflush(nullptr);
        keeper_ = fork();
        ASSERT_GE(keeper_, 0);
        if (keeper_ == 0) run_keeper(root_pipe[1]);
        close(root_pipe[1]);
        ASSERT_EQ(read(root_pipe[0], &root_, sizeof(root_)), (ssize_t)sizeof(root_));
        close(root_pipe[0]);
        ASSERT_TRUE(wait_until([&] { return stat_state(root_) == 'T'; }));
    }
    // Starts a child of the root; returns its pid and its child's.
    std::pair<int, int> add_child() {
        std::pair<int, int> pids(-1, -1);
        char c = 'c';
        kill(root_, SIGCONT);
        if (write(request_[1], &c, 1) != 1) return pids;
        if (read(reply_[0], &pids, sizeof(pids)) != (ssize_t)sizeof(pids)) return pids;
        bool stopped = wait_until([&] { return stat_state(root_) == 'T'; });
        EXPECT_TRUE(stopped);
        started_.push_back(pids.first);
        started_.push_back(pids.second);
        return pids;
    }
    int root() const { return root_; }
    ~STOPPED_TREE() {
        for (int pid : started_) kill(pid, SIGKILL);
        if (root_ > 0) kill(root_, SIGKILL);
        if (keeper_ > 0) waitpid(keeper_, nullptr, 0);
    }

  private:
    [[noreturn]] void run_keeper(int root_out) {
        // Its own session: a stopped group left behind gets no hangup.
        setsid();
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        int root = fork();
        if (root == 0) run_root();
        if (write(root_out, &root, sizeof(root)) != sizeof(root)) _exit(1);
        while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
        _exit(0);
    }
    [[noreturn]] void run_root() {
        char c;
        for (;;) {
            raise(SIGSTOP);
            if (read(request_[0], &c, 1) != 1) _exit(1);
            int child = fork();
            if (child == 0) run_child();
            waitpid(child, nullptr, WUNTRACED);
        }
    }
    [[noreturn]] void run_child() {
        int grandchild = fork();
        if (grandchild == 0) {
            burn_cpu(0.03);
            for (;;) raise(SIGSTOP);
        }
        waitpid(grandchild, nullptr, WUNTRACED);
        burn_cpu(0.03);
        std::thread([] {
            for (;;) pause();
        }).detach();
        std::pair<int, int> pids(getpid(), grandchild);
        if (write(reply_[1], &pids, sizeof(pids)) != sizeof(pids)) _exit(1);
        for (;;) raise(SIGSTOP);
    }

    int request_[2] = {-1, -1};
    int reply_[2] = {-1, -1};
    int keeper_ = -1;
    int root_ = -1;
    std::vector<int> started_;
};

long long read_number(const char* path) {
    FILE* f = fopen(path, "re");
    long long n = -1;
    if (f && fscanf(f, "%lld", &n) != 1) n = -1;
    if (f) fclose(f);
    return n;
}

// /proc as a kernel without children files shows it, for the pids allocated
// so far: each pid's stat and status linked, the allocator's files and the
// fork counter linked, and "self" naming this process.
class PROC_MIRROR {
  public:
    PROC_MIRROR(const std::string& dir, int first_pid) : dir_(dir), last_(first_pid - 1) {
        symlink("/proc/sys", (dir_ + "/sys").c_str());
        symlink("/proc/stat", (dir_ + "/stat").c_str());
        symlink(std::to_string(getpid()).c_str(), (dir_ + "/self").c_str());
    }
    // Links every pid allocated since the last update, going round at
    // pid_max.
    void update() {
        long long now = read_number("/proc/sys/kernel/ns_last_pid");
        long long pid_max = read_number("/proc/sys/kernel/pid_max");
        while (last_ != now) {
            last_ = last_ + 1 >= pid_max ? 1 : last_ + 1;
            std::string entry = dir_ + "/" + std::to_string(last_);
            std::string proc = "/proc/" + std::to_string(last_);
            mkdir(entry.c_str(), 0755);
            symlink((proc + "/stat").c_str(), (entry + "/stat").c_str());
            symlink((proc + "/status").c_str(), (entry + "/status").c_str());
        }
    }
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
    long long last_;
};

bool kernel_lists_children() {
    std::string pid = std::to_string(getpid());
    return access(("/proc/" + pid + "/task/" + pid + "/children").c_str(), F_OK) == 0;
}

// Compares the tracker with the full table while children are added and
// one is killed. The mirror, when given, is brought up to date before each
// call.
void check_tree(PROCESS_TREE_USAGE& tracker, PROCESS_TREE_USAGE::METHOD cheap, STOPPED_TREE& tree,
                PROC_MIRROR* mirror) {
    auto sum_now = [&] {
        if (mirror) mirror->update();
        return tracker.cpu_time(tree.root());
    };
    double sum = sum_now();
    EXPECT_EQ(sum, process_tree_cpu_time(tree.root()));
    EXPECT_EQ(tracker.last_method(), mirror ? PROCESS_TREE_USAGE::METHOD::FULL_TABLE : cheap);

    std::vector<std::pair<int, int>> children;
    for (int i = 0; i < 3; ++i) {
        children.push_back(tree.add_child());
        ASSERT_GT(children.back().second, 0);
        double grown = sum_now();
        EXPECT_EQ(tracker.last_method(), cheap) << i;
        EXPECT_EQ(grown, process_tree_cpu_time(tree.root())) << i;
        EXPECT_GT(grown, sum) << i;
        sum = grown;
    }

    // The first child ends (a zombie while the stopped root does not reap
    // it); its child is adopted by the keeper and leaves the tree.
    int child = children[0].first, grandchild = children[0].second;
    kill(child, SIGKILL);
    ASSERT_TRUE(wait_until([&] {
        int parent = 0;
        return stat_state(child) == 'Z' && stat_state(grandchild, &parent) && parent != child;
    }));
    double shrunk = sum_now();
    EXPECT_EQ(tracker.last_method(), cheap);
    EXPECT_EQ(shrunk, process_tree_cpu_time(tree.root()));
    EXPECT_LT(shrunk, sum);

    children.push_back(tree.add_child());
    EXPECT_EQ(sum_now(), process_tree_cpu_time(tree.root()));
    EXPECT_EQ(tracker.last_method(), cheap);
}

class ProcessTreeUsageReal : public TempDirTest {};

}  // namespace

TEST_F(ProcessTreeUsageReal, GivesTheTableSumWhileTheTreeChanges) {
    STOPPED_TREE tree;
    ASSERT_NO_FATAL_FAILURE(tree.start());
    PROCESS_TREE_USAGE tracker;
    check_tree(tracker,
               kernel_lists_children() ? PROCESS_TREE_USAGE::METHOD::CHILDREN_FILES
                                       : PROCESS_TREE_USAGE::METHOD::NEW_PIDS,
               tree, nullptr);
}

TEST_F(ProcessTreeUsageReal, NewPidsGiveTheTableSumWithoutChildrenFiles) {
    STOPPED_TREE tree;
    ASSERT_NO_FATAL_FAILURE(tree.start());
    PROC_MIRROR mirror(dir, tree.root());
    PROCESS_TREE_USAGE tracker(mirror.dir());
    check_tree(tracker, PROCESS_TREE_USAGE::METHOD::NEW_PIDS, tree, &mirror);
}
