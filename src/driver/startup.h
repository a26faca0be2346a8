// The first half of main: from the first instruction until the VM is running
// and online, with every ending on the way (the hypervisor checks, the job
// file, the VM's start and the start-failure classification).
#pragma once

#include "driver/run_state.h"

// Runs the start-up sequence. 0 when the VM is online and the monitoring
// loop is to run; DRIVER_DURATION_USED_UP_STATUS when the job's duration was
// already used up (main returns it). Every other ending ends the process.
int start_up(int argc, char** argv, DRIVER_STATE& state);

// A failed VM start (run's result): classified into a finish (cleanup,
// checkpoint files, explanation, logs) or a temporary exit (the VM left as it
// is).
[[noreturn]] void handle_start_failure(int result, DRIVER_STATE& state);

// The CPU count text of the VM: the rounded-up option, else the init data's
// ncpus, when either is above 1; "1" otherwise.
std::string vm_cpu_count_text(double init_data_ncpus, double option_ncpus);
