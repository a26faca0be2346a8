// What every benchmark program shares: the clock, a process's own CPU time
// and peak memory read from /proc, the slot-runner's time line, medians and
// percentiles, and the one line a figure is printed as.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// CLOCK_MONOTONIC in seconds: the clock slot-runner's --events lines use.
double monotonic_now();

// Milliseconds the process has run on a CPU, all its live threads summed
// (se.sum_exec_runtime of /proc/<pid>/task/<tid>/sched, nanosecond
// precision; its children are not included). -1 when the process is gone.
double process_cpu_ms(pid_t pid);

// VmHWM of /proc/<pid>/status in KiB, -1 when unreadable.
long peak_rss_kb(pid_t pid);

// One line of slot-runner's --events file: "<seconds> <name> <fields...>".
struct RUNNER_EVENT {
    double time = 0;
    std::string name;                 // "job-start", "request", "job-exit"
    std::vector<std::string> fields;  // the rest, split at blanks
};
std::vector<RUNNER_EVENT> read_runner_events(const std::string& path);

// The median (the mean of the middle two for an even count); 0 when empty.
double median(std::vector<double> values);
// The p-th percentile (0..100), nearest rank; 0 when empty.
double percentile(std::vector<double> values, double p);

// A figure of the results table, printed to standard output as one line
// "ROW<TAB>figure<TAB>value<TAB>target<TAB>verdict", which bench/run
// gathers; verdict is "pass", "FAIL" or "report" (no pass mark).
void print_row(const std::string& figure, const std::string& value, const std::string& target,
               const std::string& verdict);
// "pass" or "FAIL".
const char* verdict(bool passed);
