// The phases of bench-loop and the rows each prints.
#pragma once

#include <string>
#include <vector>

#include "job_run.h"
#include "options.h"

struct BENCH_SETUP {
    LOOP_OPTIONS options;
    BENCH_PATHS paths;
    std::string work;
    std::string fresh_job_dir;       // the measured job
    std::string age_job_dir;         // the same with a 1 s checkpoint interval
    double warmup = 20;              // seconds of loop before a window opens
    double job_duration = 0;         // the measured job's, seconds
    std::vector<std::string> homes;  // every home used, for the clean-up
};

// Writes the job folders; false when they cannot be written.
bool prepare_jobs(BENCH_SETUP& s);

// Each runs its phase and prints its rows; false when the phase could not
// be run at all (its reason on stderr).
bool run_main_phase(BENCH_SETUP& s);
bool run_load_phase(BENCH_SETUP& s);
bool run_slots_phase(BENCH_SETUP& s);
