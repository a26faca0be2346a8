#include "driver/monitoring_loop.h"

#include "driver/loop_endings.h"
#include "driver/loop_network.h"
#include "driver/loop_running.h"
#include "driver/unexpected_failure.h"
#include "lib/util/clock.h"
#include "runtime/graphics_status.h"
#include "runtime/runtime.h"

namespace {

// An iteration longer than this is taken for a clock jump, not work.
constexpr double LONGEST_COUNTED_ITERATION = 60;

}  // namespace

double counted_duration(double duration) {
    return duration < 0 || duration > LONGEST_COUNTED_ITERATION ? 0 : duration;
}

// 0.2 leaves 0.8 to sleep; 5 gives -4, which the loop takes as no sleep; 90 counts as 0 and sleeps
// the full second.
double pacing_sleep(double duration) {
    return 1 - counted_duration(duration);
}

double elapsed_increment(double duration) {
    double sleep = pacing_sleep(duration);
    return sleep > 0 ? 1 : counted_duration(duration);
}

void monitoring_loop_iteration(DRIVER_STATE& state) {
    if (const char* what = runtime_timer_failure()) end_after_exception(state, what);
    VBOX_BASE& vm = *state.vm;
    SHARED_RUNTIME_STATUS& status = runtime_status();
    double iteration_start = now_seconds();
    state.loop_count++;

    if (vm.poll(true)) end_lost_communication(state);
    if (vm.enable_graphics_support) {
        write_graphics_status(state.current_cpu_time, state.elapsed_time, state.job_fraction_done);
    }
    end_on_requests(state);
    if (status.suspended) {
        pause_for_client(state);
    } else {
        run_running_steps(state);
    }
    run_network_steps(state);

    double duration = now_seconds() - iteration_start;
    double sleep = pacing_sleep(duration);
    // Taken before the wait: a resume carried out in it lets the next
    // iteration count, as a resume at its start would.
    bool vm_suspended = vm.suspended;
    // An iteration that overran its second still takes a request that came
    // meanwhile before the next poll.
    pace_with_requests(state, sleep);
    if (!status.suspended && !vm_suspended) state.elapsed_time += elapsed_increment(duration);
}

void pace_with_requests(DRIVER_STATE& state, double seconds) {
    double end = monotonic_now_seconds() + seconds;
    double left = seconds;
    while (wait_for_client_request(left)) {
        act_on_client_requests(state);
        left = end - monotonic_now_seconds();
    }
}

void act_on_client_requests(DRIVER_STATE& state) {
    end_on_client_requests(state);
    if (runtime_status().suspended) {
        pause_for_client(state);
    } else {
        resume_for_client(state);
    }
    follow_network_suspension(state);
}

void run_monitoring_loop(DRIVER_STATE& state) {
    for (;;) monitoring_loop_iteration(state);
}
