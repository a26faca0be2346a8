/*
 * Derives the CPU time and sends the traffic totals for the loop's steps, all from the shared
 * DRIVER_STATE.
 */
#include "driver/run_state.h"

#include "runtime/runtime.h"

int write_checkpoint_files(DRIVER_STATE& state) {
    return state.checkpoint.update(state.elapsed_time, state.current_cpu_time);
}

void refresh_cpu_time(DRIVER_STATE& state) {
    // Recomputed from the carried-over base, so repeated calls never count twice: 100 carried over
    // plus 25 now gives 125.
    state.current_cpu_time = state.starting_cpu_time + state.vm->vm_cpu_time();
}

int report_status_with_vm_process(const DRIVER_STATE& state) {
    return report_app_status_ex(state.current_cpu_time, state.last_checkpoint_cpu,
                                state.job_fraction_done, state.vm->vm_pid, state.bytes_sent_total,
                                state.bytes_received_total);
}

bool report_waiting_network_bytes(DRIVER_STATE& state) {
    if (!state.report_network_bytes) return false;
    if (report_status_with_vm_process(state) != 0) return false;
    state.report_network_bytes = false;
    return true;
}
