// The second half of main: once a second, poll the VM, act on the client's
// requests and the guest's trigger files, keep the elapsed and CPU time,
// report, checkpoint, relay and throttle, until an ending ends the process.
#pragma once

#include "driver/run_state.h"

// Never returns: the loop is left only by ending the process.
[[noreturn]] void run_monitoring_loop(DRIVER_STATE& state);

// One iteration, its pacing sleep included.
void monitoring_loop_iteration(DRIVER_STATE& state);

// Pacing. An iteration's measured duration counts as 0 when negative (the
// clock went back) or above 60 seconds (a clock jump, not work).
double counted_duration(double duration);
// The part of the second still to sleep after an iteration of `duration`.
double pacing_sleep(double duration);
// The elapsed time such an iteration adds when the job is not paused: 1 when
// it slept, else its counted duration.
double elapsed_increment(double duration);
