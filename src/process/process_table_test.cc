/*
 * Checks the process table in two ways: against a made-up /proc directory, and against real child
 * processes. The fixture writes one stat file per invented process and has procinfo_setup_from
 * read them back, so parsing, parent links, marks and usage sums can be compared with exact
 * figures. The usage tests go through one table in sequence, since the marks app_usage_totals
 * leaves there decide what other_processes_usage skips. The last tests fork processes that burn
 * CPU and then pause, which keeps the figures steady while the functions under test read the
 * system's own /proc.
 */
#include "process/process_table.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "process/process_control.h"
#include "support/temp_dir_test.h"

namespace {

struct FAKE_PROCESS {
    int pid;
    const char* command;
    int parent_pid;
    int user_ticks;
    int system_ticks;
    unsigned long virtual_size;
    int resident_pages;
    // 20 stands for an ordinary process here; 39 is the value that makes the parser set
    // is_low_priority.
    int priority;
};

// A stat line in the kernel's layout with the fields the table reads.
std::string stat_line(const FAKE_PROCESS& p) {
    // The fixed 5 and 1 before the ticks are the minor and major fault counts, so each process
    // made here has a page_fault_count of 6. The constants after the resident pages carry the line
    // past the 39 fields the parser demands; a shorter tail would make it drop the process.
    return std::to_string(p.pid) + " (" + p.command + ") S " + std::to_string(p.parent_pid) +
           " 1 1 0 -1 4194560 5 0 1 0 " + std::to_string(p.user_ticks) + " " +
           std::to_string(p.system_ticks) + " 0 0 " + std::to_string(p.priority) +
           " 0 1 0 "
           "1562633 " +
           std::to_string(p.virtual_size) + " " + std::to_string(p.resident_pages) +
           " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
}

// The stat file gives resident memory in pages while PROCESS_INFO holds bytes, so expected sizes
// are multiplied by the page size of the machine running the test.
const double kPage = static_cast<double>(sysconf(_SC_PAGESIZE));

// A directory laid out like /proc, holding the stat files of made-up
// processes.
class FakeProcTest : public TempDirTest {
  protected:
    void add(const FAKE_PROCESS& p) { add_line(std::to_string(p.pid), stat_line(p)); }
    // Takes the entry name apart from the line, so a test can pair them freely, as with a
    // non-numeric name or a broken line. Each entry can be added once per test, because mkdir
    // fails on a directory that already exists.
    void add_line(const std::string& entry, const std::string& line) {
        ASSERT_EQ(mkdir(path(entry).c_str(), 0755), 0) << entry;
        write_file(entry + "/stat", line);
    }
    void add_all(const std::vector<FAKE_PROCESS>& processes) {
        for (const auto& p : processes) add(p);
    }
    // The default own_pid matches no invented process, so no entry is marked as the reader's own
    // unless a test passes a pid.
    PROCESS_TABLE read_table(int own_pid = 99999) {
        PROCESS_TABLE table;
        EXPECT_EQ(procinfo_setup_from(dir.c_str(), own_pid, table), 0);
        return table;
    }
    std::vector<int> pids(const PROCESS_TABLE& table) {
        std::vector<int> out;
        for (const auto& e : table) out.push_back(e.first);
        return out;
    }
};

}  // namespace

// The workers are added as 312, 305, 309 to show that the order of creation does not matter: the
// map sorts by pid, and children are linked in that order.
TEST_F(FakeProcTest, ReadsProcessesAndLinksChildrenInPidOrder) {
    add_all({{300, "init", 0, 1, 1, 1, 1, 20},
             {312, "worker", 300, 1, 1, 1, 1, 20},
             {305, "worker", 300, 1, 1, 1, 1, 20},
             {309, "worker", 300, 1, 1, 1, 1, 20},
             {320, "grandchild", 309, 150, 25, 4096, 3, 20}});
    PROCESS_TABLE table = read_table();
    EXPECT_EQ(pids(table), (std::vector<int>{300, 305, 309, 312, 320}));
    EXPECT_EQ(table[300].children, (std::vector<int>{305, 309, 312}));
    EXPECT_EQ(table[309].children, (std::vector<int>{320}));
    EXPECT_TRUE(table[305].children.empty());
    const PROCESS_INFO& p = table[320];
    EXPECT_EQ(p.parent_pid, 309);
    EXPECT_DOUBLE_EQ(p.user_time, 1.5);
    EXPECT_DOUBLE_EQ(p.kernel_time, 0.25);
    EXPECT_EQ(p.virtual_size, 4096.0);
    EXPECT_EQ(p.resident_size, 3 * kPage);
    EXPECT_EQ(p.page_fault_count, 6);
    EXPECT_FALSE(p.counted);
}

TEST_F(FakeProcTest, LeavesOutWhatCannotBeReadOrParsed) {
    add({10, "good", 1, 1, 1, 1, 1, 20});
    // Process 11 has a ')' inside its command, which ends the command too early, and process 12
    // stops after six fields.
    add_line("11", "11 (a)b) S 1 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 1 1 1\n");
    add_line("12", "12 (short) S 1 1 1\n");
    ASSERT_EQ(mkdir(path("13").c_str(), 0755), 0);  // gone while the table was read
    // The line itself is well formed, so only the entry name, which does not start with a digit,
    // keeps pid 14 out of the table.
    add_line("self", stat_line({14, "self", 1, 1, 1, 1, 1, 20}));
    // A plain file with a numeric name: opening "15/stat" below it fails, and the entry is passed
    // over.
    write_file("15", "not a directory");
    EXPECT_EQ(pids(read_table()), (std::vector<int>{10}));
}

// Pid 21 is marked only because it is passed as own_pid; its command does not contain "velto". Pid
// 22 shows that case is ignored, and pid 23, one letter short, that a partial match does not
// count.
TEST_F(FakeProcTest, MarksOwnVeltoAndLowPriorityProcesses) {
    add_all({{20, "bash", 1, 1, 1, 1, 1, 20},
             {21, "tessaron", 1, 1, 1, 1, 1, 20},
             {22, "VeLtO-client", 1, 1, 1, 1, 1, 20},
             {23, "velt", 1, 1, 1, 1, 1, 20},
             {24, "idle", 1, 1, 1, 1, 1, 39}});
    PROCESS_TABLE table = read_table(21);
    EXPECT_FALSE(table[20].is_framework_process);
    EXPECT_TRUE(table[21].is_framework_process);
    EXPECT_TRUE(table[22].is_framework_process);
    EXPECT_FALSE(table[23].is_framework_process);
    EXPECT_TRUE(table[24].is_low_priority);
    EXPECT_FALSE(table[20].is_low_priority);
}

// Both entries have pid 30, so the command tells which one survived the read.
TEST_F(FakeProcTest, KeepsAnEntryAlreadyInTheTable) {
    add({30, "new", 1, 1, 1, 1, 1, 20});
    PROCESS_TABLE table;
    PROCESS_INFO first;
    first.pid = 30;
    strcpy(first.command, "first");
    table.emplace(30, first);
    procinfo_setup_from(dir.c_str(), 99999, table);
    EXPECT_STREQ(table[30].command, "first");
}

// The message names /proc whatever directory was asked for, so it is compared as fixed text.
TEST_F(FakeProcTest, UnreadableDirectoryGivesAnEmptyTableAndAMessage) {
    testing::internal::CaptureStderr();
    PROCESS_TABLE table;
    EXPECT_EQ(procinfo_setup_from(path("missing").c_str(), 1, table), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "procinfo_setup(): can't open /proc\n");
    EXPECT_TRUE(table.empty());
}

TEST_F(FakeProcTest, AppUsageSumsTheJobAndItsDescendants) {
    // 100 is the job, 300 another of its processes; 301 was re-parented to
    // 1 when its parent 200 ended, so it belongs to nobody's tree.
    add_all({{1, "init", 0, 7, 7, 7, 7, 20},
             {100, "job", 1, 100, 10, 1000, 10, 20},
             {101, "vm", 100, 200, 20, 5000, 2, 20},
             {102, "vm-helper", 100, 300, 30, 3000, 40, 20},
             {103, "vm-thread", 101, 400, 40, 9000, 1, 20},
             {200, "other", 1, 50, 5, 50, 5, 20},
             {201, "child-of-other", 200, 60, 6, 60, 6, 20},
             {300, "graphics", 1, 10, 1, 700, 3, 20},
             {301, "orphan", 1, 80, 8, 80, 8, 20},
             {400, "graphics_app", 1, 90, 9, 90, 9, 20}});
    PROCESS_TABLE table = read_table();
    PROCESS_INFO total;
    // The pid has to be set before the call, since it tells app_usage_totals which process is the
    // main one; the other fields must still be zero.
    total.pid = 100;
    app_usage_totals(total, {300}, table, "graphics_app");
    EXPECT_DOUBLE_EQ(total.user_time, (100 + 200 + 300 + 400 + 10) / 100.0);
    EXPECT_DOUBLE_EQ(total.kernel_time, (10 + 20 + 30 + 40 + 1) / 100.0);
    // Sizes: the main process summed, then raised to its largest descendant's,
    // then the other process added.
    EXPECT_EQ(total.virtual_size, 9000.0 + 700);
    EXPECT_EQ(total.resident_size, (40 + 3) * kPage);
    for (int pid : {100, 101, 102, 103, 300}) {
        EXPECT_TRUE(table[pid].counted) << pid;
        EXPECT_TRUE(table[pid].is_framework_process) << pid;
    }
    for (int pid : {1, 200, 201, 301, 400}) EXPECT_FALSE(table[pid].counted) << pid;
    // A match on graphics_command marks the process without adding its usage: its 90 user ticks
    // are missing from the total above, and its counted flag stays false.
    EXPECT_TRUE(table[400].is_framework_process);
    EXPECT_FALSE(table[201].is_framework_process);
}

TEST_F(FakeProcTest, ACountedChildEndsTheWalkOverItsSiblings) {
    // Pids wrapped: the job's children have lower pids than the job, so 402
    // is counted as another job process before the job's tree is walked.
    add_all({{401, "a", 500, 1, 0, 1, 1, 20},
             {402, "b", 500, 2, 0, 1, 1, 20},
             {403, "c", 500, 4, 0, 1, 1, 20},
             {500, "job", 1, 8, 0, 1, 1, 20}});
    PROCESS_TABLE table = read_table();
    PROCESS_INFO total;
    total.pid = 500;
    app_usage_totals(total, {402}, table, nullptr);
    // Ticks of 1, 2, 4 and 8 give every subset its own sum, so 0.11 s shows exactly who was
    // counted: 401, then 402 and the job. The walk stops at 402, which is already counted, and
    // never reaches 403 with its 4 ticks.
    EXPECT_DOUBLE_EQ(total.user_time, (1 + 2 + 8) / 100.0);
    EXPECT_FALSE(table[403].counted);
}

// Pid 150 is both a descendant of the job and listed as another job process. The counted mark
// keeps the sum at 1 + 2 ticks; adding it twice would give 0.05 s.
TEST_F(FakeProcTest, AJobProcessInsideTheTreeIsCountedOnce) {
    add_all({{100, "job", 1, 1, 0, 1, 1, 20}, {150, "helper", 100, 2, 0, 1, 1, 20}});
    PROCESS_TABLE table = read_table();
    PROCESS_INFO total;
    total.pid = 100;
    app_usage_totals(total, {150}, table, nullptr);
    EXPECT_DOUBLE_EQ(total.user_time, 0.03);
}

// Only init and VBoxHeadless should remain, so the user ticks are 1 + 4 and the system ticks 2 +
// 8. The processes to be skipped carry 1000 in each figure, so one slipping through would be
// obvious.
TEST_F(FakeProcTest, OtherProcessesSkipTheJobLowPriorityAndVirtualBoxService) {
    add_all({{1, "init", 0, 1, 2, 10, 1, 20},
             {100, "job", 1, 1000, 1000, 1000, 1000, 20},
             {101, "vm", 100, 1000, 1000, 1000, 1000, 20},
             {200, "Velto", 1, 1000, 1000, 1000, 1000, 20},
             {201, "idle-crunch", 1, 1000, 1000, 1000, 1000, 39},
             {202, "VBoxSVC", 1, 1000, 1000, 1000, 1000, 20},
             {203, "VBoxXPCOMIPCD", 1, 1000, 1000, 1000, 1000, 20},
             {204, "VBoxHeadless", 1, 4, 8, 20, 2, 20}});
    PROCESS_TABLE table = read_table();
    PROCESS_INFO job;
    job.pid = 100;
    // Needed for its marks, not its sums: nothing in the names "job" and "vm" identifies them, so
    // without this call both would be added to the load of other processes.
    app_usage_totals(job, {}, table, nullptr);
    PROCESS_INFO total;
    // Stale values that must vanish, as other_processes_usage resets its total before adding to
    // it.
    total.pid = 77;
    total.user_time = 99;
    total.children.push_back(5);
    other_processes_usage(total, table);
    EXPECT_EQ(total.pid, 0);
    EXPECT_TRUE(total.children.empty());
    EXPECT_DOUBLE_EQ(total.user_time, 0.05);
    EXPECT_DOUBLE_EQ(total.kernel_time, 0.1);
    EXPECT_EQ(total.virtual_size, 30.0);
    EXPECT_EQ(total.resident_size, 3 * kPage);
}

TEST_F(FakeProcTest, DescendantsAreDepthFirstAndFollowTheCurrentParent) {
    add_all({{1, "init", 0, 1, 1, 1, 1, 20},
             {10, "top", 1, 1, 1, 1, 1, 20},
             {14, "b", 10, 1, 1, 1, 1, 20},
             {12, "a", 10, 1, 1, 1, 1, 20},
             {13, "a1", 12, 1, 1, 1, 1, 20},
             {15, "b1", 14, 1, 1, 1, 1, 20},
             {16, "reparented", 1, 1, 1, 1, 1, 20}});
    PROCESS_TABLE table = read_table();
    // The leftover 99 shows that the output is emptied first. Further down, a pid missing from the
    // table must likewise leave an empty list rather than the previous result.
    std::vector<int> out = {99};
    table_descendants(table, 10, out);
    EXPECT_EQ(out, (std::vector<int>{12, 13, 14, 15}));
    table_descendants(table, 42, out);
    EXPECT_TRUE(out.empty());
}

namespace {

// Measures the CPU time of the whole process, not the time since the call. A forked child's clock
// starts at zero, so there the two nearly agree; a process already past the limit returns after
// one reading.
void burn_cpu(double seconds) {
    timespec ts;
    do {
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    } while (ts.tv_sec + ts.tv_nsec / 1e9 < seconds);
}

// A child that burns CPU and has a child that does the same; both then wait
// to be killed, so their times stay fixed while the test reads them.
struct BURNING_TREE {
    int child = -1;
    int grandchild = -1;

    // Returns once both processes have finished burning and their pids are known. It uses fatal
    // assertions, which only leave this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void start() {
        // One pipe each: on a loaded machine the grandchild's byte could
        // otherwise arrive before the child's pid.
        int fds[2], gfds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(pipe(gfds), 0);
        fflush(nullptr);
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            pid_t g = fork();
            char c = 0;
            if (g == 0) {
                burn_cpu(0.15);
                if (write(gfds[1], &c, 1) != 1) _exit(1);
            } else {
                burn_cpu(0.1);
                if (write(fds[1], &g, sizeof(g)) != sizeof(g)) _exit(1);
                if (write(fds[1], &c, 1) != 1) _exit(1);
            }
            // Neither forked process may leave this loop, or it would return into the test and run
            // the rest of it a second time.
            for (;;) pause();
        }
        // The parent gives up its write ends so that its reads can see end of file, instead of
        // blocking forever, if both forked processes die early.
        close(fds[1]);
        close(gfds[1]);
        ASSERT_EQ(read(fds[0], &grandchild, sizeof(grandchild)), (ssize_t)sizeof(grandchild));
        char c[2];
        ASSERT_EQ(read(fds[0], c, 1), 1);
        ASSERT_EQ(read(gfds[0], c + 1, 1), 1);
        close(fds[0]);
        close(gfds[0]);
    }
    // The pids are checked because kill with -1 would signal every process the user may signal.
    // Only the child is waited for: the grandchild is not this process's own child, so waitpid
    // would refuse it.
    ~BURNING_TREE() {
        if (grandchild > 0) kill(grandchild, SIGKILL);
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
};

}  // namespace

TEST(ProcessTreeCpuTime, SumsARealProcessAndItsChild) {
    BURNING_TREE tree;
    ASSERT_NO_FATAL_FAILURE(tree.start());
    double own = process_cpu_time_from_stat(tree.child);
    double grandchild = process_cpu_time_from_stat(tree.grandchild);
    double total = process_tree_cpu_time(tree.child);
    EXPECT_GT(own, 0);
    EXPECT_GT(grandchild, 0);
    // The two single readings and the tree sum come from separate reads of /proc, and agree only
    // because both processes are paused. The tolerance covers floating-point rounding, not extra
    // CPU time.
    EXPECT_NEAR(total, own + grandchild, 1e-9);
}

TEST(ProcessTreeCpuTime, UnknownPidGivesZero) {
    int pid = fork();
    if (pid == 0) _exit(0);
    ASSERT_GT(pid, 0);
    // Until it is reaped, an ended child remains a zombie with an entry in /proc; after this the
    // pid is really gone.
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(process_tree_cpu_time(pid), 0.0);
    EXPECT_EQ(process_tree_cpu_time(-5), 0.0);
}

TEST(CollectDescendants, WalksARealTreeDepthFirst) {
    BURNING_TREE a;
    ASSERT_NO_FATAL_FAILURE(a.start());
    BURNING_TREE b;
    ASSERT_NO_FATAL_FAILURE(b.start());
    std::vector<int> out;
    collect_descendants(getpid(), out);
    std::vector<int> expected = {a.child, a.grandchild, b.child, b.grandchild};
    // Children are visited in pid order, and pids can wrap around, so the tree started second may
    // come first. The exact comparison also requires that this process has no other children at
    // this point.
    if (b.child < a.child) expected = {b.child, b.grandchild, a.child, a.grandchild};
    EXPECT_EQ(out, expected);
    collect_descendants(a.child, out);
    EXPECT_EQ(out, (std::vector<int>{a.grandchild}));
}
