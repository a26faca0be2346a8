// The measurement window of one process that runs "VBoxManage showvminfo"
// once a second (tessaron's monitoring loop, or the baseline): its own CPU
// time per query, over a given number of queries, in steady state.
//
// The loop has started at the first showvminfo of the VM after its startvm
// (or at the first one, when the VM was started before). The window opens
// at the first query at least `warmup` seconds later and closes at the
// query `iterations` further on. Both CPU samples are taken half a second
// after their query was seen, while the loop sleeps between iterations, so
// each covers whole iterations.
#pragma once

#include <sys/types.h>

#include <string>

#include "calls_log.h"

struct LOOP_WINDOW {
    std::string label;
    std::string calls_path;  // the home's vbox-sim-calls.log
    std::string slot_dir;    // finds the VM's name from its createvm; "" with vm_name given
    std::string vm_name;
    bool vm_started = false;  // its startvm has been seen (or happened before)
    pid_t pid = 0;            // the measured process, 0 until known
    double warmup = 20;
    int iterations = 300;
    long grow_log_to = 0;  // > 0: VBox.log is grown to this many bytes after the loop starts

    // Progress.
    CALLS_TAIL tail;
    double loop_start = -1;
    bool grown = false;
    int calls = 0;          // the VM's showvminfo calls seen so far
    double sample_at = -1;  // when the next CPU sample is due
    int sample_calls = 0;   // the call count at the sample due
    double cpu_start = -1;
    int calls_start = 0;
    double per_query_ms = -1;  // the result
    std::string error;

    bool done() const { return per_query_ms >= 0 || !error.empty(); }
    // Seconds until the window closes, roughly; for progress lines.
    double remaining(double now) const;
};

// Prepares the window to read the calls log from its current end, taking
// the VM's name from an earlier createvm for the slot if there is one.
void open_window(LOOP_WINDOW& w);

// One step: reads the new calls, moves the window on, takes the samples
// due. now: monotonic_now(). grow is called once, 3 s after the loop
// started, when grow_log_to is set (its failure fails the window).
void step_window(LOOP_WINDOW& w, double now);
