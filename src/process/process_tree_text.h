// Parsers of the few /proc texts the process-tree tracker reads beside the
// stat line itself. They take the text, so they are tested without a process.
#pragma once

#include <vector>

// What ties a process into the tree: its pid, its parent and its start time
// (clock ticks since boot, field 22), which tells a reused pid from the
// process that had it before.
struct STAT_LINK {
    int pid = 0;
    int parent_pid = 0;
    unsigned long long start_time = 0;
};

// Reads a stat line's pid and, after the last ')', its parent and start time,
// so any command name is passed over; false when a field is missing.
bool parse_stat_link(const char* line, STAT_LINK& link);

// The number of the "Tgid:" line of a status text; -1 when it has none.
int parse_tgid(const char* status);

// The number of the "processes" line of /proc/stat (forks since boot); -1
// when it has none.
long long parse_fork_count(const char* stat);

// The pids of a children file: blank-separated numbers, appended to out.
void parse_pid_list(const char* text, std::vector<int>& out);
