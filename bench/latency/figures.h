// The latency figures, computed from a job's records: slot-runner's time
// line, the timer's VBoxManage runs and the main thread's sleeps.
#pragma once

#include <string>
#include <vector>

#include "bench_common.h"
#include "records.h"

// Seconds of [from, to] that the union of the intervals covers: overlaps are
// counted once, the parts outside are cut off.
double covered_seconds(std::vector<INTERVAL> intervals, double from, double to);

// The intervals of the runs.
std::vector<INTERVAL> run_intervals(const std::vector<VBM_RUN>& runs);

struct CONTROL_TRIALS {
    std::vector<double> latencies;  // seconds, one per answered request
    int unanswered = 0;  // requests followed by no such run before the next one of the same name
    int early = 0;       // requests placed while the VM was not online, left out
};

// A kind of trial: the event of slot-runner's time line that asks, and the
// VBoxManage run that carries it out.
struct TRIAL_KIND {
    std::string event;    // "request", "network"
    std::string field;    // its first field: "suspend", "off"
    std::string command;  // "controlvm", "modifyvm"
    std::vector<std::string>
        action;  // what follows the VM: {"pause"}, {"--cableconnected1", "off"}
};

// The spans in which a job's VM answered: from the end of each run's first
// query that showed it running to that run's job-exit (or for ever).
std::vector<INTERVAL> online_spans(const std::vector<RUNNER_EVENT>& events,
                                   const std::vector<VBM_RUN>& runs);

// Every request of the kind placed inside an online span, set against the
// first run of its command starting after it and before the same request
// comes again; a run answers one request only.
void add_control_trials(const std::vector<RUNNER_EVENT>& events, const std::vector<VBM_RUN>& runs,
                        const TRIAL_KIND& kind, const std::vector<INTERVAL>& online,
                        CONTROL_TRIALS& trials);

// The first job-start of the time line, -1 without one.
double job_start_time(const std::vector<RUNNER_EVENT>& events);
// The end of the first run after job-start whose output showed the VM
// running: the moment it is online. -1 when none did.
double online_time(const std::vector<RUNNER_EVENT>& events, const std::vector<VBM_RUN>& runs);

// One interval of a job and what lies inside it.
struct SPAN {
    bool found = false;     // both ends were in the records
    double raw = 0;         // its length
    double vbm = 0;         // covered by VBoxManage runs
    double sleeps = 0;      // covered by main-thread sleeps
    double subtracted = 0;  // taken off raw
    double overhead = 0;    // raw - subtracted
    int runs = 0;           // VBoxManage runs that started inside it
};

// From the first "request quit" to the job-exit after it, less the
// VBoxManage runs (the sleeps are shown, not subtracted).
SPAN quit_span(const std::vector<RUNNER_EVENT>& events, const std::vector<VBM_RUN>& runs,
               const std::vector<INTERVAL>& sleeps);

// From job-start to the VM online, less the union of the VBoxManage runs and
// the sleeps, so that a sleep inside a run is not taken off twice.
SPAN startup_span(const std::vector<RUNNER_EVENT>& events, const std::vector<VBM_RUN>& runs,
                  const std::vector<INTERVAL>& sleeps);
