#include "process/process_tree_usage.h"

#include <unistd.h>

#include <set>
#include <vector>

#include "process/process_table.h"
#include "process/process_tree_proc.h"

namespace {

// A process the new-pids walk has read this call.
struct ENTRY {
    STAT_LINK link;
    std::string line;
    bool is_leader = false;  // known not to be a thread of another process
};
typedef std::map<int, ENTRY> ENTRIES;

bool read_entry(const std::string& proc_dir, int pid, ENTRY& entry) {
    return read_stat_line(proc_dir, pid, entry.line) &&
           parse_stat_link(entry.line.c_str(), entry.link);
}

// The sum the full table gives over root's tree, on a table of only the
// given stat lines: the same parse, the same links in pid order and the same
// walk, so also the same rounding. Lines that do not parse are left out with
// their subtrees, as the full table leaves them out.
double tree_sum(int root, const std::map<int, std::string>& lines) {
    PROCESS_TABLE table;
    for (const auto& entry : lines) {
        PROCESS_INFO info;
        if (parse_process_stat(entry.second.c_str(), info)) table.emplace(info.pid, info);
    }
    for (auto& entry : table) {
        auto parent = table.find(entry.second.parent_pid);
        if (parent != table.end()) parent->second.children.push_back(entry.first);
    }
    PROCESS_INFO total;
    total.pid = root;
    app_usage_totals(total, std::vector<int>(), table, nullptr);
    return total.user_time + total.kernel_time;
}

// The entries below root through their parent pids (root not included).
std::vector<int> reachable(const ENTRIES& entries, int root) {
    std::map<int, std::vector<int>> children;
    for (const auto& entry : entries) {
        if (entry.first != root) children[entry.second.link.parent_pid].push_back(entry.first);
    }
    std::vector<int> out;
    std::set<int> seen = {root};
    std::vector<int> stack = {root};
    while (!stack.empty()) {
        int pid = stack.back();
        stack.pop_back();
        auto it = children.find(pid);
        if (it == children.end()) continue;
        for (int child : it->second) {
            if (!seen.insert(child).second) continue;
            out.push_back(child);
            stack.push_back(child);
        }
    }
    return out;
}

// Calls f for each pid allocated after from up to to, going round at
// pid_max.
template <typename F>
void for_each_new_pid(long long from, long long to, long long pid_max, F f) {
    if (to >= from) {
        for (long long pid = from + 1; pid <= to; ++pid) f(static_cast<int>(pid));
        return;
    }
    for (long long pid = from + 1; pid < pid_max; ++pid) f(static_cast<int>(pid));
    for (long long pid = 1; pid <= to; ++pid) f(static_cast<int>(pid));
}

}  // namespace

PROCESS_TREE_USAGE::PROCESS_TREE_USAGE(const std::string& proc_dir) : proc_dir_(proc_dir) {}

double PROCESS_TREE_USAGE::cpu_time(int root) {
    std::string root_line;
    STAT_LINK link;
    if (root <= 0 || !read_stat_line(proc_dir_, root, root_line) ||
        !parse_stat_link(root_line.c_str(), link)) {
        seeded_ = false;
        members_.clear();
        last_method_ = METHOD::NONE;
        return 0;
    }
    if (has_children_files(proc_dir_, root)) {
        seeded_ = false;
        last_method_ = METHOD::CHILDREN_FILES;
        return walk_children_files(root, root_line);
    }
    PID_CURSOR now = read_cursor();
    bool same_root = seeded_ && root == root_.pid && link.start_time == root_.start_time;
    root_ = link;
    root_.pid = root;
    if (same_root && cursor_usable(now)) {
        last_method_ = METHOD::NEW_PIDS;
        return new_pids(root, root_line, now);
    }
    last_method_ = METHOD::FULL_TABLE;
    return full_table(root, now);
}

PROCESS_TREE_USAGE::PID_CURSOR PROCESS_TREE_USAGE::read_cursor() const {
    PID_CURSOR now;
    now.last_pid = read_number_file(proc_dir_ + "/sys/kernel/ns_last_pid");
    now.pid_max = read_number_file(proc_dir_ + "/sys/kernel/pid_max");
    std::string stat;
    if (read_proc_file(proc_dir_ + "/stat", stat)) now.forks = parse_fork_count(stat.c_str());
    // ns_last_pid speaks of the pid namespace of the proc mount; it only
    // matches the pids we see when that namespace is ours.
    now.in_own_namespace = read_self_pid(proc_dir_) == getpid();
    return now;
}

bool PROCESS_TREE_USAGE::cursor_usable(const PID_CURSOR& now) const {
    if (now.last_pid < 0 || now.pid_max <= 0 || now.forks < 0 || !now.in_own_namespace) {
        return false;
    }
    // Forks count every namespace's allocations, so they bound ours: past
    // half the range the allocator may have gone round and handed a pid we
    // passed over to a new descendant.
    long long forks = now.forks - cursor_.forks;
    return cursor_.forks >= 0 && forks >= 0 && forks <= now.pid_max / 2;
}

double PROCESS_TREE_USAGE::walk_children_files(int root, const std::string& root_line) {
    std::map<int, std::string> lines = {{root, root_line}};
    std::set<int> visited = {root};
    std::vector<int> stack = {root};
    std::vector<int> children;
    while (!stack.empty()) {
        int pid = stack.back();
        stack.pop_back();
        children.clear();
        read_children(proc_dir_, pid, children);
        for (int child : children) {
            if (!visited.insert(child).second) continue;
            std::string line;
            PROCESS_INFO info;
            // One the table would leave out takes its subtree with it.
            if (!read_stat_line(proc_dir_, child, line) ||
                !parse_process_stat(line.c_str(), info)) {
                continue;
            }
            lines.emplace(child, line);
            stack.push_back(child);
        }
    }
    return tree_sum(root, lines);
}

double PROCESS_TREE_USAGE::full_table(int root, const PID_CURSOR& now) {
    PROCESS_TABLE table;
    procinfo_setup_from(proc_dir_.c_str(), getpid(), table);
    PROCESS_INFO total;
    total.pid = root;
    app_usage_totals(total, std::vector<int>(), table, nullptr);

    members_.clear();
    for (const auto& entry : table) {
        ENTRY member;
        if (entry.first == root || !entry.second.counted) continue;
        if (read_entry(proc_dir_, entry.first, member)) {
            members_[entry.first] = member.link.start_time;
        }
    }
    // The cursor was read before the table: a process born while the table
    // was read is in the next call's range.
    cursor_ = now;
    seeded_ = now.last_pid >= 0 && now.pid_max > 0 && now.forks >= 0 && now.in_own_namespace;
    return total.user_time + total.kernel_time;
}

double PROCESS_TREE_USAGE::new_pids(int root, const std::string& root_line, const PID_CURSOR& now) {
    ENTRIES entries;
    entries[root] = ENTRY{root_, root_line, true};
    for (const auto& member : members_) {
        ENTRY entry;
        // A changed start time is a reused pid: the process is new to us.
        if (!read_entry(proc_dir_, member.first, entry)) continue;
        entry.is_leader = entry.link.start_time == member.second;
        entries.emplace(member.first, std::move(entry));
    }
    for_each_new_pid(cursor_.last_pid, now.last_pid, now.pid_max, [&](int pid) {
        if (entries.count(pid)) return;
        ENTRY entry;
        if (read_entry(proc_dir_, pid, entry)) entries.emplace(pid, std::move(entry));
    });
    cursor_ = now;

    // A thread's stat names the process's parent, so a new thread of a
    // member looks like a child; only thread-group leaders are processes.
    std::vector<int> members;
    for (bool dropped = true; dropped;) {
        dropped = false;
        members = reachable(entries, root);
        for (int pid : members) {
            ENTRY& entry = entries[pid];
            if (entry.is_leader) continue;
            if (read_tgid(proc_dir_, pid) == pid) {
                entry.is_leader = true;
            } else {
                entries.erase(pid);
                dropped = true;
            }
        }
    }

    std::map<int, std::string> lines = {{root, root_line}};
    members_.clear();
    for (int pid : members) {
        const ENTRY& entry = entries[pid];
        members_[pid] = entry.link.start_time;
        lines.emplace(pid, entry.line);
    }
    return tree_sum(root, lines);
}
