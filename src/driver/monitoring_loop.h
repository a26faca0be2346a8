// The second half of main: once a second, poll the VM, act on the client's
// requests and the guest's trigger files, keep the elapsed and CPU time,
// report, checkpoint, relay and throttle, until an ending ends the process.
#pragma once

#include "driver/run_state.h"

// Never returns: the loop is left only by ending the process.
[[noreturn]] void run_monitoring_loop(DRIVER_STATE& state);

// One iteration, its pacing sleep included.
void monitoring_loop_iteration(DRIVER_STATE& state);

// The pacing sleep, `seconds` long whatever happens in it (none when 0 or
// less): each request the client makes meanwhile, or made during the
// iteration, is acted on at once (act_on_client_requests), so that a
// suspend or a quit does not wait for the next poll, which stays a second
// after the last.
void pace_with_requests(DRIVER_STATE& state, double seconds);

// What a request asks of the loop between two polls, in the loop's order:
// the client gone, a quit or an abort ends the job; a suspend pauses the VM,
// a resume resumes it; the VM's cable follows the network permission.
void act_on_client_requests(DRIVER_STATE& state);

// Pacing. An iteration's measured duration counts as 0 when negative (the
// clock went back) or above 60 seconds (a clock jump, not work).
double counted_duration(double duration);
// The part of the second still to sleep after an iteration of `duration`.
double pacing_sleep(double duration);
// The elapsed time such an iteration adds when the job is not paused: 1 when
// it slept, else its counted duration.
double elapsed_increment(double duration);
