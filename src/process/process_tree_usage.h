// The CPU time of a process and its descendants, the sum the full process
// table gives (process_tree_cpu_time), without reading every process on the
// host. One tracker follows one tree from call to call; it is not shared
// between threads.
#pragma once

#include <map>
#include <string>

#include "process/process_tree_text.h"

class PROCESS_TREE_USAGE {
  public:
    explicit PROCESS_TREE_USAGE(const std::string& proc_dir = "/proc");

    // User + kernel seconds of root and all its live descendants, as
    // process_tree_cpu_time(root) gives them; 0 when root is not running.
    // Every call reads fresh times: nothing is cached but who belongs to
    // the tree.
    double cpu_time(int root);

    // Which way the last call went (for tests and the benchmark).
    enum class METHOD { NONE, CHILDREN_FILES, NEW_PIDS, FULL_TABLE };
    METHOD last_method() const { return last_method_; }

  private:
    // The kernel's pid allocator as the last call left it.
    struct PID_CURSOR {
        long long last_pid = -1;  // sys/kernel/ns_last_pid
        long long pid_max = -1;
        long long forks = -1;  // the "processes" line of stat
        bool in_own_namespace = false;
    };

    PID_CURSOR read_cursor() const;
    bool cursor_usable(const PID_CURSOR& now) const;
    double walk_children_files(int root, const std::string& root_line);
    double full_table(int root, const PID_CURSOR& now);
    double new_pids(int root, const std::string& root_line, const PID_CURSOR& now);

    std::string proc_dir_;
    METHOD last_method_ = METHOD::NONE;
    // The tree as the last call found it; seeded by a full-table call.
    bool seeded_ = false;
    STAT_LINK root_;
    PID_CURSOR cursor_;
    std::map<int, unsigned long long> members_;  // descendant pid → start time
};
