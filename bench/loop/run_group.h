// Runs made side by side: every session started at once, each one's window
// followed, every session waited for and judged.
#pragma once

#include <string>
#include <vector>

#include "job_run.h"
#include "window.h"

struct MEASURED_RUN {
    JOB_RUN run;
    LOOP_WINDOW window;
    // A baseline run starts this program (bench-baseline) in place of a
    // slot-runner session; it is measured itself and has no session to judge.
    bool baseline = false;
    std::vector<std::string> baseline_argv;
    std::string failure;  // "" when the run measured and ended correctly
    long peak_kb = -1;    // the job's maxrss_kb
};

// Starts every run (after open_window), steps the windows every 50 ms,
// reports progress on stderr every 15 s under the name `what`, and waits
// until every session has ended; a run still going `limit` seconds after
// the start is killed and fails. A run's failure says why.
void run_group(const BENCH_PATHS& paths, std::vector<MEASURED_RUN>& runs, const std::string& what,
               double limit);

// The per-query figures of the runs of one kind; failures (with the run's
// label) appended to `failures`.
std::vector<double> figures_of(const std::vector<MEASURED_RUN>& runs, const std::string& kind,
                               std::string& failures);

// The run's label's kind: "fresh" of "fresh 2".
std::string kind_of(const MEASURED_RUN& r);
