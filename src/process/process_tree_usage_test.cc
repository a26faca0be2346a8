/*
 * Drives the tracker over a fake proc directory whose processes, thread child lists and pid
 * counters the tests change between calls. Each scenario builds the fixture first, creates one
 * tracker on the same directory, then alternates changes with cpu_time calls, because the
 * tracker's memory of the tree is what is under test. The sums are checked through tick values
 * unlike each other, and last_method shows which way produced them. That second check matters: a
 * tracker that read the full table every time would give right sums too.
 */
#include "process/process_tree_usage.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "process/process_tree_fake_proc.h"
#include "support/temp_dir_test.h"

namespace {

// Lets the step and case tables name the methods without the class in front.
typedef PROCESS_TREE_USAGE::METHOD METHOD;

// Gives words for the method so that a failed comparison prints "new pids" instead of a bare enum
// value. The switch has no default, so a compiler that warns about unhandled enumerators can point
// here when one is added.
const char* method_name(METHOD m) {
    switch (m) {
        case METHOD::NONE:
            return "none";
        case METHOD::CHILDREN_FILES:
            return "children files";
        case METHOD::NEW_PIDS:
            return "new pids";
        case METHOD::FULL_TABLE:
            return "full table";
    }
    // Reached only by a value outside the four enumerators.
    return "?";
}

// Ticks are powers of two, so the sum names the processes summed.
double ticks_of(std::initializer_list<int> ticks) {
    // Each process contributes t ticks plus a tenth of t, cut to a whole tick, at 100 ticks a
    // second. For t = 128 that is 1.28 + 0.12 = 1.40 s; for t = 8 the second part is 0.
    double sum = 0;
    for (int t : ticks) sum += t / 100.0 + (t / 10) / 100.0;
    return sum;
}

class ProcessTreeUsageTest : public TempDirTest {
  protected:
    // The tracker's answer equals the table's, which is the expected one.
    void expect_sum(PROCESS_TREE_USAGE& tracker, FAKE_PROC& proc, int root, double expected,
                    METHOD method, const std::string& what) {
        // The table is checked first, so a wrong fixture is told apart from a wrong tracker. That
        // check allows 1e-9 because ticks_of may add in another order and round differently; the
        // tracker must then match the table exactly.
        double table = proc.table_sum(root);
        EXPECT_NEAR(table, expected, 1e-9) << what << ": the fixture is not what it says";
        EXPECT_EQ(tracker.cpu_time(root), table) << what;
        EXPECT_STREQ(method_name(tracker.last_method()), method_name(method)) << what;
    }
};

}  // namespace

// Walks the tree from the per-thread child lists alone. The lists of threads 100 and 101 must both
// be read to find 110 and 130, and the back references in 131's list must neither loop nor count a
// process twice. No pid cursor is set up here.
TEST_F(ProcessTreeUsageTest, ChildrenFilesWalkGivesTheTableSum) {
    FAKE_PROC proc(dir);
    proc.add({1, 0, 1 << 0});
    proc.add({100, 1, 1 << 1});
    proc.add({110, 100, 1 << 2});
    proc.add({111, 110, 1 << 3});
    proc.add({120, 100, 1 << 4, 1000, "bad)name"});  // left out with its child
    proc.add({121, 120, 1 << 5});
    proc.add({130, 100, 1 << 6});
    proc.add({131, 130, 1 << 7});
    proc.add({200, 1, 1 << 8});
    // 100 has a second thread that started 120 and 130; 131 lists 100 back.
    proc.set_children(100, 100, "110 ");
    proc.set_children(100, 101, "120 130 ");
    proc.set_children(110, 110, "111 ");
    proc.set_children(120, 120, "121 ");
    proc.set_children(130, 130, "131 ");
    proc.set_children(131, 131, "100 130 ");
    PROCESS_TREE_USAGE tracker(dir);
    expect_sum(tracker, proc, 100, ticks_of({2, 4, 8, 64, 128}), METHOD::CHILDREN_FILES, "walk");
    // Ending 130 also drops 131 from the sum, since 131 was reachable only through it: 64 and 128
    // both go.
    proc.end(130);
    expect_sum(tracker, proc, 100, ticks_of({2, 4, 8}), METHOD::CHILDREN_FILES, "130 ended");
}

// Runs one tracker through a chain of changes, so every step starts from the tree the step before
// left behind. Only the first call may read the full table; a later step that falls back to it
// fails even when its sum is right. No child lists are set, unlike in the walk test.
TEST_F(ProcessTreeUsageTest, NewPidsFollowTheTreeAsItChanges) {
    FAKE_PROC proc(dir);
    proc.add({1, 0, 1 << 0});
    proc.add({50, 1, 1 << 1});
    proc.add({100, 1, 1 << 2});
    proc.add({110, 100, 1 << 3});
    proc.add({120, 110, 1 << 4});
    proc.set_last_pid(120);
    struct STEP {
        const char* what;
        std::function<void()> change;
        std::initializer_list<int> tree;  // the ticks of the processes summed
        METHOD method;
    };
    // The changes capture proc by reference and build on each other, so reordering or removing a
    // step alters the expected ticks of those after it. The tick lists live as long as this array
    // because it is brace-initialised directly; moving the steps into a vector would leave them
    // dangling.
    const STEP steps[] = {
        {"seeded from the table", [] {}, {4, 8, 16}, METHOD::FULL_TABLE},
        {"a child born, and an unrelated process",
         [&] {
             // 130 belongs to the tree and adds 32; 131 hangs under 50, so its 64 must stay out
             // although its pid is just as new.
             proc.born({130, 100, 1 << 5});
             proc.born({131, 50, 1 << 6});
         },
         {4, 8, 16, 32},
         METHOD::NEW_PIDS},
        {"a child and its child born in one interval",
         [&] {
             // 141 is a child of 140, itself new, so membership has to be carried through a parent
             // found in the same call.
             proc.born({140, 130, 1 << 7});
             proc.born({141, 140, 1 << 8});
         },
         {4, 8, 16, 32, 128, 256},
         METHOD::NEW_PIDS},
        {"a member ends", [&] { proc.end(120); }, {4, 8, 32, 128, 256}, METHOD::NEW_PIDS},
        {"a member re-parented to init takes its subtree out",
         [&] {
             // 140 keeps its pid and ticks but now has parent 1. It leaves with its child 141, and
             // the newborn 150 must not join through it: 32, 128 and 256 go, and 512 never comes
             // in.
             proc.end(130);
             proc.add({140, 1, 1 << 7});
             proc.born({150, 140, 1 << 9});
         },
         {4, 8},
         METHOD::NEW_PIDS},
        {"a thread in the range is not a child",
         [&] {
             // 151 names 100 as its parent but is a thread of 110, so its 1024 must not be added;
             // 152 is a real child and adds 2048.
             proc.born_thread({151, 100, 1 << 10}, 110);
             proc.born({152, 110, 1 << 11});
         },
         {4, 8, 2048},
         METHOD::NEW_PIDS},
        {"the range goes round at pid_max",
         [&] {
             // Pid 3 is lower than every pid seen so far, so the new range runs up past 995 and
             // starts again at the bottom. 3 is a child of 995, which ties the two halves
             // together.
             proc.born({995, 110, 1 << 12});
             proc.born({3, 995, 1 << 13});
         },
         {4, 8, 2048, 4096, 8192},
         METHOD::NEW_PIDS},
        {"a member's pid reused by a thread",
         [&] {
             // The number 152 still exists but now names a thread with another start time, so the
             // old member's 2048 goes and the thread's 16384 is not taken in its place.
             proc.end(152);
             proc.born_thread({152, 110, 1 << 14, 2000}, 995);
         },
         {4, 8, 4096, 8192},
         METHOD::NEW_PIDS},
        {"an unparsable child is tracked but not summed",
         [&] {
             proc.end(152);
             proc.born({160, 100, 1 << 15, 1000, "a)b"});
             proc.born({161, 160, 1 << 16});
         },
         {4, 8, 4096, 8192},
         METHOD::NEW_PIDS},
        {"it becomes parsable",
         [&] {
             // No process is born in this step. 160 and 161 can appear in the sum only if the
             // previous call remembered them while leaving out their ticks.
             proc.set_stat_line(160, FAKE_PROC::stat_line({160, 100, 1 << 15}));
         },
         {4, 8, 4096, 8192, 1 << 15, 1 << 16},
         METHOD::NEW_PIDS},
        {"nothing new", [] {}, {4, 8, 4096, 8192, 1 << 15, 1 << 16}, METHOD::NEW_PIDS},
    };
    PROCESS_TREE_USAGE tracker(dir);
    for (const auto& step : steps) {
        step.change();
        expect_sum(tracker, proc, 100, ticks_of(step.tree), step.method, step.what);
    }
}

// Each case runs three calls: one that seeds the tracker, one after the change that must use the
// full table, and one after an ordinary birth that shows whether the tracker has recovered.
TEST_F(ProcessTreeUsageTest, FullTableWhenThePidCursorCannotBeTrusted) {
    // After each change a child is born where the new-pid range does not
    // reach, so only the full table finds it.
    struct CASE {
        const char* what;
        std::function<void(FAKE_PROC&)> change;
        bool reseeds;  // the next call may go by new pids again
    };
    // Pid 40 lies below the seeded cursor of 110. A tracker that wrongly went by new pids would
    // miss its 32 ticks and give only 4 + 8.
    const CASE cases[] = {
        {"the fork counter went round the pid range",
         [](FAKE_PROC& p) {
             p.born({40, 100, 1 << 5});
             p.set_last_pid(130);
             p.add_forks(501);
         },
         true},
        {"the proc mount is another pid namespace's",
         [](FAKE_PROC& p) {
             p.set_self("4242");
             p.add({40, 100, 1 << 5});
         },
         false},
        {"ns_last_pid is missing",
         [](FAKE_PROC& p) {
             p.remove("sys/kernel/ns_last_pid");
             p.add({40, 100, 1 << 5});
         },
         false},
        {"pid_max is missing",
         [](FAKE_PROC& p) {
             p.remove("sys/kernel/pid_max");
             p.add({40, 100, 1 << 5});
         },
         false},
        {"the fork counter is missing",
         [](FAKE_PROC& p) {
             p.remove("stat");
             p.add({40, 100, 1 << 5});
         },
         false},
        {"root restarted under the same pid",
         [](FAKE_PROC& p) {
             // Parent and ticks stay the same, so only the start time, 5000, tells the new root
             // from the old one.
             p.add({100, 1, 1 << 2, 5000});
             p.add({40, 100, 1 << 5});
         },
         true},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Every case gets its own directory, so files removed by one are present for the next. The
        // tracker below uses n - 1 because n has already moved on.
        FAKE_PROC proc(path(std::to_string(n++)));
        proc.add({1, 0, 1 << 0});
        proc.add({100, 1, 1 << 2});
        proc.add({110, 100, 1 << 3});
        proc.set_last_pid(110);
        PROCESS_TREE_USAGE tracker(path(std::to_string(n - 1)));
        expect_sum(tracker, proc, 100, ticks_of({4, 8}), METHOD::FULL_TABLE, c.what);
        c.change(proc);
        expect_sum(tracker, proc, 100, ticks_of({4, 8, 32}), METHOD::FULL_TABLE, c.what);
        proc.born({120, 110, 1 << 6});
        expect_sum(tracker, proc, 100, ticks_of({4, 8, 32, 64}),
                   c.reseeds ? METHOD::NEW_PIDS : METHOD::FULL_TABLE, c.what);
    }
}

// A call for a root that is not running also forgets the tree, so the next call for 100 must use
// the full table again even though nothing changed in between.
TEST_F(ProcessTreeUsageTest, RootNotRunningGivesZeroAndAFreshStart) {
    FAKE_PROC proc(dir);
    proc.add({100, 1, 1 << 2});
    proc.add({110, 100, 1 << 3});
    proc.set_last_pid(110);
    PROCESS_TREE_USAGE tracker(dir);
    EXPECT_EQ(tracker.cpu_time(100), ticks_of({4, 8}));
    EXPECT_EQ(tracker.cpu_time(99), 0.0);
    EXPECT_EQ(tracker.last_method(), METHOD::NONE);
    EXPECT_EQ(tracker.cpu_time(-1), 0.0);
    EXPECT_EQ(tracker.cpu_time(100), ticks_of({4, 8}));
    EXPECT_EQ(tracker.last_method(), METHOD::FULL_TABLE);
    // Another root is a new tree.
    EXPECT_EQ(tracker.cpu_time(110), ticks_of({8}));
    EXPECT_EQ(tracker.last_method(), METHOD::FULL_TABLE);
}
