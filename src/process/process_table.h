// The system's process table read from /proc, and the sums over a process and
// its descendants that account for CPU time spent outside the job's own
// process (the VM's processes). Every call builds or takes its own table, so
// concurrent callers share nothing; a table is a snapshot and may be stale.
#pragma once

#include <map>
#include <vector>

#include "process/process_info.h"

// Ordered by ascending pid.
typedef std::map<int, PROCESS_INFO> PROCESS_TABLE;

// Reads /proc into table (normally empty): see procinfo_setup_from. Always 0.
int procinfo_setup(PROCESS_TABLE& table);

// Reads every "<proc_dir>/<name>/stat" whose name starts with a digit and
// inserts the parsed process under its pid (an entry already there is kept);
// processes whose file cannot be read or parsed are left out. own_pid is
// marked a framework process. Then links each process into its parent's
// children, in table order. When proc_dir cannot be opened, writes
// "procinfo_setup(): can't open /proc\n" to standard error and leaves the
// table as it was. Always 0.
int procinfo_setup_from(const char* proc_dir, int own_pid, PROCESS_TABLE& table);

// Sums the job's usage into total, whose pid names the job's main process and
// whose other fields start at 0. The main process and each pid in other_pids
// are summed (times and sizes) with their descendants (times summed, sizes
// raised to the largest); all of them are marked counted and framework. A
// process whose command equals graphics_command (when not null or empty) is
// marked framework only.
void app_usage_totals(PROCESS_INFO& total, const std::vector<int>& other_pids, PROCESS_TABLE& table,
                      const char* graphics_command);

// Adds the descendants of parent to total (see app_usage_totals). A child
// already counted ends the walk over the rest of that parent's children.
void add_descendant_usage(PROCESS_INFO& total, PROCESS_TABLE& table, const PROCESS_INFO& parent);

// Resets total, then sums times and sizes of every process that is neither a
// framework nor a low-priority process nor VirtualBox's service (VBoxSVC,
// VBoxXPCOMIPCD): the load the rest of the machine puts on it. Normally run
// on the table app_usage_totals has just marked.
void other_processes_usage(PROCESS_INFO& total, const PROCESS_TABLE& table);

// User + kernel seconds of pid and all its descendants, from a fresh table;
// 0 when pid is not running.
double process_tree_cpu_time(int pid);

// All descendants of pid (not pid itself), depth first, children in pid
// order, from a fresh table; out is emptied first.
void collect_descendants(int pid, std::vector<int>& out);

// The same walk over a given table; marks the processes it visits counted.
void table_descendants(PROCESS_TABLE& table, int pid, std::vector<int>& out);
