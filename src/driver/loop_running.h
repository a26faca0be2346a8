// The steps of a loop iteration that run while the client has not suspended
// the job: resume, CPU time and the guest's files, progress, the status
// block, checkpoints, CPU-time trickles, preference changes and the job's
// duration.
#pragma once

#include "driver/run_state.h"

// The client has suspended the job: pause the VM once.
void pause_for_client(DRIVER_STATE& state);

// The client has resumed the job: resume the VM if it is paused.
void resume_for_client(DRIVER_STATE& state);

// The job runs: resume, then the work of a running second.
void run_running_steps(DRIVER_STATE& state);
