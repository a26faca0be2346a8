/*
 * Lists a process's threads from its task directory and gives them one nice value. Both set and
 * refresh go through apply, which lists the threads anew and keeps that list for the next refresh
 * to compare with.
 */
#include "process/thread_nice.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>

std::vector<int> process_thread_ids(int pid, const std::string& proc_dir) {
    std::vector<int> ids;
    if (pid <= 0) return ids;
    std::string task_dir = proc_dir + "/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(task_dir.c_str());
    if (!dir) return ids;
    while (struct dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long id = strtol(entry->d_name, &end, 10);
        // Only names that are a number throughout count, which drops the entries "." and "..".
        if (end != entry->d_name && *end == '\0' && id > 0) ids.push_back(static_cast<int>(id));
    }
    closedir(dir);
    // readdir promises no order, and the binary search in apply needs an ascending list.
    std::sort(ids.begin(), ids.end());
    return ids;
}

THREAD_NICE::THREAD_NICE(const std::string& proc_dir) : proc_dir_(proc_dir) {}

void THREAD_NICE::set(int pid, int nice) {
    if (pid <= 0) return forget();
    pid_ = pid;
    nice_ = nice;
    apply(true);
}

void THREAD_NICE::refresh() {
    if (pid_ > 0) apply(false);
}

void THREAD_NICE::forget() {
    pid_ = 0;
    set_threads_.clear();
}

void THREAD_NICE::apply(bool every_thread) {
    std::vector<int> threads = process_thread_ids(pid_, proc_dir_);
    for (int tid : threads) {
        // With 100 and 101 kept and 100, 101 and 105 listed, a refresh sets 105 only.
        if (!every_thread && std::binary_search(set_threads_.begin(), set_threads_.end(), tid)) {
            continue;
        }
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_);
    }
    // A thread that ended drops out, so a later thread given its id is set.
    set_threads_ = threads;
}
