// An old slot: the job run with a 1 s checkpoint interval, time sped up,
// until its log holds the wanted number of checkpoints, then quit by the
// client; its trace file then made long with its own records. The slot and
// its home are then ready for a measured run of the same job in real time.
#pragma once

#include <string>

#include "job_run.h"

struct AGED_SLOT {
    std::string dir;  // holds slot/, home/ and the sessions' records
    std::string slot_dir;
    std::string home_dir;
    int checkpoints = 0;   // "Checkpoint completed." lines of the slot's log
    long trace_bytes = 0;  // vbox_trace.txt after the growth
    double elapsed = 0;    // the checkpoint's elapsed time
    std::string error;     // "" when the slot is ready
};

// Ages every slot side by side (the sessions of all of them run at once).
// age_job_dir: the job with the 1 s interval; ready_job_xml(elapsed): the
// job file the measured run uses, given the checkpoint's elapsed time.
void age_slots(const BENCH_PATHS& paths, std::vector<AGED_SLOT>& slots,
               const std::string& age_job_dir, int want_checkpoints, long want_trace_bytes,
               std::string (*ready_job_xml)(double elapsed));

// "Checkpoint completed." lines of the slot's stderr.txt (and .old).
int count_checkpoints(const std::string& slot_dir);

// The <elapsed_time> of the slot's vbox_checkpoint.xml, -1 without one.
double checkpoint_elapsed(const std::string& slot_dir);
