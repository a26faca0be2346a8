// The two records the latency benchmark's own tools write beside a job: the
// timing VBoxManage's log (one line per run) and the sleep log of tessaron's
// main thread. Both are parsed from text, so the analysis is tested without
// running anything.
#pragma once

#include <string>
#include <vector>

// A span of CLOCK_MONOTONIC seconds.
struct INTERVAL {
    double start = 0;
    double end = 0;
};

// One VBoxManage run as the timer saw it.
struct VBM_RUN {
    double start = 0;               // the timer's own start, before the real tool was spawned
    double end = 0;                 // after the tool was reaped and its output passed on
    std::string status;             // the exit status, or "signal=N"
    bool running = false;           // the output held VMState="running"
    std::vector<std::string> args;  // argv[1..]
};

// The timer's line: start TAB end TAB status TAB running(0|1) TAB args...,
// the arguments escaped (\\, \t, \n, \r) so a line splits back exactly.
std::string vbm_run_line(const VBM_RUN& run);
// False for a line that is not one (a torn or foreign line is skipped).
bool parse_vbm_run(const std::string& line, VBM_RUN& run);
std::vector<VBM_RUN> read_vbm_runs(const std::string& path);

// The sleep log's line: "<start> <end>\n".
std::vector<INTERVAL> read_sleeps(const std::string& path);

// True when args holds "<command> <vm> <action...>", nothing after it.
bool is_vm_command(const VBM_RUN& run, const std::string& command,
                   const std::vector<std::string>& action);
// True when args holds "controlvm <vm> <action>".
bool is_controlvm(const VBM_RUN& run, const std::string& action);
