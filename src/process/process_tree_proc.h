// The /proc reads of the process-tree tracker: small files read with one
// open and a few reads, because most of the pids tried do not exist and the
// failed open is then the whole cost.
#pragma once

#include <string>
#include <vector>

// The stat line of "<proc_dir>/<pid>/stat" cut as the full table cuts it
// (at most 1023 bytes, up to the first newline); false when it cannot be
// read.
bool read_stat_line(const std::string& proc_dir, int pid, std::string& line);

// The thread-group id of "<proc_dir>/<pid>/status"; -1 when unreadable.
int read_tgid(const std::string& proc_dir, int pid);

// The whole file at path; false when it cannot be opened.
bool read_proc_file(const std::string& path, std::string& text);

// A file holding one number (sys/kernel/ns_last_pid, pid_max); -1 when it
// cannot be read or holds none.
long long read_number_file(const std::string& path);

// The pid "<proc_dir>/self" names; -1 when it cannot be read.
int read_self_pid(const std::string& proc_dir);

// Whether "<proc_dir>/<pid>/task/<pid>/children" exists: the kernel lists
// each thread's children.
bool has_children_files(const std::string& proc_dir, int pid);

// The children of every thread of pid, thread by thread, appended to out.
void read_children(const std::string& proc_dir, int pid, std::vector<int>& out);
