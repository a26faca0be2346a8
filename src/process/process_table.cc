/*
 * Builds a map of processes from a /proc-like directory and sums CPU times and sizes over parts of
 * it. procinfo_setup_from inserts all entries first and links children afterwards; the sums then
 * follow those links. The counted and is_framework_process marks in the table carry state between
 * calls: app_usage_totals sets both, and other_processes_usage reads the framework mark to leave
 * the job out. A table whose marks are already set therefore gives different sums when walked
 * again.
 */
#include "process/process_table.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const int kStatLineMax = 1024;

// Reads the first line of a stat file into info; false when the process has
// gone or its line does not parse.
bool read_stat_file(const std::string& path, PROCESS_INFO& info) {
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return false;
    char line[kStatLineMax];
    // fgets returns null for an empty file as well as for a read error. The text is in the local
    // buffer by then, so the file can be closed before parsing.
    bool ok = fgets(line, sizeof(line), f) != nullptr;
    fclose(f);
    return ok && parse_process_stat(line, info);
}

void link_children(PROCESS_TABLE& table) {
    for (auto& entry : table) {
        auto parent = table.find(entry.second.parent_pid);
        // Going through the map in ascending pid order is what sorts each children list. A parent
        // that is not in the table, such as pid 0 for init, is passed over.
        if (parent != table.end()) parent->second.children.push_back(entry.first);
    }
}

void add_own_usage(PROCESS_INFO& total, const PROCESS_INFO& p) {
    total.kernel_time += p.kernel_time;
    total.user_time += p.user_time;
    total.virtual_size += p.virtual_size;
    total.resident_size += p.resident_size;
}

bool is_virtualbox_service(const char* command) {
    return strstr(command, "VBoxSVC") || strstr(command, "VBoxXPCOMIPCD");
}

void walk_descendants(PROCESS_TABLE& table, int pid, std::vector<int>& out) {
    auto it = table.find(pid);
    // A pid marked by an earlier walk or sum also ends here, so table_descendants gives an empty
    // list for it.
    if (it == table.end() || it->second.counted) return;
    // Marked before going down, so a pid reached again returns at once and the recursion ends even
    // if parent links form a loop.
    it->second.counted = true;
    std::vector<int> children = it->second.children;
    for (int child : children) {
        out.push_back(child);
        walk_descendants(table, child, out);
    }
}

}  // namespace

int procinfo_setup_from(const char* proc_dir, int own_pid, PROCESS_TABLE& table) {
    DIR* dir = opendir(proc_dir);  // glibc opens directories close-on-exec
    if (!dir) {
        fputs("procinfo_setup(): can't open /proc\n", stderr);
        return 0;
    }
    while (const dirent* entry = readdir(dir)) {
        // Skips ".", ".." and names such as "self", which would lead to a process that is also
        // listed by number.
        if (!isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        PROCESS_INFO info;
        if (!read_stat_file(std::string(proc_dir) + "/" + entry->d_name + "/stat", info)) continue;
        // Must come before emplace, which stores a copy of info.
        if (info.pid == own_pid) info.is_framework_process = true;
        table.emplace(info.pid, info);
    }
    closedir(dir);
    // Has to wait until the directory is read to its end, since a parent can be listed after its
    // child or have a higher pid.
    link_children(table);
    return 0;
}

int procinfo_setup(PROCESS_TABLE& table) {
    return procinfo_setup_from("/proc", getpid(), table);
}

void add_descendant_usage(PROCESS_INFO& total, PROCESS_TABLE& table, const PROCESS_INFO& parent) {
    // A copy: the recursion below works on the same table.
    std::vector<int> children = parent.children;
    for (int pid : children) {
        auto it = table.find(pid);
        if (it == table.end()) continue;
        PROCESS_INFO& child = it->second;
        if (child.counted) break;
        total.kernel_time += child.kernel_time;
        total.user_time += child.user_time;
        child.counted = true;
        // Descendants share much of their memory with each other, so sizes
        // take the largest rather than the sum.
        total.virtual_size = std::max(total.virtual_size, child.virtual_size);
        total.resident_size = std::max(total.resident_size, child.resident_size);
        // Keeps the descendant out of other_processes_usage later, as its load belongs to the job.
        child.is_framework_process = true;
        add_descendant_usage(total, table, child);
    }
}

void app_usage_totals(PROCESS_INFO& total, const std::vector<int>& other_pids, PROCESS_TABLE& table,
                      const char* graphics_command) {
    bool has_graphics = graphics_command && *graphics_command;
    for (auto& entry : table) {
        PROCESS_INFO& p = entry.second;
        bool is_job = p.pid == total.pid ||
                      std::find(other_pids.begin(), other_pids.end(), p.pid) != other_pids.end();
        // One that an earlier walk already counted as a descendant (an other
        // pid below the main process) is not added a second time.
        if (is_job && !p.counted) {
            p.is_framework_process = true;
            p.counted = true;
            // The process's own sizes go in before the walk, which then raises them where a
            // descendant is larger: 1000 bytes with a descendant of 9000 end as 9000.
            add_own_usage(total, p);
            add_descendant_usage(total, table, p);
        }
        if (has_graphics && strcmp(p.command, graphics_command) == 0) p.is_framework_process = true;
    }
}

void other_processes_usage(PROCESS_INFO& total, const PROCESS_TABLE& table) {
    // Also sets pid to 0, so total no longer names a process afterwards.
    total.clear();
    for (const auto& entry : table) {
        const PROCESS_INFO& p = entry.second;
        if (p.is_framework_process || p.is_low_priority) continue;
        if (is_virtualbox_service(p.command)) continue;
        add_own_usage(total, p);
    }
}

double process_tree_cpu_time(int pid) {
    PROCESS_TABLE table;
    procinfo_setup(table);
    PROCESS_INFO total;
    total.pid = pid;
    // When no entry matches total.pid nothing is added, and the times keep the zeros from the
    // constructor.
    app_usage_totals(total, std::vector<int>(), table, nullptr);
    return total.user_time + total.kernel_time;
}

void table_descendants(PROCESS_TABLE& table, int pid, std::vector<int>& out) {
    out.clear();
    walk_descendants(table, pid, out);
}

void collect_descendants(int pid, std::vector<int>& out) {
    PROCESS_TABLE table;
    procinfo_setup(table);
    table_descendants(table, pid, out);
}
