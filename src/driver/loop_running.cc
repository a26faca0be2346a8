/*
 * Carries out one running iteration, passing CPU time, progress and checkpoint times between its
 * steps through DRIVER_STATE. The VM is resumed first, then measurements are refreshed before they
 * are reported, logged and saved. The loop advances elapsed_time only after these steps, so they
 * all work with the same value. Pause and resume are also called between polls, when a client
 * request arrives during the pacing sleep.
 */
#include "driver/loop_running.h"

#include <cstdio>

#include "controller/vbm_result.h"
#include "driver/exit_paths.h"
#include "driver/finish_under_way.h"
#include "driver/guest_services.h"
#include "driver/loop_endings.h"
#include "lib/log/log_msg.h"
#include "lib/util/checked_number.h"
#include "runtime/init_data_store.h"
#include "runtime/runtime.h"

namespace {

// Seconds of elapsed time between two status blocks in the log.
constexpr double STATUS_BLOCK_PERIOD = 6000;

// The job's duration takes precedence over the guest's file: 900 seconds of 3600 give 0.25. With
// neither, the fraction stays as it was.
void update_fraction_done(DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    if (vm.job_duration != 0) {
        state.job_fraction_done = state.elapsed_time / vm.job_duration;
    } else if (!vm.fraction_done_filename.empty()) {
        read_fraction_done_file(state.job_fraction_done, vm);
    }
    // The report comes before the duration check, so an elapsed time of 101 for a duration of 100
    // would otherwise be reported as 1.01.
    if (state.job_fraction_done > 1) state.job_fraction_done = 1;
}

void log_status_block(DRIVER_STATE& state) {
    if (state.elapsed_time - state.status_report_elapsed < STATUS_BLOCK_PERIOD) return;
    VBOX_BASE& vm = *state.vm;
    // Counts the next period from this block, not from a fixed multiple: a block at 6003 puts the
    // next at 12003 or later.
    state.status_report_elapsed = state.elapsed_time;
    if (vm.job_duration != 0) log_msg("Status Report: Job Duration: '%f'", vm.job_duration);
    if (state.elapsed_time != 0) log_msg("Status Report: Elapsed Time: '%f'", state.elapsed_time);
    log_msg("Status Report: CPU Time: '%f'", state.current_cpu_time);
    if (state.init_data.global_prefs.daily_xfer_limit_mb != 0) {
        log_msg("Status Report: Network Bytes Sent (Total): '%f'", state.bytes_sent_total);
        log_msg("Status Report: Network Bytes Received (Total): '%f'", state.bytes_received_total);
    }
    vm.report_status_details();
}

void checkpoint_when_due(DRIVER_STATE& state) {
    if (!time_to_checkpoint()) return;
    VBOX_BASE& vm = *state.vm;
    // Both the client's timing and the job's own minimum must allow a checkpoint. With the last at
    // 1200, a minimum of 600 and an offset of 90, the first is due at 1890; if taken then, the
    // next is due at 2490.
    double due =
        state.last_checkpoint_elapsed + vm.minimum_checkpoint_interval + state.checkpoint_offset;
    if (state.elapsed_time < due) return;
    // The random offset only spreads the first checkpoint of a run.
    if (state.checkpoint_offset > 0) state.checkpoint_offset = 0;
    int retval = take_checkpoint(state);
    if (retval) {
        char message[256];
        snprintf(message, sizeof(message),
                 "ERROR: Checkpoint maintenance failed, rescheduling task for a later time. (%d)",
                 retval);
        end_unmanageable(state, message);
        return;
    }
    // These move only after a successful checkpoint, since the CPU value is what later status
    // reports give the client as saved.
    state.last_checkpoint_elapsed = state.elapsed_time;
    state.last_checkpoint_cpu = state.current_cpu_time;
}

void apply_preference_change(DRIVER_STATE& state) {
    SHARED_RUNTIME_STATUS& status = runtime_status();
    if (!status.reread_app_info) return;
    // Cleared before the reload, so a change signalled while it runs is handled in the next
    // iteration instead of being lost.
    status.reread_app_info = 0;
    log_msg("Preference change detected");
    load_init_data();
    get_init_data(state.init_data);
    apply_throttles(state.init_data, *state.vm);
    log_msg("Checkpoint Interval is now %d seconds.",
            saturated_int(state.init_data.checkpoint_period));
}

// The job has run for the duration it asked for.
void finish_when_duration_used(DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    if (vm.job_duration == 0 || state.elapsed_time <= vm.job_duration) return;
    log_msg("Ending: the job's duration of %d seconds is reached.", saturated_int(vm.job_duration));
    // Recorded before the removal, so a restart that interrupts the cleanup still finds the job
    // finished.
    record_finish(0);
    vm.cleanup();
    if (vm.enable_murv_dataformat) {
        FILE* f = fopen("output", "w");
        // Failing to open the file does not change the outcome: the job still ends with status 0.
        if (f) {
            fputs("Work Unit completed!\n", f);
            fclose(f);
        }
    }
    end_with_status(0);
}

}  // namespace

void pause_for_client(DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    if (vm.suspended) return;
    // Other failures are tried again in the next iteration.
    if (vm.pause() == VBOX_E_SESSION_LOCKED) {
        end_unmanageable(state,
                         "ERROR: VM task failed to pause, rescheduling task for a later time.");
    }
}

void resume_for_client(DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    // Other failures are tried again in the next iteration.
    if (vm.suspended && vm.resume() == VBOX_E_SESSION_LOCKED) {
        end_unmanageable(state,
                         "ERROR: VM task failed to resume, rescheduling task for a later time.");
    }
}

void run_running_steps(DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    resume_for_client(state);
    // The loop increments loop_count before calling this, so the first refresh comes in iteration
    // 10. In between, reports and the status block use the CPU time last read.
    if (state.loop_count % 10 == 0) {
        refresh_cpu_time(state);
        relay_trickle_files(vm);
        relay_intermediate_uploads(vm);
    }
    update_fraction_done(state);
    // While traffic totals wait, their report takes the plain one's place:
    // the status channel holds one message, and the plain report would fill
    // it ahead of them every second.
    if (state.report_network_bytes) {
        // If the channel is full the flag stays set, and run_network_steps tries again later in
        // the same iteration.
        report_waiting_network_bytes(state);
    } else {
        report_app_status(state.current_cpu_time, state.last_checkpoint_cpu,
                          state.job_fraction_done);
    }
    log_status_block(state);
    checkpoint_when_due(state);
    if (state.options.trickle_period > 0) {
        send_cpu_time_trickle(state.elapsed_time, state.options.trickle_period);
    }
    apply_preference_change(state);
    finish_when_duration_used(state);
}
